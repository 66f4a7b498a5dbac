#include "service/CommonSrc/AudioRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ASR {
namespace {

// Bytes that differ from push to push and along each push.
std::string Pattern(uint32_t len, int seed) {
  std::string out(len, '\0');
  for (uint32_t i = 0; i < len; ++i) out[i] = static_cast<char>((i * 31 + seed * 7) % 251);
  return out;
}

std::string Read(const AudioRing &ring, uint64_t pos, uint32_t len) {
  std::string out(len, '\0');
  ring.CopyOut(pos, out.data(), len);
  return out;
}

TEST(AudioRingTest, PushesAndChunksWrapAtTheEndOfTheRing) {
  AudioRing ring;
  ring.Reset();
  std::string written;
  // 950,000 bytes, then one push that runs over the end of the 960,000-byte ring.
  for (int i = 0; i < 10; ++i) {
    written += Pattern(95000, i);
    ASSERT_TRUE(ring.Push(written.data() + written.size() - 95000, 95000));
  }
  const std::string across = Pattern(20000, 99);
  ASSERT_TRUE(ring.Push(across.data(), 20000));
  written += across;
  EXPECT_EQ(ring.Total(), 970000u);

  // A reader 12,000 bytes behind the end reads across the wrap point.
  EXPECT_FALSE(ring.Overrun(958000));
  EXPECT_TRUE(ring.Holds(958000, 12000));
  EXPECT_FALSE(ring.Holds(958000, 12001));
  EXPECT_TRUE(Read(ring, 958000, 12000) == written.substr(958000, 12000));
  // The first 10,000 bytes have been overwritten: a reader still there has lost them.
  EXPECT_TRUE(ring.Overrun(10000));
  EXPECT_FALSE(ring.Overrun(10001));
}

TEST(AudioRingTest, CountsGoOnPastFourGigabytes) {
  // A ring that has taken 37 hours of audio: 2^32 bytes lie a few pushes ahead.
  const uint64_t start = (uint64_t{1} << 32) - 20000;
  AudioRing ring;
  ring.Reset(start);
  uint64_t reader = start;
  std::string pushed, read;
  for (int i = 0; i < 10; ++i) {
    const std::string data = Pattern(8000, i);
    ASSERT_TRUE(ring.Push(data.data(), 8000));
    pushed += data;
    while (ring.Holds(reader, 4096)) {
      ASSERT_FALSE(ring.Overrun(reader)) << "at " << reader;
      read += Read(ring, reader, 4096);
      reader += 4096;
    }
  }
  EXPECT_EQ(ring.Total(), start + 80000);
  EXPECT_EQ(read.size(), 19u * 4096);
  EXPECT_TRUE(read == pushed.substr(0, read.size())) << "the chunks differ from the pushes";
}

TEST(AudioRingTest, RefusesWhatItCannotHold) {
  AudioRing ring;
  const std::string data(AudioRing::kMaxPush + 1, 'x');
  EXPECT_FALSE(ring.Push(data.data(), 100));  // not allocated
  ring.Reset();
  EXPECT_FALSE(ring.Push(nullptr, 100));
  EXPECT_FALSE(ring.Push(data.data(), 0));
  EXPECT_FALSE(ring.Push(data.data(), AudioRing::kMaxPush + 1));
  EXPECT_TRUE(ring.Push(data.data(), AudioRing::kMaxPush));
  ring.Free();
  EXPECT_EQ(ring.Size(), 0u);
  EXPECT_FALSE(ring.Push(data.data(), 100));
}

}  // namespace
}  // namespace ASR
