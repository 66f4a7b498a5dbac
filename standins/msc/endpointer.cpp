/*
 * Splits 16-bit little-endian PCM bytes into 160-sample frames, carrying a split sample's low byte
 * over to the next Feed. Frame classifies each full frame by energy, records the first and last
 * voiced frames and sets ended_.
 */
#include "standins/msc/endpointer.h"

#include "standins/msc/msc_api.h"

namespace morvik::standin::msc {

// Comparing the frame's sum of squares with level² × 160 avoids division: level 500 gives
// 40,000,000. The end silence rounds up to whole frames: 600 ms is 60 frames and 605 ms is 61.
Endpointer::Endpointer(EndpointConfig config)
    : config_(config),
      level_squared_sum_(int64_t{config.speech_level} * config.speech_level * kFrameSamples),
      end_silence_frames_((config.end_silence_ms + kFrameMs - 1) / kFrameMs) {}

void Endpointer::Feed(const unsigned char *data, size_t length) {
  size_t i = 0;
  while (i < length && !ended_) {
    if (odd_byte_ < 0) {
      if (i + 1 == length) {
        odd_byte_ = data[i];
        return;
      }
      frame_[frame_fill_++] = static_cast<int16_t>(data[i] | (data[i + 1] << 8));
      i += 2;
    } else {
      frame_[frame_fill_++] = static_cast<int16_t>(odd_byte_ | (data[i] << 8));
      odd_byte_ = -1;
      i += 1;
    }
    if (frame_fill_ == kFrameSamples) {
      Frame(frame_);
      frame_fill_ = 0;
    }
  }
}

void Endpointer::Finish() {
  ended_ = true;
  frame_fill_ = 0;
  odd_byte_ = -1;
}

void Endpointer::Frame(const int16_t *samples) {
  int64_t sum = 0;
  int peak = 0;
  for (int i = 0; i < kFrameSamples; ++i) {
    int s = samples[i];
    sum += int64_t{s} * s;
    int magnitude = s < 0 ? -s : s;
    if (magnitude > peak) peak = magnitude;
  }
  if (sum >= level_squared_sum_) {
    if (first_voiced_ < 0) first_voiced_ = frames_;
    last_voiced_ = frames_;
    ++speech_frames_;
    if (peak > peak_) peak_ = peak;
  } else if (first_voiced_ >= 0 && frames_ - last_voiced_ >= end_silence_frames_) {
    ended_ = true;
  }
  ++frames_;
}

int Endpointer::status() const {
  if (speech_frames_ == 0) return MSC_ENDPOINT_WAITING;
  return ended_ ? MSC_ENDPOINT_FINISHED : MSC_ENDPOINT_IN_SPEECH;
}

int Endpointer::speech_ms() const {
  if (first_voiced_ < 0) return 0;
  return static_cast<int>((last_voiced_ - first_voiced_ + 1) * kFrameMs);
}

}  // namespace morvik::standin::msc
