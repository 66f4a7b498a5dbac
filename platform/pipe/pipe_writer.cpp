#include "platform/pipe/pipe_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

int64_t Nanoseconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Without a wake-up descriptor a waiting write looks at the flag this often.
constexpr int kFallbackPollMs = 100;

}  // namespace

PipeWriter::PipeWriter() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PipeWriter::~PipeWriter() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void PipeWriter::GiveUpStalled(std::chrono::milliseconds grace) {
  bool first = false;
  if (!asked_.compare_exchange_strong(first, true)) return;
  grace_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(grace).count());
  giving_up_since_.store(Nanoseconds(std::chrono::steady_clock::now()));
  giving_up_.store(true, std::memory_order_release);
  // The counter is never read back: it stays readable and wakes every waiting write.
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
    (void)ignored;
  }
}

int PipeWriter::WaitLimit(std::chrono::steady_clock::time_point last_progress) {
  if (!giving_up_.load(std::memory_order_acquire)) return wake_fd_ >= 0 ? -1 : kFallbackPollMs;
  if (stalled_.load()) return 0;
  // Progress made before the give-up began does not count against the grace.
  const int64_t since = std::max(Nanoseconds(last_progress), giving_up_since_.load());
  const int64_t left = since + grace_.load() - Nanoseconds(std::chrono::steady_clock::now());
  if (left <= 0) return 0;
  return static_cast<int>(std::min<int64_t>((left + 999999) / 1000000, 1 << 30));
}

PipeWriter::Result PipeWriter::Write(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  auto last_progress = std::chrono::steady_clock::now();
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      last_progress = std::chrono::steady_clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int limit = WaitLimit(last_progress);
      if (limit == 0) {
        stalled_.store(true);
        return Result::kGivenUp;
      }
      // A wait without limit also watches the wake-up; a limited one (giving up has begun,
      // so the wake-up stays signalled) only the pipe.
      pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
      const nfds_t count = limit < 0 ? 2 : 1;
      if (::poll(fds, count, limit) < 0 && errno != EINTR) return Result::kFailed;
      continue;
    }
    if (n == 0) errno = EIO;
    return Result::kFailed;
  }
  return Result::kWritten;
}

bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace platform
