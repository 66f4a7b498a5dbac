/*
 * Moves whole buffers over a socket by looping recv and send until every byte has gone, continuing
 * a short transfer from where it stopped and retrying calls that a signal interrupted. It also
 * provides a timed wait that ends early when the stop descriptor becomes readable.
 */
#include "frame_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace morvik::standin {

IoResult ReadExact(int fd, char *buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::recv(fd, buffer + done, size - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      // A zero return (orderly close) and any error other than EINTR both end the read. EINTR
      // loops and retries the same remaining range.
      return IoResult::kClosed;
    }
  }
  return IoResult::kOk;
}

IoResult WriteAll(int fd, const char *data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      return IoResult::kClosed;
    }
  }
  return IoResult::kOk;
}

IoResult Pause(int stop_fd, std::chrono::milliseconds delay) {
  auto deadline = std::chrono::steady_clock::now() + delay;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return IoResult::kOk;
    pollfd p = {stop_fd, POLLIN, 0};
    // The poll timeout is the time left to a fixed deadline, so a wakeup by EINTR recomputes it
    // rather than restarting the whole delay.
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return IoResult::kStopped;
    if (n < 0 && errno != EINTR) return IoResult::kOk;
  }
}

}  // namespace morvik::standin
