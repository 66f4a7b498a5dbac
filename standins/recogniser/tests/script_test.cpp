// Scripted replies, the barrier and shutdown of the stand-in recogniser, seen from a raw client.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "raw_client.h"
#include "recogniser_server.h"
#include "reply_option.h"

namespace morvik::standin {
namespace {

using namespace std::chrono_literals;
using test::ParsedReply;
using test::RawClient;
using test::RequestSpec;
using Response = nimbrel::protocol::QalvoResponseMessage;

// 1600 bytes lasts 0.1 s at the default 16000 bytes per second.
RequestSpec Audio(std::string identify = "id-1") {
  RequestSpec spec;
  spec.identify = std::move(identify);
  spec.audio = std::string(1600, 'z');
  return spec;
}

// A reply envelope whose access reply has only error_no: no receiver can parse it.
std::string IncompleteAccessReply() {
  nimbrel::protocol::MessageHeader envelope;
  envelope.set_name("CapbilityAccessResponseMessage");
  envelope.MutableExtension(nimbrel::protocol::capbility::capbility_access_response_message)
      ->set_error_no(0);
  // Partial serialisation is needed because the access reply has only error_no set, and a full
  // serialise would refuse to write it.
  return envelope.SerializePartialAsString();
}

class RecogniserScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start()) << server_.error();
    ASSERT_TRUE(client_.Connect(server_.port()));
  }

  RecogniserServer server_;
  RawClient client_;
};

// Replies that reach the client as a frame, and how the client sees each.
TEST_F(RecogniserScriptTest, EachScriptedReplyKindReachesTheClient) {
  // Each case pairs a scripted reply with a check that sees both the raw frame body and its parse.
  struct Case {
    const char *what;
    Reply reply;
    std::function<void(const std::string &frame, const ParsedReply &)> check;
  } cases[] = {
      {"access error", Reply::AccessError(501, "no capability"),
       [](const std::string &, const ParsedReply &r) {
         ASSERT_TRUE(r.has_access);
         EXPECT_EQ(r.access.error_no(), 501);
         EXPECT_EQ(r.access.error_desc(), "no capability");
         EXPECT_EQ(r.access.data_len(), 0);
       }},
      {"inner error", Reply::InnerError(7, "engine busy"),
       [](const std::string &, const ParsedReply &r) {
         EXPECT_EQ(r.access.error_no(), 0);
         ASSERT_TRUE(r.inner_ok);
         EXPECT_EQ(r.inner.error_no(), 7);
         EXPECT_EQ(r.inner.error_desc(), "engine busy");
         EXPECT_EQ(r.inner.identify(), "id-1");
       }},
      {"stream end", Reply::InnerError(12, "stream end"),
       [](const std::string &, const ParsedReply &r) {
         ASSERT_TRUE(r.inner_ok);
         EXPECT_EQ(r.inner.error_no(), 12);
         // Error 12 still carries the result the client converts.
         EXPECT_EQ(r.inner.sfreetalkresult().nsegmentcount(), 1);
       }},
      {"negative inner error", Reply::InnerError(-5),
       [](const std::string &, const ParsedReply &r) {
         ASSERT_TRUE(r.inner_ok);
         EXPECT_EQ(r.inner.error_no(), -5);
       }},
      {"wrong identify", Reply::WrongIdentify(),
       [](const std::string &, const ParsedReply &r) {
         ASSERT_TRUE(r.inner_ok);
         EXPECT_NE(r.inner.identify(), "id-1");
         EXPECT_EQ(r.inner.error_no(), 0);
       }},
      {"bad inner bytes", Reply::BadInnerBytes(),
       [](const std::string &, const ParsedReply &r) {
         ASSERT_TRUE(r.has_access);
         EXPECT_EQ(r.access.error_no(), 0);
         EXPECT_GT(r.access.data_len(), 0);
         EXPECT_FALSE(r.inner_ok);
       }},
      {"missing extension", Reply::MissingExtension(),
       [](const std::string &, const ParsedReply &r) {
         ASSERT_TRUE(r.envelope_ok);
         EXPECT_FALSE(r.has_access);
       }},
      {"zero-length frame", Reply::ZeroLengthFrame(),
       [](const std::string &frame, const ParsedReply &r) {
         // An empty frame body does not parse as an envelope.
         EXPECT_TRUE(frame.empty());
         EXPECT_FALSE(r.envelope_ok);
       }},
      {"status", Reply::Default().Status(0x1),
       [](const std::string &, const ParsedReply &r) {
         ASSERT_TRUE(r.inner_ok);
         EXPECT_EQ(r.inner.recog_status(), 0x1);
       }},
      {"no status", Reply::Default().NoStatus(),
       [](const std::string &, const ParsedReply &r) {
         ASSERT_TRUE(r.inner_ok);
         EXPECT_FALSE(r.inner.has_recog_status());
       }},
      {"overstated data_len", Reply::Default().AccessDataLenDelta(5),
       [](const std::string &, const ParsedReply &r) {
         EXPECT_EQ(r.access.data_len(), static_cast<int>(r.access.data().size()) + 5);
       }},
      {"edited tree", Reply::Default().Edit([](const RecordedRequest &q, Response &m) {
         m.set_nenginetype(Response::QALVO_ENGINE_KEYWORDSPOT);
         m.mutable_skeywordspotresult()->set_nkeywordcount(3);  // more than it holds
         m.set_error_desc("seen " + q.identify);
       }),
       [](const std::string &, const ParsedReply &r) {
         ASSERT_TRUE(r.inner_ok);
         EXPECT_EQ(r.inner.nenginetype(), Response::QALVO_ENGINE_KEYWORDSPOT);
         EXPECT_EQ(r.inner.skeywordspotresult().nkeywordcount(), 3);
         EXPECT_EQ(r.inner.skeywordspotresult().pkeywordresults_size(), 0);
         EXPECT_EQ(r.inner.error_desc(), "seen id-1");
       }},
      {"response missing result_token",
       Reply::Default().Edit([](const RecordedRequest &, Response &m) { m.clear_result_token(); }),
       [](const std::string &, const ParsedReply &r) {
         ASSERT_TRUE(r.has_access);
         EXPECT_FALSE(r.inner_ok);  // a required field is gone
       }},
      {"split and delayed", Reply::Default().Split({{1, 0ms}, {3, 5ms}, {10, 5ms}, {0, 5ms}}),
       [](const std::string &, const ParsedReply &r) {
         ASSERT_TRUE(r.inner_ok);
         EXPECT_EQ(r.inner.identify(), "id-1");
       }},
      {"raw bytes", Reply::Raw(test::Framed(IncompleteAccessReply())),
       [](const std::string &frame, const ParsedReply &r) {
         EXPECT_EQ(frame, IncompleteAccessReply());
         EXPECT_FALSE(r.envelope_ok);  // the access reply lacks its required token
       }},
      {"delayed", Reply::Default().Delay(5ms),
       [](const std::string &, const ParsedReply &r) { EXPECT_TRUE(r.inner_ok); }},
  };
  // All replies are queued before any request is sent. The queue hands them out in order, so the
  // k-th request gets the reply of cases[k].
  for (Case &c : cases) server_.Enqueue(c.reply);
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(client_.Send(Audio()));
    std::optional<std::string> frame = client_.ReadFrame();
    ASSERT_TRUE(frame.has_value());
    c.check(*frame, test::ParseReply(*frame));
  }
  // replies_sent is counted after each write, which can be just after the client has read the
  // frame, so the count is awaited rather than read at once.
  ASSERT_TRUE(server_.WaitForReplies(static_cast<int>(std::size(cases)), 10s));
  EXPECT_EQ(server_.Stats().replies_sent, static_cast<int>(std::size(cases)));
}

TEST_F(RecogniserScriptTest, CloseWithoutReplyClosesTheConnection) {
  // The request is still recorded, but the connection is closed with no frame written and no reply
  // counted.
  server_.Enqueue(Reply::CloseWithoutReply());
  ASSERT_TRUE(client_.Send(Audio()));
  EXPECT_TRUE(client_.ReadsEof());
  ASSERT_TRUE(server_.WaitForClosedConnections(1, 10s));
  EXPECT_EQ(server_.Stats().replies_sent, 0);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(RecogniserScriptTest, CloseAfterReplyClosesTheConnectionAfterTheFrame) {
  // CloseAfter writes the reply frame first and closes afterwards, so the exchange succeeds before
  // EOF is read.
  server_.Enqueue(Reply::Default().CloseAfter());
  EXPECT_TRUE(client_.Exchange(Audio()).inner_ok);
  EXPECT_TRUE(client_.ReadsEof());
}

TEST_F(RecogniserScriptTest, TwoFramesSendsTheReplyTwice) {
  // One request draws the same frame twice, byte for byte.
  server_.Enqueue(Reply::InnerError(7).TwoFrames());
  ASSERT_TRUE(client_.Send(Audio()));
  std::optional<std::string> first = client_.ReadFrame();
  std::optional<std::string> second = client_.ReadFrame();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(test::ParseReply(*second).inner.error_no(), 7);
}

TEST_F(RecogniserScriptTest, SilenceAnswersNothingButKeepsServingTheConnection) {
  // The silenced request is recorded but not answered, and the connection goes on reading, so the
  // next frame answers the second request.
  server_.Enqueue(Reply::Silence());
  ASSERT_TRUE(client_.Send(Audio("silent")));
  ASSERT_TRUE(client_.Send(Audio("answered")));
  // The first frame to arrive belongs to the second request.
  ParsedReply r = test::ParseReply(client_.ReadFrame().value_or(""));
  ASSERT_TRUE(r.inner_ok);
  EXPECT_EQ(r.inner.identify(), "answered");
  // A reply is counted once written, which may be just after the client has read it.
  ASSERT_TRUE(server_.WaitForReplies(1, 10s));
  EXPECT_EQ(server_.Stats().replies_sent, 1);
}

TEST_F(RecogniserScriptTest, QueueComesBeforeTheHandlerWhichComesBeforeTheDefault) {
  // The queued reply wins the first exchange even though the handler would answer 34. Once the
  // queue is empty, the handler decides, and it returns the default for other identifies.
  server_.Enqueue(Reply::InnerError(33));
  server_.SetHandler([](const RecordedRequest &q) {
    return q.identify == "handled" ? Reply::InnerError(34) : Reply::Default();
  });
  EXPECT_EQ(client_.Exchange(Audio("handled")).inner.error_no(), 33);
  EXPECT_EQ(client_.Exchange(Audio("handled")).inner.error_no(), 34);
  EXPECT_EQ(client_.Exchange(Audio("other")).inner.error_no(), 0);
  // After ClearScript no handler is left, so even "handled" gets the default answer.
  server_.ClearScript();
  EXPECT_EQ(client_.Exchange(Audio("handled")).inner.error_no(), 0);
}

// Two requests are held until both are in; they can only both be in on two connections.
TEST_F(RecogniserScriptTest, BarrierReleasesRequestsOnlyWhenAllHaveArrivedOnTheirOwnConnections) {
  // The fixture connection's request is held until a second request arrives on another connection.
  // The second Exchange blocks until both are released.
  server_.SetBarrier(2);
  ASSERT_TRUE(client_.Send(Audio("first")));
  // Waiting until the request is recorded makes sure it has reached the barrier before checking
  // that nothing was sent.
  ASSERT_TRUE(server_.WaitForRequests(1, 10s));
  EXPECT_EQ(server_.Stats().replies_sent, 0);

  RawClient other;
  ASSERT_TRUE(other.Connect(server_.port()));
  ParsedReply second = other.Exchange(Audio("second"));
  ParsedReply first = test::ParseReply(client_.ReadFrame().value_or(""));
  ASSERT_TRUE(server_.WaitForBarrier(10s));
  ASSERT_TRUE(first.inner_ok && second.inner_ok);
  EXPECT_EQ(first.inner.identify(), "first");
  EXPECT_EQ(second.inner.identify(), "second");
  std::vector<RecordedRequest> seen = server_.Requests();
  EXPECT_NE(seen[0].connection_id, seen[1].connection_id);
  EXPECT_EQ(server_.Stats().barrier_released, 2);
  // Filled once, the barrier is gone: later requests pass straight through.
  EXPECT_TRUE(client_.Exchange(Audio("later")).inner_ok);
}

TEST(RecogniserServerBarrier, UnfilledBarrierAnswersWithTheTimeoutError) {
  ServerOptions options;
  // With a 50 ms barrier timeout, the lone request is answered with kBarrierTimeoutError at the
  // access layer. The barrier never filled, so WaitForBarrier reports false.
  options.barrier_timeout = 50ms;
  RecogniserServer server(options);
  ASSERT_TRUE(server.Start());
  server.SetBarrier(2);
  RawClient client;
  ASSERT_TRUE(client.Connect(server.port()));
  ParsedReply r = client.Exchange(Audio());
  ASSERT_TRUE(r.has_access);
  EXPECT_EQ(r.access.error_no(), kBarrierTimeoutError);
  EXPECT_FALSE(server.WaitForBarrier(10ms));
  // The failed barrier does not hold the next request.
  EXPECT_TRUE(client.Exchange(Audio()).inner_ok);
}

TEST(RecogniserServerStop, StopReleasesHeldRequestsAndClosesConnections) {
  RecogniserServer server;
  ASSERT_TRUE(server.Start());
  // One connection waits in a barrier, the other idles in the middle of reading. (The idle
  // one sends nothing: a request of its own could still be on its way to the barrier.)
  RawClient held, idle;
  ASSERT_TRUE(held.Connect(server.port()));
  ASSERT_TRUE(idle.Connect(server.port()));
  // Both connections must be accepted before the barrier is set and Stop is called, so Stop has to
  // close the idle one as well as the held one.
  ASSERT_TRUE(
      server.WaitUntil([](const ServerStats &s) { return s.connections_accepted == 2; }, 10s));
  server.SetBarrier(2);
  ASSERT_TRUE(held.Send(Audio("held")));
  ASSERT_TRUE(server.WaitForRequests(1, 10s));
  // Stop ends the held request without a reply and closes both connections. Closing the listening
  // socket makes later connects fail.
  server.Stop();
  EXPECT_TRUE(held.ReadsEof());
  EXPECT_TRUE(idle.ReadsEof());
  EXPECT_EQ(server.Stats().replies_sent, 0);
  server.Stop();  // twice is fine
  RawClient late;
  EXPECT_FALSE(late.Connect(server.port()));
}

// Connections wait in blocking reads and writes; Stop must still get them out of both.
TEST(RecogniserServerStop, StopReleasesAConnectionBlockedWritingToAClientThatDoesNotRead) {
  RecogniserServer server;
  ASSERT_TRUE(server.Start());
  // Far more than the socket buffers of both ends hold: the server's write blocks.
  server.Enqueue(Reply::Raw(std::string(32u << 20, 'r')));
  RawClient stuck, idle;
  ASSERT_TRUE(stuck.Connect(server.port()));
  ASSERT_TRUE(idle.Connect(server.port()));
  ASSERT_TRUE(stuck.Send(Audio("stuck")));
  ASSERT_TRUE(server.WaitForRequests(1, 10s));
  ASSERT_TRUE(
      server.WaitUntil([](const ServerStats &s) { return s.connections_accepted == 2; }, 10s));
  // Stop runs on its own thread so a hang shows up as a 30-second wait failure instead of blocking
  // the test. The reply never finishes writing, so none is counted.
  auto stopped = std::async(std::launch::async, [&server] { server.Stop(); });
  ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(server.Stats().replies_sent, 0);
  EXPECT_TRUE(idle.ReadsEof());
}

TEST(RecogniserServerStart, SecondServerOnATakenPortFailsWithAReason) {
  RecogniserServer first;
  ASSERT_TRUE(first.Start());
  RecogniserServer second;
  // Start with an explicit port that is already taken fails, and error() names bind. Starting an
  // already running server fails too.
  EXPECT_FALSE(second.Start(first.port()));
  EXPECT_NE(second.error().find("bind"), std::string::npos);
  EXPECT_FALSE(first.Start());
}

TEST(RecogniserServerConcurrency, ManyClientsOnManyThreads) {
  RecogniserServer server;
  ASSERT_TRUE(server.Start());
  constexpr int kClients = 6;
  constexpr int kRequests = 5;
  std::vector<std::future<int>> answered;
  for (int i = 0; i < kClients; ++i) {
    // Each thread owns its client and sends five requests with distinct identifies. An answer
    // counts only if it carries the identify of its own request, so replies must not cross between
    // connections: 6 × 5 = 30 requests in all.
    answered.push_back(std::async(std::launch::async, [&server, i] {
      RawClient client;
      if (!client.Connect(server.port())) return 0;
      int ok = 0;
      for (int j = 0; j < kRequests; ++j) {
        RequestSpec spec = Audio("c" + std::to_string(i) + "-" + std::to_string(j));
        ParsedReply r = client.Exchange(spec);
        ok += r.inner_ok && r.inner.identify() == spec.identify;
      }
      return ok;
    }));
  }
  for (auto &f : answered) EXPECT_EQ(f.get(), kRequests);
  EXPECT_EQ(server.Stats().requests, kClients * kRequests);
  // Clients close as their threads finish, so the closed-connection count is awaited before
  // checking accepted connections.
  ASSERT_TRUE(server.WaitForClosedConnections(kClients, 10s));
  EXPECT_EQ(server.Stats().connections_accepted, kClients);
}

TEST(RecogniserReplySpec, TextsNameReplies) {
  struct Case {
    const char *spec;
    Reply::Kind kind;
  } good[] = {
      {"default", Reply::Kind::kDefault},
      {"access-error:13", Reply::Kind::kAccessError},
      {"inner-error:-5", Reply::Kind::kInnerError},
      {"wrong-identify", Reply::Kind::kWrongIdentify},
      {"bad-inner", Reply::Kind::kBadInnerBytes},
      {"missing-extension", Reply::Kind::kMissingExtension},
      {"zero-length", Reply::Kind::kZeroLengthFrame},
      {"close", Reply::Kind::kCloseWithoutReply},
      {"silence", Reply::Kind::kSilence},
      {"inner-error:12,status=3,delay=1", Reply::Kind::kInnerError},
      {"default,say=1000:A;2000:", Reply::Kind::kDefault},
      {"default,say=", Reply::Kind::kDefault},
  };
  for (const Case &c : good) {
    std::optional<Reply> r = ParseReplySpec(c.spec);
    ASSERT_TRUE(r.has_value()) << c.spec;
    EXPECT_EQ(r->kind(), c.kind) << c.spec;
  }
  // A spec is rejected when it is empty, when a required number is missing, is not a number or
  // does not fit in an int, when a number is given to default, or when options appear without a
  // kind. Other rejected forms are a trailing comma, an option with no value, a negative delay, an
  // unknown option or kind, and a say item lacking a numeric "ms:" or ending with ";". An empty
  // say and an item with empty text are accepted.
  for (const char *bad :
       {"", "inner-error", "inner-error:x", "default:3", "status=2", "close,", "default,status",
        "default,delay=-1", "default,speed=2", "shout", "access-error:99999999999", "default,say=A",
        "default,say=x:A", "default,say=1:A;"}) {
    EXPECT_FALSE(ParseReplySpec(bad).has_value()) << bad;
  }
}

// The numbers of a spec reach the wire.
TEST_F(RecogniserScriptTest, ParsedSpecsAnswerAsNamed) {
  // The queued specs answer in order: first inner error 12 with status 3, then access error 77.
  server_.Enqueue(*ParseReplySpec("inner-error:12,status=3"));
  server_.Enqueue(*ParseReplySpec("access-error:77"));
  ParsedReply first = client_.Exchange(Audio());
  ASSERT_TRUE(first.inner_ok);
  EXPECT_EQ(first.inner.error_no(), 12);
  EXPECT_EQ(first.inner.recog_status(), 3);
  EXPECT_EQ(client_.Exchange(Audio()).access.error_no(), 77);
}

// "say" replaces the result by freetalk segments of the given starts and texts.
TEST_F(RecogniserScriptTest, SaySpecGivesTheScriptedSegments) {
  // Each "ms:text" item becomes its own freetalk segment, starting at that millisecond and
  // carrying that text.
  server_.Enqueue(*ParseReplySpec("default,say=1000:今天;5000:好"));
  ParsedReply reply = client_.Exchange(Audio());
  ASSERT_TRUE(reply.inner_ok);
  const auto &tree = reply.inner.sfreetalkresult();
  ASSERT_EQ(tree.psegmentlist_size(), 2);
  EXPECT_EQ(tree.nsegmentcount(), 2);
  EXPECT_EQ(tree.psegmentlist(0).nstarttime(), 1000);
  EXPECT_EQ(tree.psegmentlist(0).psentenceresults(0).psztext(), "今天");
  EXPECT_EQ(tree.psegmentlist(1).nstarttime(), 5000);
  EXPECT_EQ(tree.psegmentlist(1).psentenceresults(0).psztext(), "好");
}

}  // namespace
}  // namespace morvik::standin
