/*
 * Provides a loopback TCP listener for tests. The constructor binds, listens and records the port
 * the kernel actually chose. FillBacklog opens client connects until one hangs, which shows the
 * accept queue is full. The destructor closes those clients and then the listening socket.
 */
#include "net/testing/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {
namespace {

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

}  // namespace

LoopbackListener::LoopbackListener(int backlog, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On any failure fd_ stays -1, so ok() reports false.
  if (fd < 0) return;
  const int on = 1;
  // SO_REUSEADDR lets a fixed port be bound again while connections from an earlier listener on it
  // are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = LoopbackAddress(port);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    close(fd);
    return;
  }
  fd_ = fd;
  port_ = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() {
  for (int client : clients_) close(client);
  Close();
}

std::string LoopbackListener::address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

void LoopbackListener::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool LoopbackListener::FillBacklog(int attempts) {
  const sockaddr_in a = LoopbackAddress(port_);
  for (int i = 0; i < attempts; ++i) {
    // The socket is nonblocking so that connect returns at once and poll can bound the wait.
    // connect's own result is ignored because poll reports the outcome.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
    pollfd p{fd, POLLOUT, 0};
    // A timeout, where poll returns 0, means the handshake neither completed nor failed within one
    // second.
    if (poll(&p, 1, 1000) == 0) {  // loopback handshakes finish far sooner
      close(fd);
      return true;
    }
    clients_.push_back(fd);
  }
  // Every attempt completed, so the queue never filled.
  return false;
}

}  // namespace nettest
