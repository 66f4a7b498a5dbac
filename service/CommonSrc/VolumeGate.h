// The volume gate of the recognition worker: a chunk whose peak stays under the device's
// minimum volume is silenced before it is recognised and recorded, so background noise
// neither reaches the engine nor fills the recording.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ASR {

struct GateResult {
  int peak = 0;           // the largest magnitude seen before the walk stopped
  bool silenced = false;  // the chunk was zeroed
  bool tooQuiet = false;  // silenced, but loud enough to be someone speaking too softly
};

// Walks the samples keeping the peak magnitude and stops at the first sample of at least
// `min_volume`. A peak under the minimum zeroes the samples; when it is above half the
// minimum the speaker is told to speak up. A minimum of 0 never silences.
GateResult ApplyVolumeGate(int16_t *samples, size_t count, int min_volume);

}  // namespace ASR
