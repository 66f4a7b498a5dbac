#include "platform/profile/profile_file.h"

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/fs/whole_file.h"

namespace platform {
namespace {

bool SameTime(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The key of what is at `path` now; stat follows links, as every read does.
ProfileFileKey KeyAt(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ProfileFileKey::Missing(errno);
  return ProfileFileKey::Of(st);
}

int64_t Nanoseconds(const struct timespec &t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// File times come from the kernel's coarse clock, which moves in ticks of a few
// milliseconds: a file rewritten in place with the same size within the tick in which it
// was read would keep its key. A version read that close to its last change is therefore
// read again at the next look, until a read comes a tick after the change.
bool ChangedTooRecently(const ProfileFileKey &key) {
  if (key.missing != 0) return false;
  struct timespec now {};
  struct timespec tick {};
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0 ||
      ::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) {
    return true;
  }
  return Nanoseconds(key.changed) + Nanoseconds(tick) >= Nanoseconds(now);
}

}  // namespace

ProfileFileKey ProfileFileKey::Of(const struct stat &st) {
  ProfileFileKey key;
  key.device = st.st_dev;
  key.inode = st.st_ino;
  key.size = st.st_size;
  key.modified = st.st_mtim;
  key.changed = st.st_ctim;
  // Keep the kind of file, so that a FIFO put where a file was is not taken for it.
  if (!S_ISREG(st.st_mode)) key.size = -1;
  return key;
}

ProfileFileKey ProfileFileKey::Missing(int error) {
  ProfileFileKey key;
  key.missing = error == 0 ? ENOENT : error;
  return key;
}

bool ProfileFileKey::operator==(const ProfileFileKey &other) const {
  return missing == other.missing && device == other.device && inode == other.inode &&
         size == other.size && SameTime(modified, other.modified) &&
         SameTime(changed, other.changed);
}

std::string NotRegularFileText(const std::string &path) {
  return path + " is not a regular file; it is neither read nor written";
}

std::string OverLimitText(uint64_t size, size_t max_size) {
  return std::to_string(size) + " bytes long, more than the " + std::to_string(max_size) +
         " a settings file may have";
}

std::string TooLargeFileText(const std::string &path, uint64_t size, size_t max_size) {
  return path + " is " + OverLimitText(size, max_size) + "; it is neither read nor written";
}

std::string BadLineText(const std::string &path, size_t line) {
  return path + ": line " + std::to_string(line) +
         " is neither UTF-8 nor code page 936 like the lines before it; its other lines are "
         "read, but it is not written";
}

ProfileFile LoadProfileFile(const std::string &path, size_t max_size) {
  ProfileFile file;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    file.key = ProfileFileKey::Missing(error);
    if (error != ENOENT && error != ENOTDIR) {
      file.problem = "cannot read " + path + ": " + std::strerror(error);
    }
    return file;
  }
  file.key = ProfileFileKey::Of(st);
  if (!S_ISREG(st.st_mode)) {
    file.problem = NotRegularFileText(path);
    return file;
  }
  std::string bytes;
  errno = 0;
  switch (ReadWholeFile(path, max_size, bytes, &st)) {
    case ReadResult::kOk:
      break;
    case ReadResult::kCannotOpen:
      if (errno == ENOENT) {
        file.key = ProfileFileKey::Missing(ENOENT);  // removed since the look
      } else {
        file.problem = "cannot read " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
      }
      return file;
    case ReadResult::kNotRegular:
      file.key = ProfileFileKey::Of(st);
      file.problem = NotRegularFileText(path);
      return file;
    case ReadResult::kTooLarge:
      file.key = ProfileFileKey::Of(st);
      file.problem = TooLargeFileText(path, static_cast<uint64_t>(st.st_size), max_size);
      return file;
    case ReadResult::kShortRead:
    case ReadResult::kNoMemory:
      // Changed while it was read: the next look finds a new key and reads it again.
      file.key = ProfileFileKey::Missing(EAGAIN);
      file.problem = "cannot read " + path + ": it changed while it was read";
      return file;
  }
  file.key = ProfileFileKey::Of(st);
  file.document = ProfileDocument::Parse(bytes);
  if (file.document.bad_line() != 0) file.problem = BadLineText(path, file.document.bad_line());
  return file;
}

CachedProfile::CachedProfile(std::string path, Report report, size_t max_size)
    : path_(std::move(path)), report_(std::move(report)), max_size_(max_size) {}

std::shared_ptr<const ProfileFile> CachedProfile::Current() {
  const ProfileFileKey now = KeyAt(path_);
  std::shared_ptr<const ProfileFile> loaded;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ && file_->key == now && !recent_) return file_;
    auto file = std::make_shared<ProfileFile>(LoadProfileFile(path_, max_size_));
    file->document.BuildIndex();
    ++loads_;
    recent_ = ChangedTooRecently(file->key);
    // A file that changed while it was read keeps no key, so the next call reads it again.
    const bool same = file_ && file_->key == file->key && file_->problem == file->problem;
    file_ = loaded = std::move(file);
    if (same) return loaded;  // read again only because it was recent: reported already
  }
  if (report_ && !loaded->problem.empty()) report_(*loaded);
  return loaded;
}

size_t CachedProfile::loads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loads_;
}

}  // namespace platform
