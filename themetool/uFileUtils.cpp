/*
 * Path and error-text helpers without state: SetError fills an optional out-parameter, SystemError
 * appends strerror(errno), and FolderOf and JoinPath split and join '/' paths.
 */
#include "themetool/uFileUtils.h"

#include <cerrno>
#include <cstring>

namespace themetool {

void SetError(std::string *error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

std::string SystemError(const std::string &what, const std::string &path) {
  // errno must still hold the failing call's value when this runs.
  return what + " " + path + ": " + std::strerror(errno);
}

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string JoinPath(const std::string &folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  // No separator is doubled, so "/" with "a" gives "/a".
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

}  // namespace themetool
