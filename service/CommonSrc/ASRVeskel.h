// The client-library engine (device types 3 and 4): recognises through the Qalvo_ API of
// libQalvo_SDK.so, one freetalk session per adapter, chunks of 8192 bytes.
//
// Every freetalk result becomes result lines of the form
//   {"begin_time":B,"end_time":-1,"sentence_id":N,"status_code":S,"text":"T"}
// in code page 936: each sentence is handed out as partial (status 1) every time a result
// brings it, and once more as final (status 0), under the same id, when a result brings a
// sentence with another start time, when the stream ends or when the adapter closes. The
// sentence being built (its start time, text and id) belongs to the adapter, so devices and
// channels recognised at once never complete each other's sentences.
//
// The API is initialised by the first adapter of the process that is constructed and ended
// when the last counted one goes away; an adapter whose Qalvo_Init failed is not counted,
// and the next one constructed tries again.
//
// Result texts go to the callback after the adapter's lock is released, so a callback may
// close the adapter (the service does when the front end has gone).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "service/CommonSrc/ASRXX.h"

struct Qalvo_RecogResult;

namespace ASR {

class ASRVeskel : public ASRXX {
 public:
  // hostPort: "a.b.c.d:port" of the recogniser; null for the default server address.
  explicit ASRVeskel(const char *hostPort);
  ~ASRVeskel() override;

  // Starts the freetalk session. hostPort is not used (the constructor had it).
  int Open(int64_t deviceHandle, int channelCode, const char *hostPort,
           ASRResultCallback callback) override;
  // One chunk, or the end of the stream when data is null. When outBuf is given, every
  // partial line (end of stream: every text) is appended to it with its NUL and one more
  // zero byte, and *outLen gets their byte count; outBuf must be large enough.
  int Recognize(void *data, int len, void *outBuf, int *outLen) override;
  int Close() override;

  // Adapters that count the API as initialised (m_uInitCount).
  static int InitCount();
  // True when this adapter's construction initialised the API or found it initialised.
  bool Counted() const { return m_bCounted; }

 private:
  // Texts for the callback, in the order they are to be delivered.
  using Deliveries = std::vector<std::string>;

  int RecognizeChunk(void *data, int len, void *outBuf, int *outLen, Deliveries *out);
  int EndOfStream(void *outBuf, int *outLen, Deliveries *out);
  // Turns a fetched freetalk result into partial lines (and final lines of the sentences
  // it completes).
  void TakeFreetalk(const Qalvo_RecogResult &result, char *outBuf, int *written, Deliveries *out);
  // The plain texts of the result that closes a stream.
  void TakeClosingTexts(const Qalvo_RecogResult &result, char *outBuf, int *written,
                        Deliveries *out);
  // Fetches the ready result of the closing call, hands out its texts and frees it.
  void TakeClosingResult(char *outBuf, int *written, Deliveries *out);
  // The sentence being built, handed out as final; nothing when there is none.
  void FinishSentence(Deliveries *out);

  static int m_uInitCount;  // guarded by InitLock()
  static std::mutex &InitLock();

  bool m_bCounted = false;
  int m_hSession = 0;     // 0 when none
  std::mutex m_csEngine;  // Open, Recognize and Close

  // The sentence being built: start time (-1 when none), UTF-8 text, and the id of the
  // next lines (grows when a sentence is finished). Guarded by m_csEngine.
  int m_nStartTime = -1;
  std::string m_strText;
  int m_nSentenceId = 0;
};

// The sentence line in UTF-8, text JSON-escaped.
std::string SentenceLine(int beginTime, int sentenceId, int statusCode, const std::string &text);

// Converts a NUL-terminated UTF-8 text to code page 936 (characters it cannot hold become
// '?'). dst null: the bytes needed including the NUL. Otherwise 0 when dstSize is smaller
// than that, else the text and its NUL are written and their count answered. Null src: 0.
int Utf8ToAnsi(const char *src, char *dst, int dstSize);

}  // namespace ASR
