// The audio ring of an engine: the capture thread writes into it, the recognition worker
// reads fixed-size chunks from it at its own position. The writer never waits for the
// reader; a reader that falls a whole ring behind finds its bytes overwritten and must
// skip ahead (Overrun).
//
// Positions and the total are byte counts since the ring was (re)started, 64 bits wide, so
// they never wrap (32 bits would wrap after about 37 hours of 16 kHz audio, which sends the
// ring offset back and stalls the reader).
//
// Not thread-safe: the engine guards it with its ring lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ASR {

class AudioRing {
 public:
  static constexpr uint32_t kRingBytes = 960000;  // 30 s of one 16 kHz channel
  static constexpr uint32_t kMaxPush = 96000;     // 3 s

  // Allocates the ring and starts counting at `start_total` (0 for an engine; other values
  // let a test start near a counter boundary). Any old content is dropped.
  void Reset(uint64_t start_total = 0);
  // Frees the memory; Size() becomes 0 and every Push is refused.
  void Free();

  uint32_t Size() const { return static_cast<uint32_t>(m_pRing.size()); }
  uint64_t Total() const { return m_uTotal; }

  // Copies len bytes in at the writer's position, wrapping at the end. False (nothing
  // written) when the ring is not allocated, data is null, or len is 0 or above kMaxPush.
  bool Push(const void *data, uint32_t len);

  // True when the writer has written a whole ring since `pos`: the bytes there are lost.
  bool Overrun(uint64_t pos) const { return m_uTotal >= pos + Size(); }
  // True when `len` bytes from `pos` have been written.
  bool Holds(uint64_t pos, uint32_t len) const { return m_uTotal >= pos + len; }
  // Copies len bytes from `pos` (wrapping); the caller has checked Holds and !Overrun.
  void CopyOut(uint64_t pos, void *dst, uint32_t len) const;

 private:
  std::vector<uint8_t> m_pRing;
  uint64_t m_uTotal = 0;
};

}  // namespace ASR
