/*
 * Reads whole regular files into memory and writes files through FileReplacement. Both read
 * overloads share one template: it opens without blocking, checks the file's type and size, sizes
 * the output once and fills it with a read loop. The write overloads pass the mode to
 * FileReplacement explicitly, so the umask never applies to it.
 */
#include "platform/fs/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/fs/file_replacement.h"

namespace platform {
namespace {

// Closes the descriptor on every path, keeping errno as the failing step left it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }
  // errno is put back only when close succeeds, so a failing close reports its own error instead
  // of the earlier step's.
  int Close() {
    if (fd_ < 0) return 0;
    const int saved = errno;
    const int r = ::close(fd_);
    if (r == 0) errno = saved;
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// `Bytes` is std::vector<uint8_t> or std::string; the template needs only clear, resize, size and
// data from it.
template <class Bytes>
ReadResult ReadInto(const std::string &path, size_t max_size, Bytes &out, struct stat *info) {
  // Cleared first, so that every early return below leaves `out` empty.
  out.clear();
  if (path.empty()) return ReadResult::kCannotOpen;
  // Non-blocking, so that a FIFO given as a data file is refused instead of waited on.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return ReadResult::kCannotOpen;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ReadResult::kCannotOpen;
  // `info` is filled before the type and size checks, so it is kept for kNotRegular and kTooLarge
  // as well.
  if (info != nullptr) *info = st;
  if (!S_ISREG(st.st_mode)) return ReadResult::kNotRegular;
  // st_size is signed; it is widened before the comparison with the unsigned limit.
  if (static_cast<uint64_t>(st.st_size) > max_size) return ReadResult::kTooLarge;
  try {
    out.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc &) {
    return ReadResult::kNoMemory;
  }
  size_t done = 0;
  int interrupted = 0;  // a read interrupted by signals this often gives up
  while (done < out.size()) {
    const ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
    // Up to 99 interrupted reads are retried. The 100th interruption, like a real error or an end
    // of file (n == 0, the file having shrunk), ends the loop and gives kShortRead.
    if (n < 0 && errno == EINTR && ++interrupted < 100) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done != out.size()) {
    out.clear();
    return ReadResult::kShortRead;
  }
  return ReadResult::kOk;
}

}  // namespace

ReadResult ReadWholeFile(const std::string &path, size_t max_size, std::vector<uint8_t> &out) {
  return ReadInto(path, max_size, out, nullptr);
}

ReadResult ReadWholeFile(const std::string &path, size_t max_size, std::string &out,
                         struct stat *info) {
  return ReadInto(path, max_size, out, info);
}

bool WriteFileAtomically(const std::string &path, std::span<const uint8_t> data, mode_t mode) {
  // WithMode makes `mode` the file's permissions whatever the umask is.
  FileReplacement replacement(path, ReplaceOptions().WithMode(mode));
  return replacement.Write(data) && replacement.Commit();
}

bool WriteFileAtomically(const std::string &path, std::string_view data, mode_t mode) {
  return WriteFileAtomically(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(data.data()), data.size()),
      mode);
}

}  // namespace platform
