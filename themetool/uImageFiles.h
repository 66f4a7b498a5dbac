// The files a theme's image rows may name: regular files that are empty or start with the
// signature of a PNG, BMP, JPEG or GIF picture. A theme received from someone else names
// its images by path, so anything else (a secret of the user's, a device, a folder) must
// never be copied or packed into a theme because an image key names it. An empty file
// carries nothing, so it may stand as an image (it packs with size 0).
//
// No state; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/profile_document.h"

namespace themetool {

// The bytes begin with the signature of a PNG, BMP, JPEG or GIF file.
bool HasImageSignature(std::string_view head);

// Why a file may not stand as a theme's image.
enum class TImageFault {
  kNone,
  kMissing,     // no file of that path
  kUnreadable,  // it exists but cannot be opened or read; Errno says why
  kNotRegular,  // a folder, a device, a FIFO, a socket
  kNotPicture,  // not empty, and without the signature of a picture
};

// An image row that was refused: its key, the file it names, and why. Text() is for the
// log, ChineseText() for the editor's message boxes.
struct TImageRefusal {
  std::string Key;
  std::string Path;
  TImageFault Fault = TImageFault::kNone;
  int Errno = 0;  // with kUnreadable

  // "<key> names <path>: <reason>".
  std::string Text() const;
  // "“<key>”指向的 <path>：<原因>".
  std::string ChineseText() const;
};

// path names a regular file (a link is followed) that is empty or starts with an image
// signature. Otherwise false, with the reason in why (when given). Opening never waits (a
// FIFO named as an image) and only the first bytes are read.
bool CheckImageFile(const std::string &path, std::string *why = nullptr);

// The grid's image rows (values as the editor holds them, UTF-8, row i of TThemeSet) as
// the editor takes their files: a bare name from currentFile's folder, anything else as it
// stands. Each named file must be an image file (CheckImageFile); a file that does not
// exist passes only when missingAllowed. False at the first row that fails, described in
// refusal (when given).
bool CheckGridImages(const std::vector<std::string> &values, const std::string &currentFile,
                     bool missingAllowed, TImageRefusal *refusal = nullptr);

// The image keys of a theme.ini (doc, read from iniPath) as the theme manager resolves
// them: an existing absolute path as it stands, anything else as the file of its name
// beside the ini. Each key with a value must name an existing image file. False at the
// first key that fails, with "<key> names <path>: <reason>" in error (when given).
bool CheckIniImages(const platform::ProfileDocument &doc, const std::string &iniPath,
                    std::string *error = nullptr);

}  // namespace themetool
