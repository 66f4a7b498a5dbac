#include "frame_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "echo_server.h"

bool FrameRelay::Start(int target_port) {
  target_port_ = target_port;
  auto listener = std::make_unique<nettest::LoopbackListener>(16);
  if (!listener->ok()) return false;
  listener_ = std::move(listener);
  acceptor_ = std::thread(&FrameRelay::AcceptLoop, this);
  return true;
}

void FrameRelay::Stop() {
  if (listener_ == nullptr) return;
  shutdown(listener_->fd(), SHUT_RDWR);  // wakes accept
  // Joined before the listener is freed, since AcceptLoop still reads its descriptor.
  acceptor_.join();
  listener_.reset();
  std::lock_guard<std::mutex> hold(lock_);
  // Shut down before the joins so blocked recv calls return and the pumps end; closed only
  // afterwards, so no descriptor is reused while a pump still holds it.
  for (int fd : sockets_) shutdown(fd, SHUT_RDWR);
  for (std::thread &pump : pumps_) pump.join();
  for (int fd : sockets_) close(fd);
  sockets_.clear();
  pumps_.clear();
}

std::vector<std::string> FrameRelay::Frames() {
  std::lock_guard<std::mutex> hold(lock_);
  return frames_;
}

void FrameRelay::AcceptLoop() {
  for (;;) {
    int client = accept4(listener_->fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      return;  // the listener was shut down
    }
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(target_port_));
    // When the target cannot be reached, the client is closed and the loop waits for the next one.
    if (server < 0 || connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      if (server >= 0) close(server);
      close(client);
      continue;
    }
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> hold(lock_);
    sockets_.push_back(client);
    sockets_.push_back(server);
    pumps_.emplace_back(&FrameRelay::ClientToServer, this, client, server);
    pumps_.emplace_back(&FrameRelay::ServerToClient, server, client);
  }
}

void FrameRelay::ClientToServer(int client, int server) {
  std::string frame;
  for (;;) {
    uint32_t length_be = 0;
    if (!ReadFull(client, reinterpret_cast<char *>(&length_be), 4)) break;
    const uint32_t length = ntohl(length_be);
    if (length > (64u << 20)) break;
    frame.resize(4 + length);
    memcpy(frame.data(), &length_be, 4);
    if (!ReadFull(client, frame.data() + 4, length)) break;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Recorded before forwarding, so the reply cannot reach the client ahead of its frame's
      // record.
      frames_.push_back(frame.substr(4));
    }
    if (!WriteFull(server, frame.data(), frame.size())) break;
  }
  shutdown(server, SHUT_WR);
}

void FrameRelay::ServerToClient(int server, int client) {
  char buffer[65536];
  for (;;) {
    ssize_t n = recv(server, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !WriteFull(client, buffer, static_cast<size_t>(n))) break;
  }
  shutdown(client, SHUT_WR);
}
