// The frame decoder and the pointer ring on their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "buffer.h"
#include "message_decoder.h"
#include "notify_queue.h"

namespace {

using network::Buffer;
using network::DefaultMessageDecoder;
using network::kMaxFrameLength;
using network::PointerRing;

// Builds a 4-byte big-endian length prefix from the low 32 bits of len. For example, Header(5) is
// 00 00 00 05. Taking uint64_t lets kMaxFrameLength + 1 be passed without overflow.
std::string Header(uint64_t len) {
  std::string h(4, '\0');
  for (int i = 0; i < 4; ++i) h[i] = static_cast<char>((len >> (24 - 8 * i)) & 0xFF);
  return h;
}

struct DecodeCase {
  const char *name;
  std::string input;
  int result;
  std::string body;   // when result is 0
  size_t left_after;  // bytes still buffered afterwards
};

// Per this table, Decode returns 1 when more bytes are needed and leaves them buffered. It returns
// 0 with one frame taken, and only that frame's bytes are consumed, as in "frame then more" where
// 4 bytes stay. It returns -1 when the length exceeds kMaxFrameLength, and the header stays
// buffered. A length equal to the limit is accepted and waits for its body.
TEST(FrameDecoder, CasesTable) {
  const std::vector<DecodeCase> cases = {
      {"empty", "", 1, "", 0},
      {"three header bytes", Header(5).substr(0, 3), 1, "", 3},
      {"header only", Header(5), 1, "", 4},
      {"body one short", Header(5) + "abcd", 1, "", 8},
      {"exact frame", Header(5) + "abcde", 0, "abcde", 0},
      {"zero length", Header(0), 0, "", 0},
      {"frame then more", Header(2) + "hi" + Header(1), 0, "hi", 4},
      {"binary body", Header(3) + std::string("\0\xff\n", 3), 0, std::string("\0\xff\n", 3), 0},
      {"length at the limit waits", Header(kMaxFrameLength) + "x", 1, "", 5},
      {"length above the limit", Header(kMaxFrameLength + 1), -1, "", 4},
      {"largest 32-bit length", Header(0xFFFFFFFFu) + "xyz", -1, "", 7},
  };
  // Each case gets a fresh buffer and decoder, so no partial state carries over between cases.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Buffer in;
    in.Append(c.input.data(), static_cast<int>(c.input.size()));
    DefaultMessageDecoder d;
    EXPECT_EQ(d.Decode(&in), c.result);
    // FrameData and FrameLength are read only after a result of 0.
    if (c.result == 0) {
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(d.FrameData()), d.FrameLength()),
                c.body);
    }
    EXPECT_EQ(in.Length(), c.left_after);
  }
}

// Twenty frames of lengths 0, 7, …, 133 arrive in one buffer. Each is decoded and released before
// the next Decode.
TEST(FrameDecoder, TakesOneFrameAtATimeInOrder) {
  Buffer in;
  std::string wire;
  for (int i = 0; i < 20; ++i) {
    std::string body(static_cast<size_t>(i * 7), static_cast<char>('a' + i));
    wire += Header(body.size()) + body;
  }
  in.Append(wire.data(), static_cast<int>(wire.size()));
  DefaultMessageDecoder d;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(d.Decode(&in), 0) << i;
    EXPECT_EQ(d.FrameLength(), static_cast<size_t>(i * 7));
    // Frame 0 has an empty body, so it has no first byte to check.
    if (i > 0) {
      EXPECT_EQ(d.FrameData()[0], 'a' + i);
    }
    d.ReleaseFrame();
  }
  EXPECT_EQ(d.Decode(&in), 1);
  EXPECT_EQ(in.Length(), 0u);
}

TEST(PointerRing, BoundedRingRefusesWhenFull) {
  // Three pushes fill the ring even though the storage holds four.
  PointerRing ring(3);  // capacity rounds up to 4, the bound stays 3
  int items[4];
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ring.Push(&items[i]), 0);
  EXPECT_EQ(ring.Push(&items[3]), -1);
  EXPECT_EQ(ring.count(), 3u);
  EXPECT_EQ(ring.Pop(), &items[0]);
  // One Pop frees a slot, so the refused push now succeeds.
  EXPECT_EQ(ring.Push(&items[3]), 0);
}

TEST(PointerRing, UnboundedRingGrowsAcrossTheWrapKeepingOrder) {
  // A bound of 0 means unbounded, starting at 1024 slots.
  PointerRing ring(0);
  EXPECT_EQ(ring.capacity(), 1024u);
  std::vector<int> items(3000);
  size_t next_in = 0, next_out = 0;
  // Move the read index into the middle so that growing has to unwrap the ring.
  for (; next_in < 1000; ++next_in) ASSERT_EQ(ring.Push(&items[next_in]), 0);
  for (; next_out < 600; ++next_out) ASSERT_EQ(ring.Pop(), &items[next_out]);
  // With items 600 to 1623 live, 1024 slots are full and the ring grows to 2048. At 2048 live
  // items it grows again to 4096, which holds the final 2400.
  for (; next_in < 3000; ++next_in) ASSERT_EQ(ring.Push(&items[next_in]), 0);
  EXPECT_EQ(ring.capacity(), 4096u);
  // FIFO order survives both reallocations across the wrap point.
  for (; next_out < 3000; ++next_out) ASSERT_EQ(ring.Pop(), &items[next_out]) << next_out;
  // An empty ring pops nullptr.
  EXPECT_EQ(ring.Pop(), nullptr);
}

}  // namespace
