#include "service/CommonSrc/VolumeGate.h"

#include <gtest/gtest.h>

#include <vector>

namespace ASR {
namespace {

// A 4096-sample chunk of background noise between -noise and +noise, with one sample of
// `peak` in the middle.
std::vector<int16_t> ChunkWithPeak(int16_t peak, int noise) {
  std::vector<int16_t> chunk(4096);
  for (size_t i = 0; i < chunk.size(); ++i) {
    chunk[i] = static_cast<int16_t>(static_cast<int>(i % (2 * noise + 1)) - noise);
  }
  chunk[2000] = peak;
  return chunk;
}

TEST(VolumeGateTest, QuietChunksAreSilencedAndSoftSpeechIsReported) {
  struct Case {
    int16_t peak;
    int noise;
    int min;
    bool silenced, tooQuiet;
  };
  const Case cases[] = {
      {40, 3, 50, true, true},     // above half the minimum: someone speaking too softly
      {-40, 3, 50, true, true},    // magnitudes, not signed values
      {26, 3, 50, true, true},     //
      {25, 3, 50, true, false},    // half the minimum: background, silenced quietly
      {50, 3, 50, false, false},   // the minimum itself passes
      {-50, 3, 50, false, false},  //
      {3, 3, 0, false, false},     // no minimum: nothing is ever silenced
      {0, 0, 0, false, false},     // not even a silent chunk
      {0, 0, 1, true, false},      // silence under the smallest minimum
      {-32768, 3, 32767, false, false},
  };
  for (const Case &c : cases) {
    std::vector<int16_t> chunk = ChunkWithPeak(c.peak, c.noise);
    const std::vector<int16_t> before = chunk;
    const GateResult gate = ApplyVolumeGate(chunk.data(), chunk.size(), c.min);
    SCOPED_TRACE(testing::Message() << "peak " << c.peak << ", min " << c.min);
    EXPECT_EQ(gate.silenced, c.silenced);
    EXPECT_EQ(gate.tooQuiet, c.tooQuiet);
    if (c.silenced) {
      EXPECT_EQ(gate.peak, std::abs(static_cast<int>(c.peak)));
      EXPECT_EQ(chunk, std::vector<int16_t>(chunk.size(), 0));
    } else {
      EXPECT_EQ(chunk, before);
    }
  }
}

}  // namespace
}  // namespace ASR
