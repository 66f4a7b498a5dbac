// Energy-based end-point detection over 16 kHz 16-bit mono PCM: the audio is cut into 10 ms
// frames; a frame whose mean square reaches the speech level squared is voiced. Speech begins
// with the first voiced frame and ends once a run of unvoiced frames lasts the end silence.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvik::standin::msc {

struct EndpointConfig {
  int speech_level = 500;    // RMS a frame needs to count as speech
  int end_silence_ms = 600;  // silence after speech that ends the utterance
};

class Endpointer {
 public:
  static constexpr int kSampleRate = 16000;
  static constexpr int kFrameMs = 10;
  static constexpr int kFrameSamples = kSampleRate / 1000 * kFrameMs;

  explicit Endpointer(EndpointConfig config);

  // Takes PCM bytes of any length (a sample may be split across calls). Ignored once the
  // utterance has ended.
  void Feed(const unsigned char *data, size_t length);
  // The audio is over: an incomplete last frame is dropped and speech in progress ends here.
  void Finish();

  // MSC_ENDPOINT_WAITING, _IN_SPEECH or _FINISHED.
  int status() const;
  // True once speech has begun and ended (by silence or by Finish).
  bool utterance_ended() const { return ended_ && speech_frames_ > 0; }
  // From the start of the first voiced frame to the end of the last one.
  int speech_ms() const;
  // Largest absolute sample value of the voiced frames.
  int peak() const { return peak_; }

 private:
  void Frame(const int16_t *samples);

  EndpointConfig config_;
  int64_t level_squared_sum_;  // per frame: speech_level^2 * kFrameSamples
  int end_silence_frames_;
  int16_t frame_[kFrameSamples];
  int frame_fill_ = 0;
  int odd_byte_ = -1;  // low byte of a sample whose high byte has not come yet
  bool ended_ = false;
  int64_t frames_ = 0;
  int64_t first_voiced_ = -1;
  int64_t last_voiced_ = -1;
  int64_t speech_frames_ = 0;
  int peak_ = 0;
};

}  // namespace morvik::standin::msc
