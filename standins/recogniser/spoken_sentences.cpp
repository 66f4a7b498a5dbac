/*
 * SentenceTracker::Feed reads 16-bit little-endian PCM, cuts it into frames of kFrameMs and calls
 * EndFrame for each. EndFrame groups frames whose peak reaches kLoudPeak into numbered sentences,
 * starting a new one after at least kPauseMs of quiet. A trailing odd byte, a partial frame and
 * the quiet time all carry over between calls. Feed returns each sentence that call began or
 * lengthened, once each, in its latest form.
 */
#include "spoken_sentences.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace morvik::standin {

std::vector<SpokenSentence> SentenceTracker::Feed(std::string_view pcm, int bytes_per_second) {
  std::vector<SpokenSentence> touched;
  // A rate of 1 byte per second or less falls back to 8000 samples per second.
  const int samples_per_second = bytes_per_second > 1 ? bytes_per_second / 2 : 8000;
  const int samples_per_frame = samples_per_second * kFrameMs / 1000;
  std::string data = carry_ + std::string(pcm);
  carry_.clear();
  if (data.size() % 2 != 0) {
    carry_ = data.substr(data.size() - 1);
    data.pop_back();
  }
  for (size_t i = 0; i < data.size(); i += 2) {
    const auto sample = static_cast<int16_t>(static_cast<uint8_t>(data[i]) |
                                             static_cast<uint8_t>(data[i + 1]) << 8);
    const int magnitude = std::abs(static_cast<int>(sample));
    if (magnitude > frame_peak_) frame_peak_ = magnitude;
    ++samples_;
    if (++frame_samples_ == samples_per_frame) {
      // The end time counts every sample fed so far, e.g. 24000 samples at 16000 per second end a
      // frame at 1500 ms.
      EndFrame(static_cast<int>(samples_ * 1000 / samples_per_second), &touched);
      frame_samples_ = 0;
      frame_peak_ = 0;
    }
  }
  return touched;
}

void SentenceTracker::EndFrame(int frame_end_ms, std::vector<SpokenSentence> *touched) {
  if (frame_peak_ < kLoudPeak) {
    quiet_ms_ += kFrameMs;
    return;
  }
  if (!current_ || quiet_ms_ >= kPauseMs) {
    // A new sentence starts at the start of its first loud frame.
    current_ = SpokenSentence{++sentences_, frame_end_ms - kFrameMs, frame_end_ms};
  } else {
    current_->end_ms = frame_end_ms;
  }
  quiet_ms_ = 0;
  if (!touched->empty() && touched->back().number == current_->number) {
    touched->back() = *current_;
  } else {
    touched->push_back(*current_);
  }
}

std::string SentenceText(const SpokenSentence &sentence) {
  char seconds[32];
  // The duration is shown to two decimals, e.g. 200 to 1700 ms gives "1.50".
  std::snprintf(seconds, sizeof seconds, "%.2f", (sentence.end_ms - sentence.start_ms) / 1000.0);
  return "第" + std::to_string(sentence.number) + "句 语音 " + seconds + " 秒";
}

}  // namespace morvik::standin
