#include "platform/profile/private_profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/fs/file_replacement.h"
#include "platform/profile/profile_file.h"

namespace platform {
namespace {

// A read as large as any buffer a caller passes; what a key can hold in a line.
constexpr size_t kWholeValue = SIZE_MAX;

std::string SystemError(const std::string &what, const std::string &path) {
  return what + " " + path + ": " + std::strerror(errno);
}

void SetError(std::string *error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// Reads the rest of the file into `out`; false when a read fails or the file holds more
// than `max_size` bytes (it grew since it was looked at).
bool ReadAtMost(int fd, size_t max_size, std::string *out) {
  out->clear();
  char buf[8192];
  int interrupted = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR && ++interrupted < 100) continue;
      return false;
    }
    out->append(buf, static_cast<size_t>(n));
    if (out->size() > max_size) {
      errno = EFBIG;
      return false;
    }
  }
}

// An exclusive flock on the regular file that is at `path` right now. The file is replaced
// by rename on every write, so a lock taken on an inode that has since been replaced is
// dropped and taken again on the new one. Each new try means another writer got on, so a
// bounded number of them is plenty; a file that keeps changing under us fails the write.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;
  ~FileLock() { Close(); }

  bool Acquire(const std::string &path, std::string *error) {
    constexpr int kTries = 1000;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      Close();
      created_ = false;
      // Looked at before it is opened: a device or a FIFO is not even opened.
      struct stat before {};
      if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        SetError(error, NotRegularFileText(path));
        return false;
      }
      fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd_ < 0 && errno == ENOENT) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno == EEXIST) continue;  // made by someone else meanwhile
        created_ = fd_ >= 0;
      }
      if (fd_ < 0) {
        SetError(error, SystemError("cannot open", path));
        return false;
      }
      int interrupted = 0;
      while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR || ++interrupted == kTries) {
          SetError(error, SystemError("cannot lock", path));
          return false;
        }
      }
      struct stat held {};
      struct stat now {};
      if (::fstat(fd_, &held) != 0) {
        SetError(error, SystemError("cannot look at", path));
        return false;
      }
      if (!S_ISREG(held.st_mode)) {
        SetError(error, NotRegularFileText(path));
        return false;
      }
      if (::stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
          held.st_ino == now.st_ino) {
        stat_ = held;
        return true;
      }
    }
    Close();
    SetError(error, "cannot lock " + path + ": it was replaced or removed " +
                        std::to_string(kTries) + " times while the write waited for it");
    return false;
  }

  int fd() const { return fd_; }
  bool created() const { return created_; }
  const struct stat &stat() const { return stat_; }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  bool created_ = false;
  struct stat stat_ {};
};

// Writes `bytes` to a new file in the target's folder and renames it over the target. The
// new file keeps the old one's mode (and owner, when root writes) and reaches the disk
// together with the rename.
bool ReplaceFile(const std::string &target, const FileLock &lock, std::string_view bytes,
                 std::string *error) {
  FileReplacement replacement(target, ReplaceOptions().Like(lock.stat()).WithFolderSync());
  if (replacement.Write(bytes) && replacement.Commit()) return true;
  SetError(error,
           replacement.FailureText("cannot create a temporary file in " + replacement.folder()));
  return false;
}

std::string TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

ProfileDocument ReadProfileDocument(const std::string &path) {
  return LoadProfileFile(path).document;
}

std::string ReadProfileString(const std::string &path, std::string_view section,
                              std::string_view key, std::string_view default_value,
                              size_t buffer_size) {
  const ProfileDocument doc = ReadProfileDocument(path);
  if (std::optional<std::string> value = doc.Find(section, key, buffer_size)) return *value;
  return CutForBuffer(TrimTrailingBlanks(default_value), doc.encoding(), buffer_size);
}

int ReadProfileInt(const std::string &path, std::string_view section, std::string_view key,
                   int default_value) {
  const std::optional<std::string> value =
      ReadProfileDocument(path).Find(section, key, kWholeValue);
  if (!value || value->empty()) return default_value;
  std::string_view text = *value;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  uint32_t base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint32_t result = 0;
  for (char c : text) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    result = result * base + digit;
  }
  if (negative) result = 0u - result;
  return static_cast<int>(result);
}

bool UpdateProfile(const std::string &path, const std::function<void(ProfileDocument &)> &edit,
                   std::string *error) {
  const std::string target = ResolveLink(path);
  FileLock lock;
  if (!lock.Acquire(target, error)) return false;
  if (static_cast<uint64_t>(lock.stat().st_size) > kProfileSizeLimit) {
    SetError(error, TooLargeFileText(target, static_cast<uint64_t>(lock.stat().st_size),
                                     kProfileSizeLimit));
    return false;
  }
  std::string before;
  if (::lseek(lock.fd(), 0, SEEK_SET) != 0 || !ReadAtMost(lock.fd(), kProfileSizeLimit, &before)) {
    SetError(error, SystemError("cannot read", target));
    return false;
  }
  ProfileDocument doc = ProfileDocument::Parse(before);
  edit(doc);
  const std::string after = doc.Serialize();
  bool ok = true;
  if (after != before && doc.bad_line() != 0) {
    // Text in one encoding added to text in another would leave a file no reader takes
    // whole.
    SetError(error, BadLineText(target, doc.bad_line()));
    ok = false;
  } else if (after != before && after.size() > kProfileSizeLimit) {
    // What is written must read back.
    SetError(error, "cannot write " + target + ": it would be " +
                        OverLimitText(after.size(), kProfileSizeLimit));
    ok = false;
  } else if (after != before) {
    ok = ReplaceFile(target, lock, after, error);
  }
  // A file made only to be locked goes again when nothing was written into it.
  if (lock.created() && (!ok || after.empty())) ::unlink(target.c_str());
  return ok;
}

bool WriteProfileString(const std::string &path, std::string_view section, std::string_view key,
                        std::string_view value, std::string *error) {
  const std::string refused = ProfileDocument::CheckNames(section, key, value);
  if (!refused.empty()) {
    SetError(error, "cannot write [" + std::string(section) + "] " + std::string(key) + " to " +
                        path + ": " + refused);
    return false;
  }
  return UpdateProfile(
      path, [&](ProfileDocument &doc) { doc.Set(section, key, value); }, error);
}

std::vector<ProfileEntry> ReadProfileSection(const std::string &path, std::string_view section) {
  return ReadProfileDocument(path).Section(section);
}

std::vector<std::string> ReadProfileSectionNames(const std::string &path) {
  return ReadProfileDocument(path).SectionNames();
}

}  // namespace platform
