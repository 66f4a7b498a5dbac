#include "server_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "timestamp.h"

int ConnectWithTimeout(int fd, const sockaddr_in &address, int timeout_ms) {
  if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
    printf("out fire. connect error, errno = 0\n");
    return 0;
  }
  int err = errno;
  if (err != EINPROGRESS) {
    perror("connect remote server fail.");
    return err != 0 ? err : -1;
  }
  // Wait for the socket to become writable: that is when the attempt has ended, with
  // or without success. A refused connect ends here too, unlike a wait that watches
  // only readability.
  int64_t deadline = MonotonicMs() + timeout_ms;
  pollfd pfd{fd, POLLOUT, 0};
  int ready;
  for (;;) {
    int64_t left = deadline - MonotonicMs();
    if (left < 0) left = 0;
    ready = poll(&pfd, 1, static_cast<int>(left));
    if (ready >= 0 || errno != EINTR) break;
  }
  if (ready == 0) {
    errno = ETIMEDOUT;
    perror("select timeout.");
    return kProbeTimedOut;
  }
  if (ready < 0) {
    perror("poll");
    return -1;
  }
  int pending = 0;
  socklen_t len = sizeof(pending);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) {
    printf("getsockopt error.\n");
    return -1;
  }
  printf("out fire. connect error, errno = %d\n", pending);
  return pending;
}

int ProbeServer(const char *host, int port, int timeout_ms) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (host == nullptr || inet_pton(AF_INET, host, &address.sin_addr) != 1) {
    printf("invalid server address [%s]\n", host != nullptr ? host : "");
    return -1;
  }
  if (port < 1 || port > 65535) {
    printf("invalid server port [%d]\n", port);
    return -1;
  }
  address.sin_port = htons(static_cast<uint16_t>(port));

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    // A library must not end its host: report and let the caller fail its Init.
    perror("create socket fail.");
    return -1;
  }
  int result = ConnectWithTimeout(fd, address, timeout_ms);
  close(fd);
  return result;
}
