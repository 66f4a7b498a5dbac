/*
 * Zeroes a chunk whose loudest sample stays under min_volume, and reports its peak and whether it
 * was merely too quiet.
 */
#include "service/CommonSrc/VolumeGate.h"

#include <algorithm>
#include <cstdlib>

namespace ASR {

GateResult ApplyVolumeGate(int16_t *samples, size_t count, int min_volume) {
  GateResult result;
  for (size_t i = 0; i < count; ++i) {
    const int magnitude = std::abs(static_cast<int>(samples[i]));
    result.peak = std::max(result.peak, magnitude);
    // With min 1000, samples 200 then 1500 stop at 1500, unsilenced.
    if (magnitude >= min_volume) break;
  }
  if (result.peak < min_volume) {
    std::fill(samples, samples + count, int16_t{0});
    result.silenced = true;
    result.tooQuiet = result.peak > min_volume / 2;
  }
  return result;
}

}  // namespace ASR
