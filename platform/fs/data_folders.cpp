/*
 * Reads the environment on every call. A set, non-empty variable wins, with trailing slashes
 * removed; otherwise the path is built on HomeFolder, which falls back from $HOME to the password
 * database and then to "/".
 */
#include "platform/fs/data_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// An empty variable counts as unset, as the XDG base directory rules say.
std::string EnvOr(const char *name, const std::string &fallback) {
  const char *value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  // Trailing slashes go but a lone "/" stays: "/data//" gives "/data".
  std::string s(value);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string HomeFolder() {
  const char *home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit; 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd *found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return found->pw_dir;
  }
  return "/";
}

std::string UserDataFolder() {
  const char *xdg = std::getenv(kUserDataVariable);
  if (xdg != nullptr && *xdg != '\0') return EnvOr(kUserDataVariable, "");
  std::string home = HomeFolder();
  // Avoids "//.local/share" when the home folder is "/".
  if (home == "/") return "/.local/share";
  return home + "/.local/share";
}

std::string CommonDataFolder() {
  return EnvOr(kCommonDataVariable, "/usr/local/share");
}

std::string DocumentsFolder() {
  const char *xdg = std::getenv("XDG_DOCUMENTS_DIR");
  if (xdg != nullptr && *xdg != '\0') return EnvOr("XDG_DOCUMENTS_DIR", "");
  std::string home = HomeFolder();
  return (home == "/" ? std::string() : home) + "/Documents";
}

std::string FontsFolder() {
  return "/usr/share/fonts";
}

bool DirectoryExists(const std::string &path) {
  struct stat st {};
  // stat follows links, so a link to a folder counts.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RegularFileExists(const std::string &path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
