/*
 * Drives one session's audio. The first 44 bytes written, however they are spread over writes, are
 * collected and checked as the WAVE header, and the rest goes to the endpointer. The first time
 * the endpointer reports an ended utterance, the result text is made once, numbered by the
 * callback, and queued in pieces. Fetch hands the pieces out one at a time. Once the queue is
 * empty, the session reports complete if the last write came or a result was made; otherwise it
 * counts empty fetches until it gives up. Write and Fetch share the queue, the flags and the
 * empty-fetch counter.
 */
#include "standins/msc/session.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "standins/msc/msc_api.h"
#include "standins/msc/result_text.h"

namespace morvik::standin::msc {
namespace {

// Little-endian reads of the header's fields.
uint32_t U16(const unsigned char *p) {
  return p[0] | (p[1] << 8);
}

uint32_t U32(const unsigned char *p) {
  return U16(p) | (U16(p + 2) << 16);
}

// 16 kHz 16-bit mono PCM; the two size fields are not looked at (a stream has no end yet).
bool IsWaveHeader(const unsigned char *h) {
  return memcmp(h, "RIFF", 4) == 0 && memcmp(h + 8, "WAVE", 4) == 0 &&
         memcmp(h + 12, "fmt ", 4) == 0 && U32(h + 16) == 16 && U16(h + 20) == 1 &&
         U16(h + 22) == 1 && U32(h + 24) == 16000 && U32(h + 28) == 32000 && U16(h + 32) == 2 &&
         U16(h + 34) == 16 && memcmp(h + 36, "data", 4) == 0;
}

}  // namespace

Session::Session(const Settings &settings, std::function<int()> next_number)
    : settings_(settings), next_number_(std::move(next_number)), endpointer_(settings.endpoint) {}

// Status 4 is always "last"; otherwise a write counts as "header" only while no header byte has
// arrived yet.
std::string_view Session::WriteKind(int audio_status) const {
  if (audio_status == MSC_AUDIO_LAST) return "last";
  return header_fill_ == 0 ? "header" : "more";
}

std::string_view Session::FetchKind() const {
  return last_received_ ? "final" : "stream";
}

int Session::Write(const unsigned char *data, size_t length, int audio_status, int *endpoint_status,
                   int *recognition_status) {
  if (last_received_) return MSC_ERROR_AUDIO_AFTER_LAST;
  if (header_refused_) return MSC_ERROR_WAVE_HEADER;
  // Takes only the header bytes still missing: writes of 10 and then 40 bytes fill 10 and then 34,
  // so the second write's last 6 bytes go on as audio.
  size_t take = std::min(length, kHeaderBytes - header_fill_);
  if (take > 0) {
    memcpy(header_ + header_fill_, data, take);
    header_fill_ += take;
    data += take;
    length -= take;
    // The header is judged only once all 44 bytes are in; header_refused_ makes the refusal stick
    // for every later write.
    if (header_fill_ == kHeaderBytes && !IsWaveHeader(header_)) {
      header_refused_ = true;
      return MSC_ERROR_WAVE_HEADER;
    }
  }
  // A last write that leaves the header part-filled is refused. A session that wrote nothing at
  // all (fill 0) may still end with a last write.
  if (audio_status == MSC_AUDIO_LAST && header_fill_ > 0 && header_fill_ < kHeaderBytes) {
    header_refused_ = true;
    return MSC_ERROR_WAVE_HEADER;
  }
  endpointer_.Feed(data, length);
  if (audio_status == MSC_AUDIO_LAST) {
    endpointer_.Finish();
    last_received_ = true;
  }
  // result_made_ allows one result per session, made the first time the endpointer reports the
  // utterance ended.
  if (endpointer_.utterance_ended() && !result_made_) {
    std::string text = UtteranceText(next_number_(), endpointer_.speech_ms(), endpointer_.peak());
    for (std::string &piece : SplitIntoPieces(text, settings_.pieces)) {
      pending_.push_back(std::move(piece));
    }
    result_made_ = true;
  }
  // Any accepted write resets the count, so the limit counts only fetches in a row with no audio
  // between them.
  empty_fetches_ = 0;
  *endpoint_status = endpointer_.status();
  *recognition_status = RecognitionStatus();
  return MSC_OK;
}

const char *Session::Fetch(int *recognition_status, int *error) {
  *error = MSC_OK;
  if (!pending_.empty()) {
    // current_ owns the piece, so the returned pointer stays valid until the next Fetch overwrites
    // it.
    current_ = std::move(pending_.front());
    pending_.pop_front();
    *recognition_status = RecognitionStatus();
    return current_.c_str();
  }
  // Once the last write came or a result was made, an empty queue answers complete rather than
  // none.
  if (Complete()) {
    *recognition_status = MSC_RESULT_COMPLETE;
    return nullptr;
  }
  // The 11th empty fetch in a row fails with the timeout code and leaves *recognition_status
  // untouched.
  if (++empty_fetches_ > kMaxEmptyFetches) {
    *error = MSC_ERROR_RESULT_TIMEOUT;
    return nullptr;
  }
  *recognition_status = MSC_RESULT_NONE;
  return nullptr;
}

int Session::RecognitionStatus() const {
  if (!pending_.empty()) return MSC_RESULT_READY;
  return Complete() ? MSC_RESULT_COMPLETE : MSC_RESULT_NONE;
}

}  // namespace morvik::standin::msc
