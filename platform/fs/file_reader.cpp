/*
 * Open checks a file (it must be regular and within max_size) and only then keeps its descriptor
 * and size. ReadAt fills buffers from that descriptor with pread, so the reads share no file
 * position and may come in any order.
 */
#include "platform/fs/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

ReadResult FileReader::Open(const std::string &path, size_t max_size) {
  // A second Open closes the first file; a failed Open leaves the object closed.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  if (path.empty()) return ReadResult::kCannotOpen;
  // Non-blocking, so that a FIFO given as a data file is refused instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ReadResult::kCannotOpen;
  struct stat st {};
  ReadResult result = ReadResult::kOk;
  if (::fstat(fd, &st) != 0) {
    result = ReadResult::kCannotOpen;
  } else if (!S_ISREG(st.st_mode)) {
    result = ReadResult::kNotRegular;
  } else if (static_cast<uint64_t>(st.st_size) > max_size) {
    result = ReadResult::kTooLarge;
  }
  if (result != ReadResult::kOk) {
    // close may change errno, so it is put back for the caller.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return result;
  }
  fd_ = fd;
  size_ = static_cast<size_t>(st.st_size);
  return ReadResult::kOk;
}

bool FileReader::ReadAt(size_t offset, std::span<uint8_t> out) const {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    // Interrupted reads are retried; a read of 0 means the file ended early.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform
