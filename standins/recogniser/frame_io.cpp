#include "frame_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace morvik::standin {
namespace {

// Waits until `fd` is ready for `events` or the stop signal arrives.
IoResult WaitFor(int fd, short events, int stop_fd) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoResult::kClosed;
    }
    if (fds[1].revents != 0) return IoResult::kStopped;
    if (fds[0].revents != 0) return IoResult::kOk;
  }
}

}  // namespace

IoResult ReadExact(int fd, int stop_fd, char *buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    IoResult ready = WaitFor(fd, POLLIN, stop_fd);
    if (ready != IoResult::kOk) return ready;
    ssize_t n = ::recv(fd, buffer + done, size - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      return IoResult::kClosed;
    } else if (errno != EINTR && errno != EAGAIN) {
      return IoResult::kClosed;
    }
  }
  return IoResult::kOk;
}

IoResult WriteAll(int fd, int stop_fd, const char *data, size_t size) {
  size_t done = 0;
  while (done < size) {
    IoResult ready = WaitFor(fd, POLLOUT, stop_fd);
    if (ready != IoResult::kOk) return ready;
    ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<size_t>(n);
    } else if (errno != EINTR && errno != EAGAIN) {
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
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return IoResult::kStopped;
    if (n < 0 && errno != EINTR) return IoResult::kOk;
  }
}

}  // namespace morvik::standin
