// A server that takes a request and never finishes its reply: the recognition gives up after
// the configured reply time-out, the connection is made afresh, and the writers of the API
// lock (End, SessionStop) that queued behind it get through then. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "recognize_fixture.h"

using namespace proxytest;

namespace {

constexpr int kReplyTimeoutSeconds = 1;
// Only a guard against a hang; far above the configured time-out, far below "never".
constexpr auto kGuard = 60s;

class ReplyTimeout : public Recognition {
 protected:
  std::string Conf() const override {
    return "[engine]\nsample_rate = 16000\nreply_timeout = " +
           std::to_string(kReplyTimeoutSeconds) + "\n[default]\n";
  }
};

// The future's value, or the end of the test process when it does not come within the guard
// (a blocked call cannot be joined, and its thread would hold the process forever).
template <typename T>
T ValueWithinGuard(std::future<T> &future, const char *what) {
  if (future.wait_for(kGuard) != std::future_status::ready) {
    std::fprintf(stderr, "%s is still blocked after %lld s\n", what,
                 static_cast<long long>(kGuard.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  return future.get();
}

// A frame header that promises 60 MiB (below the 64 MiB limit), followed by 1 KiB of it.
std::string UnfinishedFrame() {
  const uint32_t length = 60u << 20;
  std::string bytes = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                       static_cast<char>(length >> 8), static_cast<char>(length)};
  return bytes + std::string(1024, 'x');
}

}  // namespace

TEST_F(ReplyTimeout, UnansweredRequestEndsWithTheNetworkCodeAndFreesTheWriters) {
  const struct {
    const char *what;
    Reply reply;
  } cases[] = {
      {"silent server", Reply::Silence()},
      {"60 MiB promised, 1 KiB sent", Reply::Raw(UnfinishedFrame())},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const int h = Start("freetalk");
    int other = 0;
    ASSERT_EQ(tvx_proxy_SessionStart("grammar", &other), QALVO_ERR_NONE);
    const morvik::standin::ServerStats before = server_.Stats();
    server_.Enqueue(c.reply);

    const auto started = std::chrono::steady_clock::now();
    auto recognition = std::async(std::launch::async, [h] {
      int status = -7;
      const int code = tvx_proxy_Recognize(h, Audio(320).data(), 320, 0, &status);
      return std::make_pair(code, std::chrono::steady_clock::now());
    });
    ASSERT_TRUE(server_.WaitForRequests(before.requests + 1, 20s));
    // Both take the API lock for writing, so they wait behind the recognition.
    auto stop = std::async(std::launch::async, [other] { return tvx_proxy_SessionStop(other); });
    auto end = std::async(std::launch::async, [] { return tvx_proxy_End(); });

    const auto [code, finished] = ValueWithinGuard(recognition, "Recognize");
    EXPECT_EQ(code, QALVO_ERR_NETWORK);
    EXPECT_GE(finished - started, std::chrono::seconds(kReplyTimeoutSeconds));
    EXPECT_EQ(ValueWithinGuard(stop, "SessionStop"), QALVO_ERR_NONE);
    EXPECT_EQ(ValueWithinGuard(end, "End"), QALVO_ERR_SESSIONS_REMAIN);
    Qalvo_RecogResult *result = nullptr;
    EXPECT_EQ(tvx_proxy_GetRecogResult(h, &result), QALVO_ERR_NO_RESULT);

    // The connection that timed out was dropped; the next request gets a new one and its
    // answer.
    EXPECT_TRUE(server_.WaitUntil(
        [&](const morvik::standin::ServerStats &s) {
          return s.connections_closed > before.connections_closed;
        },
        20s));
    ASSERT_EQ(Recognize(h, Audio(320)), QALVO_ERR_NONE);
    FreeResult(h);
    EXPECT_GT(server_.Stats().connections_accepted, before.connections_accepted);
  }
}
