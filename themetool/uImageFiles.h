// The files a theme's image rows may name: regular files that start with the signature of
// a PNG, BMP, JPEG or GIF picture. A theme received from someone else names its images
// by path, so anything else (a secret of the user's, a device, a folder) must never be
// copied or packed into a theme because an image key names it.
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

// path names a regular file (a link is followed) that starts with an image signature.
// Otherwise false, with the reason in why (when given). Opening never waits (a FIFO named
// as an image) and only the first bytes are read.
bool CheckImageFile(const std::string &path, std::string *why = nullptr);

// The grid's image rows (values as the editor holds them, UTF-8, row i of TThemeSet) as
// the editor takes their files: a bare name from currentFile's folder, anything else as it
// stands. Each named file must be an image file (CheckImageFile); a file that does not
// exist passes only when missingAllowed. False at the first row that fails, with
// "<key> names <path>: <reason>" in error (when given).
bool CheckGridImages(const std::vector<std::string> &values, const std::string &currentFile,
                     bool missingAllowed, std::string *error = nullptr);

// The image keys of a theme.ini (doc, read from iniPath) as the theme manager resolves
// them: an existing absolute path as it stands, anything else as the file of its name
// beside the ini. Each key with a value must name an existing image file. False at the
// first key that fails, with "<key> names <path>: <reason>" in error (when given).
bool CheckIniImages(const platform::ProfileDocument &doc, const std::string &iniPath,
                    std::string *error = nullptr);

}  // namespace themetool
