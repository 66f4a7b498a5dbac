/*
 * Stores the ring as a byte vector whose write offset is the running total modulo its size. Push
 * and CopyOut each split a transfer into at most two memcpy calls: one up to the end of the
 * vector, one from its start.
 */
#include "service/CommonSrc/AudioRing.h"

#include <algorithm>
#include <cstring>

namespace ASR {

void AudioRing::Reset(uint64_t start_total) {
  std::vector<uint8_t>(kRingBytes, 0).swap(m_pRing);
  m_uTotal = start_total;
}

void AudioRing::Free() {
  std::vector<uint8_t>().swap(m_pRing);
  m_uTotal = 0;
}

bool AudioRing::Push(const void *data, uint32_t len) {
  if (m_pRing.empty() || data == nullptr || len == 0 || len > kMaxPush) return false;
  const auto *src = static_cast<const uint8_t *>(data);
  size_t at = static_cast<size_t>(m_uTotal % m_pRing.size());
  const size_t first = std::min<size_t>(len, m_pRing.size() - at);
  std::memcpy(m_pRing.data() + at, src, first);
  // When the copy fits before the end, len - first is 0 and this copies nothing. For example, with
  // size 960000, at 959000 and len 3200, 1000 bytes go to the end and 2200 go to the start.
  std::memcpy(m_pRing.data(), src + first, len - first);
  m_uTotal += len;
  return true;
}

void AudioRing::CopyOut(uint64_t pos, void *dst, uint32_t len) const {
  auto *out = static_cast<uint8_t *>(dst);
  size_t at = static_cast<size_t>(pos % m_pRing.size());
  const size_t first = std::min<size_t>(len, m_pRing.size() - at);
  std::memcpy(out, m_pRing.data() + at, first);
  std::memcpy(out + first, m_pRing.data(), len - first);
}

}  // namespace ASR
