// Conversions running on several threads at once: iconv handles keep shift state between
// calls, so a handle shared across threads would mix up their texts.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/text/text_codec.h"

namespace {

TEST(TextCodecThreads, ConcurrentConversionsKeepTheirOwnTexts) {
  struct Text {
    std::string utf8;
    std::string gbk;
  };
  // 汉字 and 一 repeated to different lengths, with an unmappable character in one of them.
  // Filled one by one: g++ 12 sees a false out-of-bounds copy in a braced list of these.
  std::vector<Text> texts;
  const std::string run(300, 'a');
  texts.push_back(Text{"\xE6\xB1\x89\xE5\xAD\x97", "\xBA\xBA\xD7\xD6"});
  texts.push_back(Text{run + "\xE4\xB8\x80", run + "\xD2\xBB"});
  texts.push_back(Text{"x\xF0\x9F\x98\x80y\xE4\xB8\x80", "x?y\xD2\xBB"});
  constexpr int kThreads = 6;
  constexpr int kRounds = 2000;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const Text &text = texts[static_cast<size_t>(t + i) % texts.size()];
        if (platform::Utf8ToCp936(text.utf8) != text.gbk) ++failures[static_cast<size_t>(t)];
        std::string back = platform::Cp936ToUtf8(text.gbk);
        // The unmappable character came back as '?'.
        std::string expected = text.utf8;
        if (size_t at = expected.find("\xF0\x9F\x98\x80"); at != std::string::npos) {
          expected.replace(at, 4, "?");
        }
        if (back != expected) ++failures[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread &t : threads) t.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
