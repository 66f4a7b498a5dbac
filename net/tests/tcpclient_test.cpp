// Connection life cycle: back-off, attempts, stop at every stage, SHUTDOWN as a final state.
#include "tcpclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "event_helper.h"
#include "jevent.h"
#include "loop_fixture.h"
#include "loopback_server.h"

namespace {

using nettest::LoopbackServer;
using nettest::Record;
using nettest::RecordingFactory;
using network::ConnectEventData;

int FreePort() {
  LoopbackServer gone;
  return gone.port();  // nothing listens there once it is gone
}

TEST(Backoff, IntervalsGrowByHalfAndStopAtTheCap) {
  const std::vector<int> expected = {500,   750,   1125,   1687,   2530,   3795,
                                     5692,  8538,  12807,  19210,  28815,  43222,
                                     64833, 97249, 145873, 218809, 300000, 300000};
  std::vector<int> got = {network::kFirstTryInterval};
  while (got.size() < expected.size()) got.push_back(network::NextTryInterval(got.back()));
  EXPECT_EQ(got, expected);
}

// Runs a client's Run on a thread of its own and tells when it has returned.
class LoopThread {
 public:
  explicit LoopThread(TcpClient *c)
      : thread_([this, c] {
          result_ = c->Run();
          done_.Set();
        }) {}
  ~LoopThread() { thread_.join(); }
  // Waits (generously) for Run to return.
  bool Ended(int ms = 10000) { return done_.Wait(ms); }
  int result() const { return result_; }

 private:
  JEvent done_;
  int result_ = 0;
  std::thread thread_;
};

TEST(TcpClient, FifteenFailedAttemptsGiveUpWithTheBackoffSequence) {
  Record record;
  TcpClient c;
  c.Init("127.0.0.1", static_cast<uint16_t>(FreePort()), new RecordingFactory(&record));
  std::vector<int> waits;
  c.SetBackoffWait([&](int ms) {
    waits.push_back(ms);
    return false;
  });
  EXPECT_EQ(c.Run(), -1);  // one attempt, then 15 reconnect attempts, each followed by a wait
  EXPECT_EQ(waits, (std::vector<int>{500, 750, 1125, 1687, 2530, 3795, 5692, 8538, 12807, 19210,
                                     28815, 43222, 64833, 97249, 145873}));
  EXPECT_EQ(c.status(), network::CONNECT_STATUS_SHUTDOWN);
  EXPECT_EQ(record.connects, 0);
}

TEST(TcpClient, RetryCountOfZeroGivesUpAfterTheFirstAttempt) {
  Record record;
  TcpClient c;
  c.Init("127.0.0.1", static_cast<uint16_t>(FreePort()), new RecordingFactory(&record));
  c.SetRetryCount(0);
  int waits = 0;
  c.SetBackoffWait([&](int) { return ++waits, false; });
  EXPECT_EQ(c.Run(), -1);
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(c.status(), network::CONNECT_STATUS_SHUTDOWN);
}

TEST(TcpClient, ConnectOnTheLastPermittedAttemptKeepsTheConnection) {
  Record record;
  const int port = FreePort();
  std::unique_ptr<LoopbackServer> server;
  TcpClient c;
  c.Init("127.0.0.1", static_cast<uint16_t>(port), new RecordingFactory(&record));
  c.SetRetryCount(3);
  int waits = 0;
  c.SetBackoffWait([&](int) {
    // The server comes up just before the third and last reconnect attempt.
    if (++waits == 2) server = std::make_unique<LoopbackServer>(port);
    return false;
  });
  LoopThread loop(&c);
  ASSERT_EQ(c.WaitConnected(10000), network::CONNECT_STATUS_CONNECTED);
  EXPECT_TRUE(server->WaitForConnections(1));
  EXPECT_EQ(waits, 2);
  c.Stop();
  ASSERT_TRUE(loop.Ended());
  EXPECT_EQ(loop.result(), 0);
  EXPECT_EQ(record.connects, 1);
  EXPECT_EQ(record.closes, 1);
}

TEST(TcpClient, StopDuringABackoffWaitEndsTheLoopAtOnce) {
  Record record;
  TcpClient c;
  c.Init("127.0.0.1", static_cast<uint16_t>(FreePort()), new RecordingFactory(&record));
  c.SetRetryCount(-1);
  JEvent waiting;
  ConnectEventData *data = c.data();
  c.SetBackoffWait([&](int) {
    waiting.Set();
    return data->stop_event().Wait(JEvent::kInfinite);  // only a stop ends this wait
  });
  LoopThread loop(&c);
  ASSERT_TRUE(waiting.Wait(10000));
  c.Stop();
  ASSERT_TRUE(loop.Ended());
  EXPECT_EQ(loop.result(), -1);
  EXPECT_EQ(c.status(), network::CONNECT_STATUS_SHUTDOWN);
  c.Stop();  // a second stop changes nothing
  EXPECT_EQ(c.status(), network::CONNECT_STATUS_SHUTDOWN);
}

// True when a socket of this host is in SYN_SENT towards `port` on loopback.
bool SynSentTo(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  char want[16];
  snprintf(want, sizeof want, "0100007F:%04X", port);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string sl, local, remote, state;
    f >> sl >> local >> remote >> state;
    if (remote == want && state == "02") return true;
  }
  return false;
}

TEST(TcpClient, StopDuringAConnectDoesNotWaitForTheKernel) {
  // A listener that never accepts and whose queue is full drops further SYNs, so a connect
  // to it stays in progress for minutes.
  nettest::LoopbackListener listener(0);
  ASSERT_TRUE(listener.FillBacklog());
  const int port = listener.port();
  ASSERT_FALSE(SynSentTo(port));

  Record record;
  TcpClient c;
  c.Init("127.0.0.1", static_cast<uint16_t>(port), new RecordingFactory(&record));
  LoopThread loop(&c);
  bool in_connect = false;
  for (int i = 0; i < 1000 && !(in_connect = SynSentTo(port)); ++i) {
    pollfd none{};
    poll(&none, 0, 10);
  }
  ASSERT_TRUE(in_connect);
  c.Stop();
  ASSERT_TRUE(loop.Ended());
  EXPECT_NE(loop.result(), 0);
  EXPECT_EQ(c.status(), network::CONNECT_STATUS_SHUTDOWN);
  EXPECT_EQ(record.connects, 0);
}

TEST(TcpClient, ShutdownIsFinal) {
  ConnectEventData data;
  ASSERT_TRUE(data.SetStatus(network::CONNECT_STATUS_SHUTDOWN));
  for (auto s : {network::CONNECT_STATUS_INITED, network::CONNECT_STATUS_CONNECTING,
                 network::CONNECT_STATUS_CONNECTED, network::CONNECT_STATUS_RECONNECTED}) {
    EXPECT_FALSE(data.SetStatus(s)) << ConnectEventData::StatusDesc(s);
    EXPECT_EQ(data.status(), network::CONNECT_STATUS_SHUTDOWN);
  }
}

TEST(TcpClient, AClientStoppedBeforeItConnectsNeverStartsASession) {
  LoopbackServer server;
  Record record;
  TcpClient c;
  c.Init("127.0.0.1", static_cast<uint16_t>(server.port()), new RecordingFactory(&record));
  c.Stop();
  EXPECT_NE(c.Run(), 0);
  EXPECT_EQ(record.connects, 0);
  EXPECT_EQ(c.status(), network::CONNECT_STATUS_SHUTDOWN);
  c.ResetOnTimeout();
  EXPECT_EQ(c.status(), network::CONNECT_STATUS_SHUTDOWN);
  EXPECT_EQ(c.Send("abc", 3), -1);
}

TEST(TcpClient, ASocketConnectedJustBeforeAStopIsClosedWithTheClient) {
  // The loop thread's view: the socket is connected and waits for its connect event, and
  // the stop comes before the loop runs that event again.
  LoopbackServer server;
  Record record;
  TcpClient c;
  c.Init("127.0.0.1", static_cast<uint16_t>(server.port()), new RecordingFactory(&record));
  ASSERT_EQ(network::EventHelper::Connect(c.data()), 0);
  c.Stop();
  c.Destroy();
  // The close is seen from the server's end of that very connection (an end of stream),
  // which no later use of the descriptor number can fake.
  EXPECT_TRUE(server.WaitForPeerCloses(1));
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(record.connects, 0);
}

TEST(TcpClient, StopWithALiveSessionClosesIt) {
  LoopbackServer server;
  Record record;
  TcpClient c;
  c.Init("127.0.0.1", static_cast<uint16_t>(server.port()), new RecordingFactory(&record));
  LoopThread loop(&c);
  ASSERT_EQ(c.WaitConnected(10000), network::CONNECT_STATUS_CONNECTED);
  const std::string f = nettest::Frame("hello");
  ASSERT_EQ(c.Send(f.data(), static_cast<int>(f.size())), 0);
  ASSERT_TRUE(server.WaitForRequests(1));
  c.Stop();
  ASSERT_TRUE(loop.Ended());
  EXPECT_EQ(loop.result(), 0);
  EXPECT_EQ(server.bodies(), std::vector<std::string>{"hello"});
  EXPECT_EQ(record.closes, 1);
}

TEST(TcpClient, WritingToAClosedPeerDoesNotRaiseSigpipe) {
  struct sigaction old {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  close(fds[1]);
  network::DefaultChannel ch;
  ch.SetFd(fds[0]);
  char byte = 'x';
  iovec iov{&byte, 1};
  EXPECT_EQ(ch.WriteV(&iov, 1), -EPIPE);  // and the process is still here
  close(fds[0]);
  sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
