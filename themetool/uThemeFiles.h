// The editor's file operations on a theme, apart from the window: saving the grid's values
// as a theme.ini with the images copied beside it, and exporting them as a packed theme
// file. The window (app/uSkinForge) asks the user and shows the outcome; everything that
// touches files is here.
//
// Paths are paths of this system ('/'); image values may be Windows paths ('\' counts as a
// separator in them). Nothing is ever written in place: theme.ini, every copied image and
// the packed file are written to a new file beside their target and renamed over it, so a
// failure leaves the old file as it was. No state; any one thread at a time per target.
#pragma once

#include <string>
#include <vector>

#include "themetool/uImageFiles.h"
#include "themetool/uPubDefs.h"

namespace themetool {

// Saves values (the grid's 80 values, UTF-8; missing rows count as empty) as the
// theme.ini at path, UTF-16LE with its mark when unicode, else code page 936. An image row
// naming an existing file that is no image file (CheckGridImages, a missing file allowed)
// is refused first: nothing is written or copied, and error names the row's key and the
// file. Otherwise:
//   - an existing path that is read-only is made writable for its owner first;
//   - each image row names its file by its file-name part: an image not yet beside path
//     (a bare name is taken from currentFile's folder) is copied there, replacing a file
//     of that name, and the row becomes the bare name, in values too; an image that
//     cannot be copied keeps its row in values and is written as its full source path;
//     an image row whose value has no file-name part is not written, so the key already
//     in the file stays;
//   - every other row but the headings is written as it stands (blank as empty).
// Other sections and keys of an existing file stay. savedName (when given) receives the
// value of 主题名称. False, with the reason in error (when given), when an image row is
// refused (then described in refusal, when given) or theme.ini cannot be written; a failed
// image copy alone does not fail the save.
bool SaveThemeValues(const std::string &path, const std::string &currentFile,
                     std::vector<std::string> &values, bool unicode,
                     std::string *savedName = nullptr, std::string *error = nullptr,
                     TImageRefusal *refusal = nullptr);

// Copies the regular file from to to, through a new file beside to that is renamed over
// it: an existing to (a read-only one too) is replaced, and kept as it was when the copy
// fails. A link at to is replaced, not followed. False, with the reason in error (when
// given), when from is not a readable regular file or to cannot be written.
bool CopyImageFile(const std::string &from, const std::string &to, std::string *error = nullptr);

// Exports values as a packed theme file at packPath, in the current format or
// (oldFormat) the old one for program versions before 6.5. Every image row must name an
// existing image file (CheckGridImages); otherwise nothing is written, error names the
// row's key and the file and refusal (when given) describes it. Then the theme is saved with its
// images into a private temporary folder (theme.ini in UTF-16LE, or code page 936 for the
// old format), read back with the theme manager's rules into a copy of record (record and
// values stay as they are), packed under the name it gives 主题名称 (at most 100
// characters), and saved; the temporary folder is removed whatever happens. False, with
// the reason in error (when given), when any step fails; an existing file at packPath is
// then as it was.
bool ExportThemePack(const std::vector<std::string> &values, const std::string &currentFile,
                     const TIMConfigRecord &record, const std::string &packPath, bool oldFormat,
                     std::string *error = nullptr, TImageRefusal *refusal = nullptr);

// The file name an export proposes for a theme name: the name followed by ".qsk", with
// '/' and '\' replaced by '_' so that a name never points into another folder.
std::string ExportFileName(const std::string &themeName);

}  // namespace themetool
