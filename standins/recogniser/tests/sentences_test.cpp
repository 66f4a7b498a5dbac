// The stand-in's sentence finder: loud stretches split at pauses of half a second.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "spoken_sentences.h"

namespace morvik::standin {
namespace {

constexpr int kRate = 16000;  // samples per second; 32000 bytes per second

// Stretches of tone (true) or silence (false), each `ms` long, as 16-bit PCM bytes.
std::string Audio(const std::vector<std::pair<bool, int>> &stretches) {
  std::string pcm;
  long long n = 0;
  for (const auto &[loud, ms] : stretches) {
    for (int i = 0; i < kRate * ms / 1000; ++i, ++n) {
      const auto v = static_cast<int16_t>(loud ? 6000 * std::sin(n * 0.2) : (n % 7) * 10);
      pcm += static_cast<char>(v & 0xFF);
      pcm += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  return pcm;
}

struct Seen {
  int number, start, end;
  bool operator==(const Seen &) const = default;
};

// Feeds the audio in chunks of `chunk` bytes; what each chunk touched.
std::vector<std::vector<Seen>> FeedInChunks(const std::string &pcm, size_t chunk,
                                            SentenceTracker &tracker) {
  std::vector<std::vector<Seen>> out;
  for (size_t at = 0; at < pcm.size(); at += chunk) {
    std::vector<Seen> seen;
    for (const SpokenSentence &s : tracker.Feed(pcm.substr(at, chunk), 2 * kRate)) {
      seen.push_back({s.number, s.start_ms, s.end_ms});
    }
    out.push_back(seen);
  }
  return out;
}

TEST(SentenceTracker, SentencesGrowUnderOneStartAndSplitAtLongPauses) {
  // 0.3 s quiet, 0.5 s speech, 0.3 s pause (too short to split), 0.3 s speech, 0.6 s pause,
  // 0.2 s speech: two sentences, 300-1400 ms and 2000-2200 ms.
  const std::string pcm =
      Audio({{false, 300}, {true, 500}, {false, 300}, {true, 300}, {false, 600}, {true, 200}});
  SentenceTracker tracker;
  // Chunks of 0.1 s.
  const auto chunks = FeedInChunks(pcm, 3200, tracker);
  ASSERT_EQ(chunks.size(), 22u);
  const std::vector<std::vector<Seen>> expected = {{},
                                                   {},
                                                   {},  // quiet
                                                   {{1, 300, 400}},
                                                   {{1, 300, 500}},
                                                   {{1, 300, 600}},
                                                   {{1, 300, 700}},
                                                   {{1, 300, 800}},
                                                   {},
                                                   {},
                                                   {},  // short pause
                                                   {{1, 300, 1200}},
                                                   {{1, 300, 1300}},
                                                   {{1, 300, 1400}},
                                                   {},
                                                   {},
                                                   {},
                                                   {},
                                                   {},
                                                   {},  // long pause
                                                   {{2, 2000, 2100}},
                                                   {{2, 2000, 2200}}};
  EXPECT_EQ(chunks, expected);
  ASSERT_TRUE(tracker.Last());
  EXPECT_EQ(tracker.Last()->number, 2);
  EXPECT_EQ(SentenceText(*tracker.Last()), "第2句 语音 0.20 秒");
}

TEST(SentenceTracker, ChunkSizeDoesNotChangeTheSentences) {
  const std::string pcm = Audio({{true, 700}, {false, 900}, {true, 400}, {false, 100}});
  for (size_t chunk : {8192u, 4097u, 3u}) {
    SentenceTracker tracker;
    std::vector<Seen> last;
    for (const auto &seen : FeedInChunks(pcm, chunk, tracker)) {
      if (!seen.empty()) last = seen;
    }
    EXPECT_EQ(last, (std::vector<Seen>{{2, 1600, 2000}})) << chunk;
  }
  // One chunk holding both sentences names both, the first one whole.
  SentenceTracker tracker;
  const auto one = FeedInChunks(pcm, pcm.size(), tracker);
  EXPECT_EQ(one[0], (std::vector<Seen>{{1, 0, 700}, {2, 1600, 2000}}));
}

}  // namespace
}  // namespace morvik::standin
