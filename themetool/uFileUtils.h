// Small file helpers shared by the theme units that write files: paths of this system
// ('/' only), error texts with the system's reason, and new files made beside a target so
// that a finished file can be renamed over it.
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

// Writes all of `bytes`, again after an interrupted write; false with errno set.
bool WriteAll(int fd, std::string_view bytes);

// A new empty file beside `target`, named "." + its name + a random suffix, made with the
// permissions a new file gets (0666 less the umask). Its descriptor, or -1 with errno set.
int CreateTempBeside(const std::string &target, std::string &temp);

}  // namespace themetool
