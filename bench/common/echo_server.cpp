/*
 * Serves loopback connections that echo each length-prefixed frame back byte for byte, one thread
 * per connection, with ReadFull and WriteFull as the blocking helpers. Stop shuts the listener to
 * end AcceptLoop, then shuts every connection so the Serve threads return before their descriptors
 * are closed.
 */
#include "echo_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

bool ReadFull(int fd, char *data, size_t size) {
  while (size > 0) {
    ssize_t n = recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed; a partial transfer still counts as failure.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFull(int fd, const char *data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error rather than SIGPIPE.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool EchoServer::Start() {
  auto listener = std::make_unique<nettest::LoopbackListener>(16);
  if (!listener->ok()) return false;
  listener_ = std::move(listener);
  acceptor_ = std::thread(&EchoServer::AcceptLoop, this);
  return true;
}

void EchoServer::Stop() {
  if (listener_ == nullptr) return;
  shutdown(listener_->fd(), SHUT_RDWR);  // wakes accept
  acceptor_.join();
  listener_.reset();
  std::lock_guard<std::mutex> hold(lock_);
  for (int fd : connections_) shutdown(fd, SHUT_RDWR);
  for (std::thread &server : servers_) server.join();
  for (int fd : connections_) close(fd);
  connections_.clear();
  servers_.clear();
}

void EchoServer::AcceptLoop() {
  for (;;) {
    int fd = accept4(listener_->fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // the listener was shut down
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> hold(lock_);
    connections_.push_back(fd);
    servers_.emplace_back(&EchoServer::Serve, fd);
  }
}

void EchoServer::Serve(int fd) {
  std::string frame;
  for (;;) {
    uint32_t length_be = 0;
    if (!ReadFull(fd, reinterpret_cast<char *>(&length_be), 4)) return;
    uint32_t length = ntohl(length_be);
    // A length over 64 MiB (67,108,864 bytes) ends the thread with no reply; the descriptor stays
    // open until Stop.
    if (length > (64u << 20)) return;
    frame.resize(4 + length);
    // The original prefix is kept so the echo matches the request exactly.
    memcpy(frame.data(), &length_be, 4);
    if (!ReadFull(fd, frame.data() + 4, length)) return;
    if (!WriteFull(fd, frame.data(), frame.size())) return;
  }
}
