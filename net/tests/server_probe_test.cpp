/*
 * Checks ProbeServer's results against local listeners: 0 when a listener accepts, ECONNREFUSED
 * once the port has closed, kProbeTimedOut when the accept queue is full, and -1 for hosts or
 * ports it refuses before connecting.
 */
#include "server_probe.h"

#include "net/testing/loopback_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

using nettest::LoopbackListener;

}  // namespace

TEST(ServerProbe, ListeningServerGivesZero) {
  LoopbackListener server(8);
  EXPECT_EQ(ProbeServer("127.0.0.1", server.port()), 0);
}

TEST(ServerProbe, RefusedConnectIsAnErrorNotSuccess) {
  LoopbackListener gone(1);
  int port = gone.port();
  // With the port closed, the connect is answered with a reset.
  gone.Close();  // nothing listens there any more
  int r = ProbeServer("127.0.0.1", port);
  EXPECT_NE(r, 0);
  EXPECT_EQ(r, ECONNREFUSED);
}

TEST(ServerProbe, FullBacklogTimesOut) {
  // Connections complete until the accept queue is full; then the kernel drops the
  // handshakes and a connect hangs.
  LoopbackListener server(0);
  // A listener whose queue is already full leaves later handshakes unanswered.
  ASSERT_TRUE(server.FillBacklog()) << "the accept queue never filled";
  EXPECT_EQ(ProbeServer("127.0.0.1", server.port()), kProbeTimedOut);
}

TEST(ServerProbe, BadAddressOrPortIsRefusedAtOnce) {
  LoopbackListener server(8);
  struct Case {
    const char *host;
    int port;
  } cases[] = {
      {"abc", server.port()},   {"", server.port()},
      {nullptr, server.port()}, {"127.0.0.1.5", server.port()},
      {"127.0.0.1", 0},         {"127.0.0.1", 65536},
      {"127.0.0.1", -80},
  };
  // The listener is up for every host case, so -1 comes from the arguments alone: non-numeric,
  // empty, null or five-part hosts, and ports 0, 65536 and -80.
  for (const Case &c : cases) {
    EXPECT_EQ(ProbeServer(c.host, c.port), -1) << (c.host ? c.host : "(null)") << ":" << c.port;
  }
}
