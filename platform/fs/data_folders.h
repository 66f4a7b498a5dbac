// Where per-user and shared application data live on Linux. The window programs were
// written against the Windows shell folders; this maps them onto the XDG layout:
//   per-user application data  -> $XDG_DATA_HOME, else $HOME/.local/share
//   common application data    -> $MORVIK_COMMON_DATA, else /usr/local/share
//   documents                  -> $XDG_DOCUMENTS_DIR, else $HOME/Documents
//   fonts                      -> /usr/share/fonts
// Every function reads the environment at the moment of the call (no caching), so tests
// can point the folders at temporary directories. Results carry no trailing '/'.
// Any thread may call these, as long as no thread changes the environment meanwhile.
#pragma once

#include <string>

namespace platform {

// The variables that move the two data folders, for messages that tell the user where to
// point a program at other data.
inline constexpr char kUserDataVariable[] = "XDG_DATA_HOME";
inline constexpr char kCommonDataVariable[] = "MORVIK_COMMON_DATA";

std::string UserDataFolder();
std::string CommonDataFolder();
std::string DocumentsFolder();
std::string FontsFolder();

// The home folder: $HOME, else the password database entry of the real user, else "/".
std::string HomeFolder();

bool DirectoryExists(const std::string &path);
// True for an existing regular file (or a link to one).
bool RegularFileExists(const std::string &path);

}  // namespace platform
