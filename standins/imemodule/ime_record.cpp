/*
 * Reads and writes the caller's record in place as little-endian bytes: 32-bit integers are built
 * byte by byte, so alignment never matters, and text slots of 256 UTF-16 units are converted to
 * and from UTF-8.
 */
#include "standins/imemodule/ime_record.h"

#include "platform/text/utf16_codec.h"

#include <algorithm>
#include <cstring>

namespace morvik6ime {

int32_t RecordView::Int(std::size_t offset) const {
  uint32_t v = 0;
  // The value is built from the highest byte (offset+3) down to the lowest, so the bytes 01 00 00
  // 00 read as 1.
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[offset + static_cast<std::size_t>(i)];
  return static_cast<int32_t>(v);
}

void RecordView::SetInt(std::size_t offset, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<unsigned char>(v >> (8 * i));
}

std::string RecordView::Text(std::size_t offset) const {
  std::u16string units;
  for (std::size_t i = 0; i < kSlotUnits; ++i) {
    const unsigned char *p = bytes_ + offset + 2 * i;
    const char16_t unit = static_cast<char16_t>(p[0] | (p[1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return platform::Utf16ToUtf8(units);
}

void RecordView::SetText(std::size_t offset, std::string_view utf8) {
  std::memset(bytes_ + offset, 0, 2 * kSlotUnits);
  const std::u16string units = platform::Utf8ToUtf16(utf8);
  // Text longer than 256 units is cut, which leaves no NUL in the slot; Text then stops at the
  // slot's end.
  const std::size_t n = std::min(units.size(), kSlotUnits);
  for (std::size_t i = 0; i < n; ++i) {
    bytes_[offset + 2 * i] = static_cast<unsigned char>(units[i] & 0xFF);
    bytes_[offset + 2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
  }
}

}  // namespace morvik6ime
