// Sessions on several threads at once, as two channels of a stereo device (or several
// devices) use the library: each session hears only its own audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "msc_client.h"

namespace morvik::standin::msc::test {
namespace {

TEST(MscThreadsTest, ParallelSessionsEachRecogniseTheirOwnAudio) {
  ClearSwitches();
  MscLibrary msc;
  constexpr int kThreads = 4;
  // Every thread logs in itself, as every engine of the service does.
  for (int t = 0; t < kThreads; ++t) ASSERT_EQ(msc.login(nullptr, nullptr, kLogin), MSC_OK);

  std::vector<ServiceRun> runs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&msc, &runs, t] {
      // Thread t: three utterances of (t + 5) tenths of a second at amplitude 1000 * (t + 1).
      int ms = 100 * (t + 5), amplitude = 1000 * (t + 1);
      std::string pcm =
          Pcm({{ms, amplitude}, {800, 0}, {ms, amplitude}, {800, 0}, {ms, amplitude}, {800, 0}});
      // Unlike chunk sizes interleave the calls; each is whole samples, so a session that
      // begins after an end point begins on a sample.
      runs[t] = RunLikeService(msc, pcm, 1000 + 18 * t);
    });
  }
  for (std::thread &th : threads) th.join();

  std::set<int> numbers;
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(runs[t].ok) << runs[t].failure;
    ASSERT_EQ(runs[t].texts.size(), 3u);
    for (const std::string &gbk : runs[t].texts) {
      std::string text = FromCp936(gbk);
      // "第N句：..." with this thread's length and loudness.
      size_t colon = text.find("：");
      ASSERT_NE(colon, std::string::npos) << text;
      EXPECT_EQ(text.substr(colon), "：时长0." + std::to_string(t + 5) + "秒，峰值" +
                                        std::to_string(1000 * (t + 1)) + "。");
      numbers.insert(std::stoi(text.substr(std::string("第").size())));
    }
  }
  // Twelve utterances, numbered 1 to 12 in the order they ended.
  EXPECT_EQ(numbers.size(), 12u);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 12);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(msc.logout(), MSC_OK);
  EXPECT_EQ(msc.logout(), MSC_ERROR_NOT_LOGGED_IN);
}

}  // namespace
}  // namespace morvik::standin::msc::test
