// Byte-order helpers for the big-endian structures of font files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lookup {

// Swaps byteCount / 2 16-bit units of buffer in place; a trailing odd byte is left alone.
// Any thread; buffer must hold byteCount bytes.
void SwapWords(std::size_t byteCount, void *buffer);

// Swaps byteCount / 4 32-bit units of buffer in place; trailing bytes are left alone.
void SwapDWords(std::size_t byteCount, void *buffer);

// Reads a big-endian unsigned value from p (no alignment needed).
inline std::uint16_t ReadU16BE(const std::uint8_t *p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t ReadU32BE(const std::uint8_t *p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace lookup
