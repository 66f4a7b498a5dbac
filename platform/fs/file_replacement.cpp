#include "platform/fs/file_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// A call interrupted by signals this many times gives up: no retry loop runs for ever.
constexpr int kMaxInterruptions = 100;

// The process's umask, read without changing it: umask() can only be read by setting it,
// which races with every other thread that creates a file meanwhile. 022 when the kernel
// does not tell.
mode_t CurrentUmask() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 022;
  char buf[4096];
  size_t size = 0;
  int interrupted = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf + size, sizeof buf - 1 - size);
    if (n < 0 && errno == EINTR && ++interrupted < kMaxInterruptions) continue;
    if (n <= 0) break;
    size += static_cast<size_t>(n);
    if (size == sizeof buf - 1) break;
  }
  ::close(fd);
  const std::string_view status(buf, size);
  const std::string_view key = "\nUmask:";
  const size_t at = status.find(key);
  if (at == std::string_view::npos) return 022;
  mode_t mask = 0;
  bool digits = false;
  for (char c : status.substr(at + key.size())) {
    if (c == ' ' || c == '\t') {
      if (digits) break;
      continue;
    }
    if (c < '0' || c > '7') break;
    mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(c - '0'));
    digits = true;
  }
  return digits ? (mask & 0777) : 022;
}

}  // namespace

std::string ResolveLink(const std::string &path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  if (char *real = ::realpath(path.c_str(), nullptr)) {
    std::string resolved(real);
    std::free(real);
    return resolved;
  }
  // The chain ends in a name that does not exist yet (or cannot be resolved): follow it
  // link by link to that name, so that a write creates the file there, as an editor does,
  // instead of replacing the link. As many steps as the kernel follows; a longer chain or
  // a loop leads back to `path`, which every open then refuses with ELOOP.
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int step = 0; step < kMaxLinks; ++step) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return path;
    std::string next(target, static_cast<size_t>(n));
    if (next.front() != '/') {
      const size_t slash = current.rfind('/');
      if (slash != std::string::npos) next = current.substr(0, slash + 1) + next;
    }
    if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return next;
    current = std::move(next);
  }
  return path;
}

FileReplacement::FileReplacement(std::string target, ReplaceOptions options)
    : target_(std::move(target)), options_(std::move(options)) {
  // "<folder>/.<name>.XXXXXX", or ".<name>.XXXXXX" for a bare name.
  const size_t slash = target_.rfind('/');
  const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
  temp_.assign(target_, 0, name_at);
  temp_ += '.';
  temp_.append(target_, name_at);
  temp_ += ".XXXXXX";
  if (target_.empty()) {
    errno = ENOENT;
    Fail(Step::kCreate);
    return;
  }
  // Beside the target, so that the rename never crosses a file system; made with O_EXCL
  // and private, so that nobody else opens it before it is complete.
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) Fail(Step::kCreate);
}

FileReplacement::~FileReplacement() {
  const int saved = errno;
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && failed_ != Step::kCreate) ::unlink(temp_.c_str());
  errno = saved;
}

bool FileReplacement::Fail(Step step) {
  if (failed_ == Step::kNone) {
    failed_ = step;
    error_ = errno;
  }
  errno = error_;
  return false;
}

bool FileReplacement::Write(std::string_view bytes) {
  return Write(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
}

bool FileReplacement::Write(std::span<const uint8_t> bytes) {
  if (!ok()) return Fail(failed_);
  if (fd_ < 0) {
    errno = EBADF;  // already committed
    return false;
  }
  int interrupted = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR && ++interrupted < kMaxInterruptions) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return Fail(Step::kWrite);
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

bool FileReplacement::Commit() {
  if (!ok()) return Fail(failed_);
  if (fd_ < 0) {
    errno = EBADF;  // already committed
    return false;
  }
  if (!Finish()) return false;
  committed_ = true;
  if (options_.sync_folder) {
    const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return true;
}

std::string FileReplacement::FailureText(const std::string &cannot_create) const {
  const std::string reason = std::string(": ") + std::strerror(error_);
  switch (failed_) {
    case Step::kNone:
      return {};
    case Step::kCreate:
      return cannot_create + reason;
    case Step::kWrite:
      return "cannot write " + temp_ + reason;
    case Step::kReplace:
      return "cannot replace " + target_ + reason;
  }
  return {};
}

// Permissions, flush, close and rename: every step that may still fail.
bool FileReplacement::Finish() {
  mode_t mode;
  if (options_.mode) {
    mode = *options_.mode;
  } else if (options_.like) {
    mode = options_.like->st_mode & 07777;
    // Root writing someone else's file hands it back to its owner. Before the mode, since a
    // change of owner drops the set-id bits.
    if (::geteuid() == 0) (void)!::fchown(fd_, options_.like->st_uid, options_.like->st_gid);
  } else {
    mode = 0666 & ~CurrentUmask();
  }
  if (::fchmod(fd_, mode) != 0) return Fail(Step::kWrite);
  if (options_.sync_data && ::fsync(fd_) != 0) return Fail(Step::kWrite);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return Fail(Step::kWrite);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail(Step::kReplace);
  return true;
}

}  // namespace platform
