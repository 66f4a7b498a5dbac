// One recognition session: one utterance, from the WAVE header through end-point detection
// to the result pieces. The caller holds mutex() around every call.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "standins/msc/endpointer.h"
#include "standins/msc/settings.h"

namespace morvik::standin::msc {

class Session {
 public:
  static constexpr size_t kHeaderBytes = 44;
  // Fetches in a row that find nothing while the session still waits for audio; the next
  // one fails, so a caller that stopped writing does not poll for ever.
  static constexpr int kMaxEmptyFetches = 10;

  // `next_number` numbers the utterances as they end.
  Session(const Settings &settings, std::function<int()> next_number);

  std::mutex &mutex() { return mutex_; }
  bool ended() const { return ended_; }
  void End() { ended_ = true; }

  // The kind a test switch may name: "header", "more" or "last"; "stream" or "final".
  std::string_view WriteKind(int audio_status) const;
  std::string_view FetchKind() const;

  // MSC_OK with both statuses set, or an error code with nothing changed (except that a
  // refused header refuses every later write).
  int Write(const unsigned char *data, size_t length, int audio_status, int *endpoint_status,
            int *recognition_status);
  // The next piece (valid until the next Fetch) or null; *error is MSC_OK or an error code.
  const char *Fetch(int *recognition_status, int *error);

 private:
  bool Complete() const { return last_received_ || result_made_; }
  int RecognitionStatus() const;

  std::mutex mutex_;
  Settings settings_;
  std::function<int()> next_number_;
  bool ended_ = false;
  unsigned char header_[kHeaderBytes];
  size_t header_fill_ = 0;
  bool header_refused_ = false;
  Endpointer endpointer_;
  bool last_received_ = false;
  bool result_made_ = false;
  std::deque<std::string> pending_;
  std::string current_;
  int empty_fetches_ = 0;
};

}  // namespace morvik::standin::msc
