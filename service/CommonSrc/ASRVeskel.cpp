/*
 * Builds each adapter's result lines from Qalvo_ freetalk results. Construction and destruction
 * keep a process-wide count of adapters under InitLock(), so the API is set up once and ended
 * once. Open, Recognize and Close each take m_csEngine. While that lock is held, Recognize
 * collects lines into an optional caller buffer (VeskelOutBuffer) and a Deliveries list; it hands
 * the list to the callback only after the lock is released. The sentence state (m_nStartTime,
 * m_strText, m_nSentenceId) decides when TakeFreetalk's partial lines are followed by
 * FinishSentence's final line.
 */
#include "service/CommonSrc/ASRVeskel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text/text_codec.h"
#include "qalvo_errors.h"
#include "qalvo_sdk.h"
#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/DeploymentSettings.h"

namespace ASR {
namespace {

constexpr int kStatusFinal = 0;
constexpr int kStatusPartial = 1;

// The client-library server's port when the engine is made without an address.
constexpr char kDefaultClientLibraryPort[] = "12000";

// Quotes, backslashes and control characters escaped; everything else as it is.
std::string JsonEscapeUtf8(const std::string &text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

// Appends text, its NUL and one more zero byte to the buffer (when there is one and the
// three fit) and counts them.
void AppendToOut(VeskelOutBuffer *lines, const std::string &text) {
  if (lines->buffer == nullptr || lines->full) return;
  // For example, "ab" needs 4 bytes. With capacity 10 and 7 written, 4 > 3 sets full. A negative
  // capacity skips the size check. Once full is set, every later line is dropped, even a shorter
  // one.
  const size_t need = text.size() + 2;
  if (lines->capacity >= 0 && need > static_cast<size_t>(lines->capacity - lines->written)) {
    lines->full = true;
    return;
  }
  char *at = lines->buffer + lines->written;
  std::memcpy(at, text.c_str(), text.size() + 1);
  at[text.size() + 1] = '\0';
  lines->written += static_cast<int>(need);
}

}  // namespace

int ASRVeskel::m_uInitCount = 0;

std::mutex &ASRVeskel::InitLock() {
  static std::mutex lock;
  return lock;
}

int ASRVeskel::InitCount() {
  std::lock_guard<std::mutex> lock(InitLock());
  return m_uInitCount;
}

ASRVeskel::ASRVeskel(const char *hostPort) : ASRXX(kChunkBytes) {
  std::lock_guard<std::mutex> lock(InitLock());
  // Only a constructor that finds the count at 0 calls Qalvo_Init. On failure it returns before
  // counting, so this adapter stays uncounted and the next one tries again.
  if (m_uInitCount == 0) {
    std::string address;
    if (hostPort != nullptr) {
      address = hostPort;
      ConsolePrint("Qalvo_Init Ip=%s \n", hostPort);
    } else {
      address = std::string(kDefaultClientLibraryServerAddress) + ":" + kDefaultClientLibraryPort;
      ConsolePrint("Qalvo_Init default %s \n", address.c_str());
    }
    const int r = Qalvo_Init(address.c_str());
    if (r != 0) {
      ConsolePrint("Qalvo_Init failed![%d ,请查阅汀络错误代码] \n", r);
      const char *home = std::getenv("NIMBREL_HOME");
      const std::string failure = QalvoInitFailure(r, home != nullptr ? home : "", address);
      ConsolePrint("Qalvo_Init failed with code %d (%s)%s%s\n", r, QalvoErrorName(r),
                   failure.empty() ? "" : ": ", failure.c_str());
      return;
    }
  }
  // Reached both after a successful Qalvo_Init and when another adapter already initialised the
  // API.
  ++m_uInitCount;
  m_bCounted = true;
}

ASRVeskel::~ASRVeskel() {
  // Stop ends the recognition worker first (unless this runs on it), so no Recognize from the
  // worker runs alongside the Close below.
  Stop();
  // A session left open would keep Qalvo_End from unloading the back end.
  if (m_bOpened) Close();
  // An uncounted adapter must not decrement, or Qalvo_End would run while counted adapters still
  // use the API.
  if (!m_bCounted) return;
  std::lock_guard<std::mutex> lock(InitLock());
  if (--m_uInitCount == 0) Qalvo_End();
}

int ASRVeskel::Open(int64_t deviceHandle, int channelCode, const char * /*hostPort*/,
                    ASRResultCallback callback) {
  std::lock_guard<std::mutex> engine(m_csEngine);
  if (m_bOpened) {
    ConsolePrint("已经初始化.....\n");
    return -1;
  }
  // InitLock() is taken here while m_csEngine is held; elsewhere the two are never held in the
  // other order.
  const int count = InitCount();
  if (count == 0) {
    ConsolePrint("Qalvo_Init failed! ASRVeskel::m_uInitCount=%d\n", count);
    return -1;
  }
  // A failed start leaves m_hSession at 0, the value meaning "no session", and m_bOpened false.
  const int r = Qalvo_SessionStart(QALVO_SHORTNAME_FREETALK, &m_hSession);
  if (r != 0) {
    m_hSession = 0;
    ConsolePrint("Qalvo_SessionStart failed![%d]\n", r);
    return -1;
  }
  // A reopened adapter starts with no sentence and ids from 0.
  m_nStartTime = -1;
  m_strText.clear();
  m_nSentenceId = 0;
  MarkOpened(deviceHandle, channelCode, callback);
  return 1;
}

int ASRVeskel::Recognize(void *data, int len, void *outBuf, int *outLen) {
  VeskelOutBuffer lines;
  lines.buffer = static_cast<char *>(outBuf);
  Deliveries deliveries;
  // The callback runs only after RecognizeLocked has released m_csEngine, so a callback can call
  // Close without deadlocking.
  const int answer = RecognizeLocked(data, len, &lines, outLen, &deliveries);
  for (const std::string &text : deliveries) DeliverResult(text.c_str());
  return answer;
}

int ASRVeskel::Recognize(void *data, int len, void *outBuf, int outSize, int *outLen) {
  VeskelOutBuffer lines;
  // With outSize 0 or less, lines go to the callback only. Otherwise appends stop once the next
  // line would pass outSize.
  lines.buffer = outSize > 0 ? static_cast<char *>(outBuf) : nullptr;
  lines.capacity = outSize > 0 ? outSize : 0;
  Deliveries deliveries;
  const int answer = RecognizeLocked(data, len, &lines, outLen, &deliveries);
  for (const std::string &text : deliveries) DeliverResult(text.c_str());
  return answer;
}

int ASRVeskel::RecognizeLocked(void *data, int len, VeskelOutBuffer *lines, int *outLen,
                               Deliveries *out) {
  std::lock_guard<std::mutex> engine(m_csEngine);
  if (!m_bOpened) return -1;
  // A null data pointer ends the stream; len is then ignored.
  return data == nullptr ? EndOfStream(lines, outLen, out)
                         : RecognizeChunk(data, len, lines, outLen, out);
}

int ASRVeskel::RecognizeChunk(void *data, int len, VeskelOutBuffer *lines, int *outLen,
                              Deliveries *out) {
  int status = 0;
  // The fourth argument is 0 for an ordinary chunk and 1 in the closing calls.
  const int r = Qalvo_RecognizeStream(m_hSession, data, len, 0, &status);
  if (r != 0) {
    ConsolePrint("err: %d\n", r);
    if (r == QALVO_ERR_STREAM_END) {
      // The server has ended the stream. What its last answer brought is taken first: the
      // session refuses every further call while a result is held. Then the sentence in
      // progress is complete, and one closing call ends the stream on our side.
      Qalvo_RecogResult *result = nullptr;
      VeskelOutBuffer none;  // the chunk fails: its lines go to the callback only
      if ((status & QALVO_RECOG_STATUS_RESULT_READY) != 0 &&
          Qalvo_GetRecogResult(m_hSession, &result) == 0) {
        if (result->nEngineType == QALVO_ENGINE_FREETALK) TakeFreetalk(*result, &none, out);
        Qalvo_FreeRecogResult(m_hSession, &result);
      }
      FinishSentence(out);
      int closing = 0;
      if (Qalvo_RecognizeStream(m_hSession, nullptr, 0, 1, &closing) == 0 &&
          (closing & QALVO_RECOG_STATUS_RESULT_READY) != 0) {
        TakeClosingResult(&none, out);
      }
    }
    return -1;
  }
  if ((status & QALVO_RECOG_STATUS_RESULT_READY) != 0) {
    Qalvo_RecogResult *result = nullptr;
    // A failed fetch returns -1 without setting *outLen.
    if (Qalvo_GetRecogResult(m_hSession, &result) != 0) return -1;
    if (result->nEngineType == QALVO_ENGINE_FREETALK) TakeFreetalk(*result, lines, out);
    Qalvo_FreeRecogResult(m_hSession, &result);
  }
  // The count includes the two zero bytes after each line.
  if (outLen != nullptr) *outLen = lines->written;
  return 1;
}

int ASRVeskel::EndOfStream(VeskelOutBuffer *lines, int *outLen, Deliveries *out) {
  int status = 0;
  const int r = Qalvo_RecognizeStream(m_hSession, nullptr, 0, 1, &status);
  // Whatever the closing call answers, the stream is over: the sentence in progress is
  // complete.
  FinishSentence(out);
  if (r == 0 && (status & QALVO_RECOG_STATUS_RESULT_READY) != 0) {
    Qalvo_RecogResult *result = nullptr;
    // A failed fetch still answers 1: the stream is over and its sentence was already finished.
    if (Qalvo_GetRecogResult(m_hSession, &result) != 0) return 1;
    TakeClosingTexts(*result, lines, out);
    Qalvo_FreeRecogResult(m_hSession, &result);
  }
  if (outLen != nullptr) *outLen = lines->written;
  return 1;
}

void ASRVeskel::TakeFreetalk(const Qalvo_RecogResult &result, VeskelOutBuffer *lines,
                             Deliveries *out) {
  const Qalvo_Freetalk_Result &tree = result.sFreetalkResult;
  for (int s = 0; s < tree.nSegmentCount; ++s) {
    const Qalvo_Freetalk_Segment &segment = tree.pSegmentList[s];
    for (int i = 0; i < segment.nResultCount; ++i) {
      const char *text = segment.pSentenceResults[i].pszText;
      // For example, results at start 0 with "he", then start 0 with "hello", then start 1500 with
      // "wor" give: partial id 0 "he", partial id 0 "hello", final id 0 "hello", then partial id 1
      // "wor".
      if (m_nStartTime != -1 && m_nStartTime != segment.nStartTime) FinishSentence(out);
      m_nStartTime = segment.nStartTime;
      m_strText = text != nullptr ? text : "";
      // The line is escaped in UTF-8 and converted afterwards, so escaping never sees code-page
      // 936 bytes.
      std::string line = platform::Utf8ToCp936(
          SentenceLine(m_nStartTime, m_nSentenceId, kStatusPartial, m_strText));
      AppendToOut(lines, line);
      // The callback gets every partial line, even when the buffer is already full.
      out->push_back(std::move(line));
    }
  }
}

void ASRVeskel::TakeClosingTexts(const Qalvo_RecogResult &result, VeskelOutBuffer *lines,
                                 Deliveries *out) {
  // The closing answer's texts go out as they are, whatever the result's engine type says.
  const Qalvo_Freetalk_Result &tree = result.sFreetalkResult;
  for (int s = 0; s < tree.nSegmentCount; ++s) {
    const Qalvo_Freetalk_Segment &segment = tree.pSegmentList[s];
    for (int i = 0; i < segment.nResultCount; ++i) {
      const char *text = segment.pSentenceResults[i].pszText;
      // A null text reaches the callback as an empty string but adds nothing to the buffer.
      std::string converted = text != nullptr ? platform::Utf8ToCp936(text) : std::string();
      if (text != nullptr) AppendToOut(lines, converted);
      out->push_back(std::move(converted));
    }
  }
}

void ASRVeskel::TakeClosingResult(VeskelOutBuffer *lines, Deliveries *out) {
  Qalvo_RecogResult *result = nullptr;
  if (Qalvo_GetRecogResult(m_hSession, &result) != 0) return;
  TakeClosingTexts(*result, lines, out);
  Qalvo_FreeRecogResult(m_hSession, &result);
}

void ASRVeskel::FinishSentence(Deliveries *out) {
  // The state is cleared below, so a second call without a new result hands out nothing. This
  // keeps the final line from going out twice.
  if (m_nStartTime == -1) return;
  out->push_back(
      platform::Utf8ToCp936(SentenceLine(m_nStartTime, m_nSentenceId, kStatusFinal, m_strText)));
  ++m_nSentenceId;
  m_nStartTime = -1;
  m_strText.clear();
}

int ASRVeskel::Close() {
  Deliveries deliveries;
  {
    std::lock_guard<std::mutex> engine(m_csEngine);
    if (!m_bOpened) return -1;
    // The last sentence of the recording is not lost: it goes out as final before the
    // session stops.
    FinishSentence(&deliveries);
  }
  // A Close called from this callback finds no sentence pending. It stops the session itself, and
  // the code below then sees m_bOpened false.
  for (const std::string &text : deliveries) DeliverResult(text.c_str());
  std::lock_guard<std::mutex> engine(m_csEngine);
  // A callback above may have closed the adapter already.
  if (!m_bOpened) return 1;
  if (m_hSession != 0) {
    Qalvo_SessionStop(m_hSession);
    m_hSession = 0;
    ConsolePrint("关闭Session ..... \n");
  }
  m_bOpened = false;
  return 1;
}

std::string SentenceLine(int beginTime, int sentenceId, int statusCode, const std::string &text) {
  char head[128];
  std::snprintf(head, sizeof head,
                "{\"begin_time\":%d,\"end_time\":-1,\"sentence_id\":%d,\"status_code\":%d,"
                "\"text\":\"",
                beginTime, sentenceId, statusCode);
  // For example, SentenceLine(0, 2, 1, "hi") gives
  // {"begin_time":0,"end_time":-1,"sentence_id":2,"status_code":1,"text":"hi"}. The fixed part is
  // 67 characters, plus at most 33 for three ints, so it stays under 128.
  return head + JsonEscapeUtf8(text) + "\"}";
}

int Utf8ToAnsi(const char *src, char *dst, int dstSize) {
  if (src == nullptr) return 0;
  const std::string ansi = platform::Utf8ToCp936(src);
  const int needed = static_cast<int>(ansi.size()) + 1;
  // The size-query form: nothing is written, and the count includes the NUL.
  if (dst == nullptr) return needed;
  // A buffer that is too small gets nothing at all, not a truncated text.
  if (dstSize < needed) return 0;
  std::memcpy(dst, ansi.c_str(), static_cast<size_t>(needed));
  return needed;
}

}  // namespace ASR
