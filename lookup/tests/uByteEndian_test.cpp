/*
 * Checks the byte-order helpers: swapping 2-byte and 4-byte units in place, and big-endian reads.
 */
#include "lookup/uByteEndian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteEndian, SwapsWholeUnitsOnly) {
  struct Case {
    bool words;
    std::size_t count;
    Bytes in, out;
  };
  // count is a byte count and only whole units are swapped; a trailing part stays put. So 5 bytes
  // swap as two words and leave the 5, and 6 bytes swap as one dword and leave 5 and 6.
  const Case cases[] = {
      {true, 0, {1, 2}, {1, 2}},
      {true, 1, {1, 2}, {1, 2}},
      {true, 4, {1, 2, 3, 4}, {2, 1, 4, 3}},
      {true, 5, {1, 2, 3, 4, 5}, {2, 1, 4, 3, 5}},
      {false, 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {false, 3, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {false, 8, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
      {false, 6, {1, 2, 3, 4, 5, 6}, {4, 3, 2, 1, 5, 6}},
  };
  for (const Case &c : cases) {
    Bytes b = c.in;
    if (c.words) {
      lookup::SwapWords(c.count, b.data());
    } else {
      lookup::SwapDWords(c.count, b.data());
    }
    EXPECT_EQ(b, c.out) << (c.words ? "words " : "dwords ") << c.count;
  }
}

TEST(ByteEndian, ReadsBigEndian) {
  const std::uint8_t b[] = {0xFE, 0xDC, 0xBA, 0x98};
  EXPECT_EQ(lookup::ReadU16BE(b), 0xFEDC);
  EXPECT_EQ(lookup::ReadU32BE(b), 0xFEDCBA98u);
}

}  // namespace
