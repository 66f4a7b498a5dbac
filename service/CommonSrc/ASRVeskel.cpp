#include "service/CommonSrc/ASRVeskel.h"

#include <cstdio>
#include <cstring>

#include "platform/text/text_codec.h"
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

// Appends text, its NUL and one more zero byte to outBuf (when given) and counts them.
void AppendToOut(char *outBuf, int *written, const std::string &text) {
  if (outBuf == nullptr) return;
  std::memcpy(outBuf + *written, text.c_str(), text.size() + 1);
  outBuf[*written + static_cast<int>(text.size()) + 1] = '\0';
  *written += static_cast<int>(text.size()) + 2;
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
      return;
    }
  }
  ++m_uInitCount;
  m_bCounted = true;
}

ASRVeskel::~ASRVeskel() {
  Stop();
  // A session left open would keep Qalvo_End from unloading the back end.
  if (m_bOpened) Close();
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
  const int count = InitCount();
  if (count == 0) {
    ConsolePrint("Qalvo_Init failed! ASRVeskel::m_uInitCount=%d\n", count);
    return -1;
  }
  const int r = Qalvo_SessionStart(QALVO_SHORTNAME_FREETALK, &m_hSession);
  if (r != 0) {
    m_hSession = 0;
    ConsolePrint("Qalvo_SessionStart failed![%d]\n", r);
    return -1;
  }
  m_nStartTime = -1;
  m_strText.clear();
  m_nSentenceId = 0;
  MarkOpened(deviceHandle, channelCode, callback);
  return 1;
}

int ASRVeskel::Recognize(void *data, int len, void *outBuf, int *outLen) {
  Deliveries deliveries;
  int answer;
  {
    std::lock_guard<std::mutex> engine(m_csEngine);
    if (!m_bOpened) return -1;
    answer = data == nullptr ? EndOfStream(outBuf, outLen, &deliveries)
                             : RecognizeChunk(data, len, outBuf, outLen, &deliveries);
  }
  for (const std::string &text : deliveries) DeliverResult(text.c_str());
  return answer;
}

int ASRVeskel::RecognizeChunk(void *data, int len, void *outBuf, int *outLen, Deliveries *out) {
  char *const buffer = static_cast<char *>(outBuf);
  int written = 0;
  int status = 0;
  const int r = Qalvo_RecognizeStream(m_hSession, data, len, 0, &status);
  if (r != 0) {
    ConsolePrint("err: %d\n", r);
    if (r == QALVO_ERR_STREAM_END) {
      // The server has ended the stream. What its last answer brought is taken first: the
      // session refuses every further call while a result is held. Then the sentence in
      // progress is complete, and one closing call ends the stream on our side.
      Qalvo_RecogResult *result = nullptr;
      if ((status & QALVO_RECOG_STATUS_RESULT_READY) != 0 &&
          Qalvo_GetRecogResult(m_hSession, &result) == 0) {
        if (result->nEngineType == QALVO_ENGINE_FREETALK) {
          TakeFreetalk(*result, nullptr, &written, out);
        }
        Qalvo_FreeRecogResult(m_hSession, &result);
      }
      FinishSentence(out);
      int closing = 0;
      if (Qalvo_RecognizeStream(m_hSession, nullptr, 0, 1, &closing) == 0 &&
          (closing & QALVO_RECOG_STATUS_RESULT_READY) != 0) {
        TakeClosingResult(nullptr, &written, out);
      }
    }
    return -1;
  }
  if ((status & QALVO_RECOG_STATUS_RESULT_READY) != 0) {
    Qalvo_RecogResult *result = nullptr;
    if (Qalvo_GetRecogResult(m_hSession, &result) != 0) return -1;
    if (result->nEngineType == QALVO_ENGINE_FREETALK) TakeFreetalk(*result, buffer, &written, out);
    Qalvo_FreeRecogResult(m_hSession, &result);
  }
  if (outLen != nullptr) *outLen = written;
  return 1;
}

int ASRVeskel::EndOfStream(void *outBuf, int *outLen, Deliveries *out) {
  int status = 0;
  const int r = Qalvo_RecognizeStream(m_hSession, nullptr, 0, 1, &status);
  // Whatever the closing call answers, the stream is over: the sentence in progress is
  // complete.
  FinishSentence(out);
  int written = 0;
  if (r == 0 && (status & QALVO_RECOG_STATUS_RESULT_READY) != 0) {
    Qalvo_RecogResult *result = nullptr;
    if (Qalvo_GetRecogResult(m_hSession, &result) != 0) return 1;
    TakeClosingTexts(*result, static_cast<char *>(outBuf), &written, out);
    Qalvo_FreeRecogResult(m_hSession, &result);
  }
  if (outLen != nullptr) *outLen = written;
  return 1;
}

void ASRVeskel::TakeFreetalk(const Qalvo_RecogResult &result, char *outBuf, int *written,
                             Deliveries *out) {
  const Qalvo_Freetalk_Result &tree = result.sFreetalkResult;
  for (int s = 0; s < tree.nSegmentCount; ++s) {
    const Qalvo_Freetalk_Segment &segment = tree.pSegmentList[s];
    for (int i = 0; i < segment.nResultCount; ++i) {
      const char *text = segment.pSentenceResults[i].pszText;
      if (m_nStartTime != -1 && m_nStartTime != segment.nStartTime) FinishSentence(out);
      m_nStartTime = segment.nStartTime;
      m_strText = text != nullptr ? text : "";
      std::string line = platform::Utf8ToCp936(
          SentenceLine(m_nStartTime, m_nSentenceId, kStatusPartial, m_strText));
      AppendToOut(outBuf, written, line);
      out->push_back(std::move(line));
    }
  }
}

void ASRVeskel::TakeClosingTexts(const Qalvo_RecogResult &result, char *outBuf, int *written,
                                 Deliveries *out) {
  // The closing answer's texts go out as they are, whatever the result's engine type says.
  const Qalvo_Freetalk_Result &tree = result.sFreetalkResult;
  for (int s = 0; s < tree.nSegmentCount; ++s) {
    const Qalvo_Freetalk_Segment &segment = tree.pSegmentList[s];
    for (int i = 0; i < segment.nResultCount; ++i) {
      const char *text = segment.pSentenceResults[i].pszText;
      std::string converted = text != nullptr ? platform::Utf8ToCp936(text) : std::string();
      if (text != nullptr) AppendToOut(outBuf, written, converted);
      out->push_back(std::move(converted));
    }
  }
}

void ASRVeskel::TakeClosingResult(char *outBuf, int *written, Deliveries *out) {
  Qalvo_RecogResult *result = nullptr;
  if (Qalvo_GetRecogResult(m_hSession, &result) != 0) return;
  TakeClosingTexts(*result, outBuf, written, out);
  Qalvo_FreeRecogResult(m_hSession, &result);
}

void ASRVeskel::FinishSentence(Deliveries *out) {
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
  return head + JsonEscapeUtf8(text) + "\"}";
}

int Utf8ToAnsi(const char *src, char *dst, int dstSize) {
  if (src == nullptr) return 0;
  const std::string ansi = platform::Utf8ToCp936(src);
  const int needed = static_cast<int>(ansi.size()) + 1;
  if (dst == nullptr) return needed;
  if (dstSize < needed) return 0;
  std::memcpy(dst, ansi.c_str(), static_cast<size_t>(needed));
  return needed;
}

}  // namespace ASR
