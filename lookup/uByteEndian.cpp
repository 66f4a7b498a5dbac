/*
 * Reverses the bytes of each 16-bit or 32-bit unit of a buffer in place, and only of whole units.
 */
#include "lookup/uByteEndian.h"

#include <utility>

namespace lookup {

void SwapWords(std::size_t byteCount, void *buffer) {
  auto *p = static_cast<std::uint8_t *>(buffer);
  // A byteCount of 0 or 1 swaps nothing, and for 5 only bytes 0–1 and 2–3 swap.
  for (std::size_t i = 0; i + 1 < byteCount; i += 2) std::swap(p[i], p[i + 1]);
}

void SwapDWords(std::size_t byteCount, void *buffer) {
  auto *p = static_cast<std::uint8_t *>(buffer);
  for (std::size_t i = 0; i + 3 < byteCount; i += 4) {
    std::swap(p[i], p[i + 3]);
    std::swap(p[i + 1], p[i + 2]);
  }
}

}  // namespace lookup
