/*
 * Builds an outgoing IPv4 TCP connection and sets socket options. ConnectTcp creates the socket,
 * turns on keep-alive and optionally linger, and parses the dotted-quad host. It then hands the
 * connect to ConnectInSlices, which polls in 50 ms slices and asks should_stop between them. Every
 * failure path closes the socket and leaves *out untouched. The remaining functions are small
 * option, address and formatting helpers.
 */
#include "socket_helper.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "logger.h"
#include "os_socket.h"

namespace network {
namespace {

int EnableKeepAlive(int fd) {
  const int on = 1;
  // The options take whole seconds: 10000 ms gives 10 and 1000 ms gives 1.
  const int idle = kKeepAliveIdleMs / 1000;
  const int interval = kKeepAliveIntervalMs / 1000;
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) return -1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0) return -1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0) return -1;
  return 0;
}

// 0 when connected, else the error (ECANCELED when stopped).
int ConnectInSlices(int fd, const sockaddr_in &addr, const std::function<bool()> &should_stop) {
  // The socket stays non-blocking after a successful connect and is handed out that way.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) return 0;
  int e = errno;
  if (e != EINPROGRESS) return e;
  for (;;) {
    if (should_stop && should_stop()) return ECANCELED;
    pollfd p{fd, POLLOUT, 0};
    int r = poll(&p, 1, kConnectSliceMs);
    if (r < 0) {
      e = errno;
      if (e == EINTR) continue;
      return e;
    }
    // A slice passed with no result, so the loop goes back to ask should_stop again.
    if (r == 0) continue;
    int err = 0;
    socklen_t len = sizeof err;
    // Writability only says that the attempt finished; SO_ERROR gives its outcome, which is 0 on
    // success.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
  }
}

}  // namespace

const char *SocketErrorText(int e) {
  return e != 0 ? "socket error, see msdn." : "";
}

int SetLinger(int fd) {
  linger l{1, kLingerSeconds};
  if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) {
    LOG_ERROR("setsockopt(SO_LINGER)");
    return -1;
  }
  return 0;
}

int SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  // A failed F_GETFL leaves the flags alone, and the function still gives 0.
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return 0;
}

int GetLocalAddress(int fd, sockaddr_in *address) {
  socklen_t len = sizeof *address;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(address), &len) != 0) {
    const int e = errno;
    LOG_ERROR("getsockname failed, os_socket_errno %d, %s", e, SocketErrorText(e));
    return -1;
  }
  return 0;
}

void FormatIpAddress(const uint8_t bytes[4], char *out, size_t size) {
  // snprintf cuts the text to size and terminates it whenever size is above 0.
  snprintf(out, size, "%i.%i.%i.%i", bytes[0], bytes[1], bytes[2], bytes[3]);
}

int ConnectTcp(const char *host, uint16_t port, int *out, int linger,
               const std::function<bool()> &should_stop) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const int e = errno;
    LOG_WARN("create socket failed, os_socket_errno %d, %s", e, SocketErrorText(e));
    return -1;
  }
  if (EnableKeepAlive(fd) != 0) {
    os_socket_close(fd);
    return -1;
  }
  if (linger == 1 && SetLinger(fd) != 0) {
    LOG_WARN("failed to set setsock to linger");
    os_socket_close(fd);
    return -1;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  int e = 0;
  // A null host, or one that is not a dotted quad, fails with EINVAL before any connect is tried.
  if (host == nullptr || inet_pton(AF_INET, host, &addr.sin_addr) != 1) {
    e = EINVAL;
  } else {
    e = ConnectInSlices(fd, addr, should_stop);
  }
  if (e == 0) {
    *out = fd;
    LOG_NOTICE("connect to %s:%d", host, port);
    return 0;
  }
  os_socket_close(fd);
  LOG_ERROR("connect failed, os_socket_errno %d, %s", e, SocketErrorText(e));
  return -1;
}

}  // namespace network
