/*
 * Decides whether a path may stand as a theme image and explains any refusal. Inspect opens the
 * path without blocking, checks that the descriptor is a regular file, and reads up to eight bytes
 * for HasImageSignature. Why and WhyInChinese turn its fault and errno into English or Chinese
 * text. CheckGridImages resolves grid values against the current file's folder, and CheckIniImages
 * resolves ini values against the ini's folder; both stop at the first failing row.
 */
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
  // An empty path counts as missing without a system call; stat follows links, so a dangling link
  // counts as missing.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool Refuse(std::string *error, std::string_view key, const std::string &path,
            const std::string &why) {
  SetError(error, std::string(key) + " names " + path + ": " + why);
  // It always returns false, so callers return its result directly.
  return false;
}

// What stands at path, as an image; error receives errno when it cannot be opened or read.
TImageFault Inspect(const std::string &path, int &error) {
  error = 0;
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    // Something there that cannot be opened as a file at all (a socket) is no file.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return TImageFault::kNotRegular;
    return TImageFault::kUnreadable;
  }
  TImageFault fault = TImageFault::kNone;
  struct stat st {};
  // fstat checks what was actually opened, not the path a second time.
  if (::fstat(fd, &st) != 0) {
    error = errno;
    fault = TImageFault::kUnreadable;
  } else if (!S_ISREG(st.st_mode)) {
    fault = TImageFault::kNotRegular;
  } else {
    // Eight bytes cover the longest signature that HasImageSignature compares.
    char head[8];
    std::size_t got = 0;
    while (got < sizeof head) {
      const ssize_t n = ::read(fd, head + got, sizeof head - got);
      // A read cut short by a signal is retried.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        fault = TImageFault::kUnreadable;
        break;
      }
      // End of file stops early, so a 3-byte file is checked with got at 3.
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    // An empty file carries nothing, so it may stand as an image.
    if (fault == TImageFault::kNone && got > 0 && !HasImageSignature(std::string_view(head, got))) {
      fault = TImageFault::kNotPicture;
    }
  }
  ::close(fd);
  return fault;
}

std::string Why(TImageFault fault, int error) {
  switch (fault) {
    case TImageFault::kNone:
      break;
    case TImageFault::kMissing:
      return "no such file";
    case TImageFault::kUnreadable:
      return std::strerror(error);
    case TImageFault::kNotRegular:
      return "not a regular file";
    case TImageFault::kNotPicture:
      return kNotAnImage;
  }
  return {};
}

std::string WhyInChinese(TImageFault fault, int error) {
  switch (fault) {
    case TImageFault::kNone:
      break;
    case TImageFault::kMissing:
      return "文件不存在";
    case TImageFault::kUnreadable:
      switch (error) {
        case ENOENT:
        case ENOTDIR:
          return "文件不存在";
        case EACCES:
        case EPERM:
          return "没有读取它的权限";
        case ELOOP:
          return "符号链接层数过多";
        case ENAMETOOLONG:
          return "路径过长";
        default:
          // Other errno values are shown by their number.
          return "无法读取（错误码 " + std::to_string(error) + "）";
      }
    case TImageFault::kNotRegular:
      return "不是普通文件";
    case TImageFault::kNotPicture:
      return "不是 PNG、BMP、JPEG 或 GIF 图像";
  }
  return {};
}

}  // namespace

std::string TImageRefusal::Text() const {
  return Key + " names " + Path + ": " + Why(Fault, Errno);
}

std::string TImageRefusal::ChineseText() const {
  return "“" + Key + "”指向的 " + Path + "：" + WhyInChinese(Fault, Errno);
}

bool HasImageSignature(std::string_view head) {
  static constexpr std::string_view kSignatures[] = {
      std::string_view("\x89PNG\r\n\x1a\n", 8),  // PNG
      "BM",                                      // BMP
      "\xFF\xD8\xFF",                            // JPEG
      "GIF87a",                                  // GIF
      "GIF89a",
  };
  for (const std::string_view signature : kSignatures) {
    // substr clips to head's length, so a head shorter than a signature never matches it; one byte
    // "B" fails against "BM".
    if (head.substr(0, signature.size()) == signature) return true;
  }
  return false;
}

bool CheckImageFile(const std::string &path, std::string *why) {
  int error = 0;
  // A missing path comes back from Inspect as kUnreadable with ENOENT, because Inspect has no
  // kMissing case.
  const TImageFault fault = Inspect(path, error);
  if (fault == TImageFault::kNone) return true;
  SetError(why, Why(fault, error));
  return false;
}

bool CheckGridImages(const std::vector<std::string> &values, const std::string &currentFile,
                     bool missingAllowed, TImageRefusal *refusal) {
  for (int row = 0; row < kThemeRowCount; ++row) {
    const std::size_t i = static_cast<std::size_t>(row);
    // Only image rows with a non-blank value are checked; rows beyond the end of values are
    // skipped.
    if (TThemeSet[row].Kind != tkImage || i >= values.size() || IsBlank(values[i])) continue;
    const std::string &value = values[i];
    // With no currentFile, FolderOf gives "" and JoinPath leaves the bare name, which is then
    // looked up in the working folder.
    const std::string path = IsBareFileName(value) ? JoinPath(FolderOf(currentFile), value) : value;
    // It starts as kMissing so a nonexistent path is refused as missing unless missingAllowed
    // skips it.
    TImageFault fault = TImageFault::kMissing;
    int error = 0;
    if (Exists(path)) {
      fault = Inspect(path, error);
    } else if (missingAllowed) {
      continue;
    }
    if (fault == TImageFault::kNone) continue;
    if (refusal != nullptr) *refusal = TImageRefusal{TThemeSet[row].Name, path, fault, error};
    return false;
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
    // An existing absolute path is used as it is; a relative path, or an absolute one that is
    // missing, falls back to its file name beside the ini.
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
    // Existence is not enough: the chosen file must also pass CheckImageFile, and the refusal
    // names the resolved path.
    if (!CheckImageFile(path, &why)) return Refuse(error, TThemeSet[row].Name, path, why);
  }
  return true;
}

}  // namespace themetool
