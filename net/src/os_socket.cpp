/*
 * Thin POSIX socket wrappers; failures leave errno from the underlying call.
 */
#include "os_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

int os_socket_startup() {
  return 0;
}

int os_socket_cleanup() {
  return 0;
}

int os_socketpair(int fds[2]) {
  if (fds == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Both entries are set to -1 first so a failed socketpair leaves no stale descriptors.
  fds[0] = -1;
  fds[1] = -1;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  fds[0] = pair[0];
  fds[1] = pair[1];
  return 0;
}

ssize_t os_socket_writev(int fd, const struct iovec *iov, int count) {
  msghdr msg{};
  msg.msg_iov = const_cast<iovec *>(iov);
  msg.msg_iovlen = static_cast<size_t>(count < 0 ? 0 : count);
  ssize_t sent = sendmsg(fd, &msg, MSG_NOSIGNAL);
  // A failed send reports 0, so callers must check errno to tell it from an empty send.
  return sent < 0 ? 0 : sent;
}

int os_socket_close(int fd) {
  return close(fd);
}
