// The synchronous request client against the scriptable loopback server.
#include "tcpclient_synch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopback_server.h"
#include "wire_test.pb.h"

namespace {

using nettest::Action;
using nettest::LoopbackServer;
using Client = BasicTcpClientUser<morvik::nettest::Probe>;

constexpr int kLong = 60;  // seconds; never reached when the client behaves

std::string Encoded(const std::string &name, const std::string &body = "") {
  morvik::nettest::Probe p;
  p.set_name(name);
  if (!body.empty()) p.set_body(body);
  return p.SerializeAsString();
}

void Fill(Client &c, const std::string &name, const std::string &body = "", int seq = 0) {
  c.ResetMessages();
  c.request->set_name(name);
  if (!body.empty()) c.request->set_body(body);
  if (seq != 0) c.request->set_seq(seq);
}

TEST(TcpClientUser, RoundTripsThreeRequestsOnOneConnection) {
  LoopbackServer server;
  Client c("127.0.0.1", server.port());
  for (int i = 1; i <= 3; ++i) {
    Fill(c, "ping", std::string(100, static_cast<char>('a' + i)), i);
    ASSERT_EQ(c.Request(kLong), 0) << i;
    EXPECT_FALSE(c.usable);
    EXPECT_EQ(c.response->name(), "ping");
    EXPECT_EQ(c.response->seq(), i);
    EXPECT_EQ(c.response->body(), std::string(100, static_cast<char>('a' + i)));
  }
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.requests(), 3);
}

TEST(TcpClientUser, RequestLargerThanTheSocketBufferRoundTripsByteExact) {
  LoopbackServer server;
  Client c("127.0.0.1", server.port());
  // Far more than a loopback socket takes at once: the request thread writes what it can
  // and the loop thread sends the rest.
  std::string body(12 << 20, '\0');
  for (size_t k = 0; k < body.size(); ++k) body[k] = static_cast<char>((k * 13 + k / 4093) & 0xFF);
  for (int i = 1; i <= 2; ++i) {
    Fill(c, "big", body, i);
    ASSERT_EQ(c.Request(kLong), 0) << i;
    EXPECT_EQ(c.response->seq(), i);
    EXPECT_TRUE(c.response->body() == body) << i;
  }
  EXPECT_EQ(server.connections(), 1);
}

struct ReplyCase {
  const char *name;
  Action action;
  int result;
};

TEST(TcpClientUser, ReplyOutcomesTable) {
  const std::string reply = Encoded("answer", std::string(300, 'r'));
  const std::vector<ReplyCase> cases = {
      {"reply split byte by byte", {Action::kSplitReply, reply, 1, 0}, 0},
      {"reply in delayed pieces", {Action::kSplitReply, reply, 64, 5}, 0},
      {"zero-length reply does not parse", {Action::kZeroLength, "", 1, 0}, 1},
      {"garbage reply does not parse", {Action::kReply, "\xff\xff\xff", 1, 0}, 1},
      {"close without reply", {Action::kClose, "", 1, 0}, 4},
      {"oversized length drops the connection", {Action::kOversized, "xxxx", 1, 0}, 4},
  };
  for (const auto &rc : cases) {
    SCOPED_TRACE(rc.name);
    LoopbackServer server;
    Client c("127.0.0.1", server.port());
    server.Script({rc.action});
    Fill(c, "question");
    EXPECT_EQ(c.Request(kLong), rc.result);
    if (rc.result == 0) {
      EXPECT_EQ(c.response->name(), "answer");
      EXPECT_EQ(c.response->body(), std::string(300, 'r'));
    }
    // Whatever happened, the next request is answered (over a new connection if needed).
    Fill(c, "again");
    EXPECT_EQ(c.Request(kLong), 0);
    EXPECT_EQ(c.response->name(), "again");
  }
}

TEST(TcpClientUser, CloseGivesConnectionErrorAndTheNextRequestReconnects) {
  LoopbackServer server;
  Client c("127.0.0.1", server.port());
  server.Script({{Action::kClose, "", 1, 0}});
  Fill(c, "one");
  EXPECT_EQ(c.Request(kLong), 4);
  Fill(c, "two");
  EXPECT_EQ(c.Request(kLong), 0);
  EXPECT_EQ(c.response->name(), "two");
  EXPECT_EQ(server.connections(), 2);
}

TEST(TcpClientUser, TheFirstOfTwoFramesAnswersTheRequest) {
  LoopbackServer server;
  Client c("127.0.0.1", server.port());
  server.Script({{Action::kTwoFrames, Encoded("first"), 1, 0}});
  Fill(c, "a");
  ASSERT_EQ(c.Request(kLong), 0);
  EXPECT_EQ(c.response->name(), "first");
}

TEST(TcpClientUser, ReplyTimeoutResetsTheConnectionAndALateReplyTouchesNothing) {
  LoopbackServer server;
  Client c("127.0.0.1", server.port());
  server.Script({{Action::kSilence, "", 1, 0}});
  Fill(c, "unanswered");
  EXPECT_EQ(c.Request(1), 2);
  // The connection is dropped and made again; the next request waits for the new one.
  Fill(c, "next");
  EXPECT_EQ(c.Request(kLong), 0);
  EXPECT_EQ(c.response->name(), "next");
  EXPECT_EQ(server.connections(), 2);
  // A reply that turns up for no waiting request leaves the caller's messages alone.
  c.ResetMessages();
  const std::string late = Encoded("late");
  c.OnReplyFrame(network::kInvalidSessionId, reinterpret_cast<const uint8_t *>(late.data()),
                 late.size());
  EXPECT_FALSE(c.response->has_name());
}

TEST(TcpClientUser, RequestMissingARequiredFieldIsRefusedBeforeSending) {
  LoopbackServer server;
  Client c("127.0.0.1", server.port());
  c.ResetMessages();
  c.request->set_body("no name");
  EXPECT_EQ(c.Request(kLong), 1);
  Fill(c, "named");
  EXPECT_EQ(c.Request(kLong), 0);
  EXPECT_EQ(server.requests(), 1);
}

TEST(TcpClientUser, WithoutALoopThreadRequestsFailAtOnce) {
  SynchClientOptions o;
  o.start_loop = false;
  Client c("127.0.0.1", 9, o);
  Fill(c, "x");
  EXPECT_EQ(c.Request(SynchRequestClient::kMaxTimeoutSeconds), 2);
}  // and the destructor does not join a thread that never ran

TEST(TcpClientUser, ExhaustedConnectAttemptsEndTheRequestWithAnError) {
  int port;
  {
    LoopbackServer gone;
    port = gone.port();
  }  // nothing listens there any more
  SynchClientOptions o;
  o.retry_count = 3;
  o.backoff_wait = [](int) { return false; };
  Client c("127.0.0.1", port, o);
  Fill(c, "x");
  // Would wait for weeks if the give-up were not reported.
  EXPECT_EQ(c.Request(SynchRequestClient::kMaxTimeoutSeconds), 4);
  EXPECT_EQ(c.client()->status(), network::CONNECT_STATUS_SHUTDOWN);
  EXPECT_EQ(c.Request(SynchRequestClient::kMaxTimeoutSeconds), 4);
}

TEST(TcpClientUser, FirstRequestToAnUnreachableServerTimesOut) {
  int port;
  {
    LoopbackServer gone;
    port = gone.port();
  }
  Client c("127.0.0.1", port);
  Fill(c, "x");
  EXPECT_EQ(c.Request(1), 2);
  EXPECT_NE(c.client()->status(), network::CONNECT_STATUS_SHUTDOWN);  // still retrying
}

}  // namespace
