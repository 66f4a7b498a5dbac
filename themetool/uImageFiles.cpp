#include "themetool/uImageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "themetool/uConfig.h"
#include "themetool/uFileUtils.h"
#include "themetool/uPubDefs.h"
#include "themetool/uThemeIni.h"

namespace themetool {

namespace {

constexpr char kNotAnImage[] = "not a PNG, BMP, JPEG or GIF image";

bool Exists(const std::string &path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool Refuse(std::string *error, std::string_view key, const std::string &path,
            const std::string &why) {
  SetError(error, std::string(key) + " names " + path + ": " + why);
  return false;
}

}  // namespace

bool HasImageSignature(std::string_view head) {
  static constexpr std::string_view kSignatures[] = {
      std::string_view("\x89PNG\r\n\x1a\n", 8),  // PNG
      "BM",                                      // BMP
      "\xFF\xD8\xFF",                            // JPEG
      "GIF87a",                                  // GIF
      "GIF89a",
  };
  for (const std::string_view signature : kSignatures) {
    if (head.substr(0, signature.size()) == signature) return true;
  }
  return false;
}

bool CheckImageFile(const std::string &path, std::string *why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    SetError(why, std::strerror(errno));
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) SetError(why, std::strerror(errno));
  if (ok && !S_ISREG(st.st_mode)) {
    ok = false;
    SetError(why, "not a regular file");
  }
  if (ok) {
    char head[8];
    std::size_t got = 0;
    while (got < sizeof head) {
      const ssize_t n = ::read(fd, head + got, sizeof head - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ok = HasImageSignature(std::string_view(head, got));
    if (!ok) SetError(why, kNotAnImage);
  }
  ::close(fd);
  return ok;
}

bool CheckGridImages(const std::vector<std::string> &values, const std::string &currentFile,
                     bool missingAllowed, std::string *error) {
  for (int row = 0; row < kThemeRowCount; ++row) {
    const std::size_t i = static_cast<std::size_t>(row);
    if (TThemeSet[row].Kind != tkImage || i >= values.size() || IsBlank(values[i])) continue;
    const std::string &value = values[i];
    const std::string path = IsBareFileName(value) ? JoinPath(FolderOf(currentFile), value) : value;
    if (!Exists(path)) {
      if (missingAllowed) continue;
      return Refuse(error, TThemeSet[row].Name, path, "no such file");
    }
    std::string why;
    if (!CheckImageFile(path, &why)) return Refuse(error, TThemeSet[row].Name, path, why);
  }
  return true;
}

bool CheckIniImages(const platform::ProfileDocument &doc, const std::string &iniPath,
                    std::string *error) {
  for (int row = 0; row < kThemeRowCount; ++row) {
    if (TThemeSet[row].Kind != tkImage) continue;
    const std::string value = ThemeValue(doc, TThemeSet[row].Name);
    if (value.empty()) continue;
    std::string path = value;
    if (value.front() != '/' || !Exists(value)) {
      const std::string name = ExtractFileName(value);
      const std::string beside = JoinPath(FolderOf(iniPath), name);
      if (name.empty() || !Exists(beside)) {
        return Refuse(error, TThemeSet[row].Name, value,
                      name.empty() || value == name
                          ? "no such file beside " + iniPath
                          : "no such file, nor " + name + " beside " + iniPath);
      }
      path = beside;
    }
    std::string why;
    if (!CheckImageFile(path, &why)) return Refuse(error, TThemeSet[row].Name, path, why);
  }
  return true;
}

}  // namespace themetool
