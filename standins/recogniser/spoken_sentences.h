// Sentences found in the audio of a stream, for the stand-in's "sentences" answer: a
// sentence is a run of loud 20 ms frames in which no pause (quiet frames) lasts 500 ms or
// more. Each sentence is numbered from 1, starts at its first loud frame and ends after its
// last one; times are milliseconds from the start of the stream.
#ifndef MORVIK_STANDINS_RECOGNISER_SPOKEN_SENTENCES_H_
#define MORVIK_STANDINS_RECOGNISER_SPOKEN_SENTENCES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::standin {

struct SpokenSentence {
  int number = 0;    // 1, 2, ... in the stream
  int start_ms = 0;  // the first loud frame
  int end_ms = 0;    // the end of the last loud frame so far
};

class SentenceTracker {
 public:
  static constexpr int kFrameMs = 20;
  static constexpr int kPauseMs = 500;
  static constexpr int kLoudPeak = 1000;  // a frame is loud when a sample reaches this

  // Takes the next bytes of 16-bit little-endian mono audio at `bytes_per_second`. The
  // sentences that this audio made or extended, in order.
  std::vector<SpokenSentence> Feed(std::string_view pcm, int bytes_per_second);
  // The latest sentence, if any.
  const std::optional<SpokenSentence> &Last() const { return current_; }

 private:
  void EndFrame(int frame_ms, std::vector<SpokenSentence> *touched);

  long long samples_ = 0;  // samples taken so far
  int frame_samples_ = 0;  // samples in the frame being read
  int frame_peak_ = 0;     // its largest magnitude
  int quiet_ms_ = 0;       // quiet time since the last loud frame
  int sentences_ = 0;
  std::optional<SpokenSentence> current_;
  std::string carry_;  // an odd byte waiting for its partner
};

// The text the stand-in "hears" for a sentence: "第<n>句 语音 <seconds, two decimals> 秒".
std::string SentenceText(const SpokenSentence &sentence);

}  // namespace morvik::standin

#endif  // MORVIK_STANDINS_RECOGNISER_SPOKEN_SENTENCES_H_
