// Small file helpers shared by the theme units that write files: paths of this system
// ('/' only) and error texts with the system's reason.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace themetool {

// Stores `text` in `*error` when the caller asked for it.
void SetError(std::string *error, std::string text);

// "<what> <path>: <the system's reason for errno>".
std::string SystemError(const std::string &what, const std::string &path);

// The folder part of a path: "/" for a file in the root folder, "" for a bare name.
std::string FolderOf(std::string_view path);

// `name` in `folder`; a bare `name` when the folder is "".
std::string JoinPath(const std::string &folder, std::string_view name);

}  // namespace themetool
