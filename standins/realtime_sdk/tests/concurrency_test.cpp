// Twenty streams at once, each on its own caller thread, against one stand-in server; the
// callbacks are replaced while results arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text_codec.h"
#include "stream_fixture.h"

namespace morvik::realtime_sdk::test {
namespace {

using namespace std::chrono_literals;

// Each caller thread runs a whole stream and swaps the result callback halfway through the audio.
// Lines may land in either callback, but together they must number six, with none lost or
// repeated.
TEST_F(StreamTest, TwentyStreamsAtOnce) {
  constexpr int kStreams = 20;
  auto server = StartServer();
  std::string audio = Tone(1000) + Silence(600);
  std::vector<Results> first(kStreams), second(kStreams);
  std::atomic<int> started{0}, closed{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kStreams; ++i) {
    callers.emplace_back([&, i] {
      Nls nls(server->RealtimeUrl(), 15);
      Configure(nls);
      if (!nls.startNls()) return;
      ++started;
      nls.resultCallback = first[i].Callback();
      // Rounds half the audio down to a multiple of 4096 bytes: 50000 bytes would give 25000,
      // rounded down to 24576.
      size_t half = audio.size() / 2 / 4096 * 4096;
      SendAll(nls, audio.substr(0, half));
      nls.resultCallback = second[i].Callback();
      SendAll(nls, audio.substr(half));
      if (nls.closeNls()) ++closed;
    });
  }
  for (std::thread &t : callers) t.join();
  EXPECT_EQ(started, kStreams);
  EXPECT_EQ(closed, kStreams);

  const std::string final_line =
      R"({"begin_time":0,"end_time":1000,"sentence_id":0,"status_code":0,"text":"今天天气很好"})";
  for (int i = 0; i < kStreams; ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    std::vector<std::string> lines = first[i].Lines();
    std::vector<std::string> more = second[i].Lines();
    lines.insert(lines.end(), more.begin(), more.end());
    ASSERT_EQ(lines.size(), 6u);  // five partial results and the final one, each once
    // The last line arrives in CP936 and is converted to UTF-8 before it is compared.
    EXPECT_EQ(platform::Cp936ToUtf8(lines.back()), final_line);
  }
  int ends = 0;
  // The server's record must hold one ws_end per stream, each ended as completed, with every audio
  // byte counted.
  for (const JsonValue &entry : server->Record()) {
    const std::string *event = entry.FindString("event");
    if (event && *event == "ws_end") {
      ++ends;
      EXPECT_EQ(*entry.FindString("end"), "completed");
      EXPECT_EQ(entry.FindInteger("audio_bytes"), static_cast<int64_t>(audio.size()));
    }
  }
  EXPECT_EQ(ends, kStreams);
}

}  // namespace
}  // namespace morvik::realtime_sdk::test
