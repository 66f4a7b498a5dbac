#include "server_probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// A loopback listener on a free port.
class Listener {
 public:
  explicit Listener(int backlog) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, backlog);
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace

TEST(ServerProbe, ListeningServerGivesZero) {
  Listener server(8);
  EXPECT_EQ(ProbeServer("127.0.0.1", server.port()), 0);
}

TEST(ServerProbe, RefusedConnectIsAnErrorNotSuccess) {
  Listener gone(1);
  int port = gone.port();
  gone.Close();  // nothing listens there any more
  int r = ProbeServer("127.0.0.1", port);
  EXPECT_NE(r, 0);
  EXPECT_EQ(r, ECONNREFUSED);
}

TEST(ServerProbe, FullBacklogTimesOut) {
  Listener server(0);
  // Fill the accept queue: connections complete until it is full, then the kernel drops
  // the handshakes and a connect hangs.
  std::vector<int> clients;
  bool full = false;
  for (int i = 0; i < 16 && !full; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(server.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    clients.push_back(fd);
    pollfd p{fd, POLLOUT, 0};
    full = poll(&p, 1, 1000) == 0;  // loopback handshakes finish far sooner
  }
  ASSERT_TRUE(full) << "the accept queue never filled";
  EXPECT_EQ(ProbeServer("127.0.0.1", server.port()), kProbeTimedOut);
  for (int fd : clients) close(fd);
}

TEST(ServerProbe, BadAddressOrPortIsRefusedAtOnce) {
  Listener server(8);
  struct Case {
    const char *host;
    int port;
  } cases[] = {
      {"abc", server.port()},   {"", server.port()},
      {nullptr, server.port()}, {"127.0.0.1.5", server.port()},
      {"127.0.0.1", 0},         {"127.0.0.1", 65536},
      {"127.0.0.1", -80},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ProbeServer(c.host, c.port), -1) << (c.host ? c.host : "(null)") << ":" << c.port;
  }
}
