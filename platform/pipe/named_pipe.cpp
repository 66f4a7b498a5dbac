/*
 * Maps pipe names to FIFO paths in a folder taken from the environment, opens the FIFO ends and
 * reads fixed-size messages. PipePath checks a name before it becomes a path, and
 * OpenPipeForReading or OpenPipeForWriting then open it, refusing anything that turns out not to
 * be a FIFO.
 */
#include "platform/pipe/named_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";

// Returns "" when the variable is unset or empty, so the caller moves on to the next source.
// Trailing slashes are dropped, but a lone "/" is kept (for example "/run/x//" becomes "/run/x").
std::string FolderFrom(const char *variable) {
  const char *value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return {};
  std::string folder(value);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

int OpenFifo(const std::string &path, int mode) {
  int fd;
  do {
    // Retried on EINTR, because the open blocks until the peer opens the other end and a signal
    // may interrupt the wait.
    fd = ::open(path.c_str(), mode | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  // Checked on the open descriptor rather than on the path beforehand, so the checked file is the
  // one that was opened. ENXIO is set after close, which could otherwise change errno.
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    ::close(fd);
    errno = ENXIO;
    return -1;
  }
  return fd;
}

}  // namespace

std::string PipeFolder() {
  std::string folder = FolderFrom("SONIVEX_PIPE_DIR");
  if (folder.empty()) folder = FolderFrom("XDG_RUNTIME_DIR");
  if (folder.empty()) folder = "/tmp";
  return folder;
}

bool PipePath(std::string_view name, std::string *path, std::string *error) {
  // The prefix is removed first, so that "\\.\pipe\x" and "x" give the same path; the checks below
  // apply to what is left. A name such as "a..b" is refused too.
  if (name.substr(0, kPipePrefix.size()) == kPipePrefix) name.remove_prefix(kPipePrefix.size());
  std::string why;
  if (name.empty() || name == ".") {
    why = "is empty";
  } else if (name.find('/') != std::string_view::npos) {
    why = "contains '/'";
  } else if (name.find("..") != std::string_view::npos) {
    why = "contains '..'";
  }
  if (!why.empty()) {
    if (error != nullptr) {
      *error = "pipe name \"" + std::string(name) + "\" " + why +
               ": give a bare name of a FIFO in " + PipeFolder();
    }
    return false;
  }
  *path = PipeFolder() + "/" + std::string(name);
  return true;
}

bool IsFifo(const std::string &path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a FIFO counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

int OpenPipeForReading(const std::string &path) {
  return OpenFifo(path, O_RDONLY);
}

int OpenPipeForWriting(const std::string &path) {
  return OpenFifo(path, O_WRONLY);
}

bool ReadExact(int fd, void *data, size_t size) {
  char *p = static_cast<char *>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      // errno 0 tells the caller that the peer closed the pipe, as opposed to a read error.
      errno = 0;
      return false;
    }
    if (errno == EINTR) continue;
    // Only a non-blocking descriptor gives EAGAIN; it waits without a timeout for data and then
    // reads again, and an interrupted poll is retried as well.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

void IgnoreBrokenPipeSignal() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGPIPE, &sa, nullptr);
}

}  // namespace platform
