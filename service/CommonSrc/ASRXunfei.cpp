#include "service/CommonSrc/ASRXunfei.h"

#include <glog/logging.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/DeploymentSettings.h"

namespace ASR {
namespace {

constexpr int kResultNone = 2;  // nothing fetched yet
// Where the fetches are in the engine, as the printed failure texts tell them apart.
constexpr int kStreamFetchLine = 147;
constexpr int kLastWriteLine = 220;
constexpr int kCollectFetchLine = 230;
// Pause between the fetches that collect a finished session's results.
constexpr auto kCollectPause = std::chrono::milliseconds(100);

// The length of the longest start of `text` that fits `room` bytes without splitting a
// double-byte character of code page 936.
size_t Cp936Prefix(const char *text, size_t room) {
  size_t at = 0;
  while (text[at] != '\0') {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t width = lead >= 0x81 && lead <= 0xFE && text[at + 1] != '\0' ? 2 : 1;
    if (at + width > room) break;
    at += width;
  }
  return at;
}

// An app id goes into the login text between separators: letters and digits only.
bool IsAppIdForm(const std::string &appId) {
  return std::all_of(appId.begin(), appId.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

}  // namespace

// The caller's result buffer: texts are appended while they fit; the first that does not is
// cut at a character and closes the buffer.
class ASRXunfei::ResultBuffer {
 public:
  ResultBuffer(void *buffer, int size)
      : m_buffer(static_cast<char *>(buffer)), m_size(buffer != nullptr && size > 0 ? size : 0) {}

  void Append(const char *text) {
    if (m_buffer == nullptr || m_full) return;
    const size_t length = std::strlen(text);
    const size_t room = m_size - m_written;
    const size_t take = length <= room ? length : Cp936Prefix(text, room);
    std::memcpy(m_buffer + m_written, text, take);
    m_written += take;
    if (take < length) {
      m_full = true;
      ConsolePrint("result cut to fit the %zu bytes of outBuf\n", m_size);
    }
  }
  void Report(int *outLen) const {
    if (outLen != nullptr) *outLen = static_cast<int>(m_written);
  }

 private:
  char *const m_buffer;
  const size_t m_size;
  size_t m_written = 0;
  bool m_full = false;
};

// The chunk size of device types 1 and 2, this engine's.
ASRXunfei::ASRXunfei(std::shared_ptr<MscSdk> sdk) : ASRXX(ChunkSizeFor(1)), m_sdk(std::move(sdk)) {}

ASRXunfei::~ASRXunfei() {
  Stop();
  if (IsOpened()) Close();
}

const std::array<unsigned char, ASRXunfei::kWaveHeaderBytes> &ASRXunfei::WaveHeader() {
  static const std::array<unsigned char, kWaveHeaderBytes> header = [] {
    std::array<unsigned char, kWaveHeaderBytes> h{};
    auto text = [&h](size_t at, const char *four) { std::memcpy(h.data() + at, four, 4); };
    auto number = [&h](size_t at, uint32_t value, size_t bytes) {
      for (size_t i = 0; i < bytes; ++i) h[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    text(0, "RIFF");
    number(4, 0, 4);  // sizes unknown: the stream has no end yet
    text(8, "WAVE");
    text(12, "fmt ");
    number(16, 16, 4);
    number(20, 1, 2);  // PCM
    number(22, 1, 2);  // mono
    number(24, 16000, 4);
    number(28, 32000, 4);
    number(32, 2, 2);
    number(34, 16, 2);
    text(36, "data");
    number(40, 0, 4);
    return h;
  }();
  return header;
}

std::string ASRXunfei::LoginText(const std::string &appId) {
  return "appid = " + appId + ", work_dir = .";
}

int ASRXunfei::Open(int64_t deviceHandle, int channelCode, const char * /*hostPort*/,
                    ASRResultCallback callback) {
  std::lock_guard<std::mutex> lock(m_csXunfei);
  if (m_bOpened) return -1;
  std::string error;
  if (m_sdk == nullptr) {
    m_sdk = LoadMscSdk(&error);
    if (m_sdk == nullptr) {
      ConsolePrint("%s\n", error.c_str());
      LOG(ERROR) << error;
      return -1;
    }
  }
  // Read at every open, so a changed setting counts at the next device start. The value
  // is never printed.
  const std::string appId = ReadCredential(Credential::kXunfeiAppId, &error);
  if (!appId.empty() && !IsAppIdForm(appId)) {
    error =
        std::string(CredentialName(Credential::kXunfeiAppId)) + " may hold only letters and digits";
  }
  if (appId.empty() || !IsAppIdForm(appId)) {
    ConsolePrint("%s\n", error.c_str());
    LOG(ERROR) << error;
    return -1;
  }
  const int code = m_sdk->Login(nullptr, nullptr, LoginText(appId).c_str());
  if (code != 0) {
    ConsolePrint("MSPLogin failed , Error code %d.\n", code);
    return -1;
  }
  m_sessionId.clear();
  m_bInSession = false;
  MarkOpened(deviceHandle, channelCode, callback);
  return 1;
}

int ASRXunfei::Recognize(void *data, int len, void * /*outBuf*/, int *outLen) {
  return Recognize(data, len, nullptr, 0, outLen);
}

int ASRXunfei::Recognize(void *data, int len, void *outBuf, int outSize, int *outLen) {
  std::lock_guard<std::mutex> lock(m_csXunfei);
  ResultBuffer out(outBuf, outSize);
  const int result = RecognizeLocked(data, len, out);
  out.Report(outLen);
  return result;
}

int ASRXunfei::RecognizeLocked(void *data, int len, ResultBuffer &out) {
  if (!m_bOpened) return -1;
  if (data == nullptr) {
    if (m_bInSession) FinishSession(out);
    return 1;
  }
  if (len < 0) return -1;
  if (!m_bInSession && BeginSession() != 1) return -1;

  int endpoint = 0;
  int recognition = kResultNone;
  const int code = m_sdk->AudioWrite(m_sessionId.c_str(), data, static_cast<unsigned int>(len),
                                     MscSdk::kAudioMore, &endpoint, &recognition);
  if (code != 0) {
    ConsolePrint("\nQISRAudioWrite failed! error code:%d\n", code);
    return -1;
  }
  if (recognition == MscSdk::kResultReady) {
    int error = 0;
    const char *text = m_sdk->GetResult(m_sessionId.c_str(), &recognition, 0, &error);
    if (error != 0) {
      ConsolePrint("\nQISRGetResult[%d] failed! error code: %d\n", kStreamFetchLine, error);
      // The speaker has finished all the same: collect what the session still holds, so
      // that the next chunk, which may carry the next utterance, begins a new session.
      if (endpoint == MscSdk::kEndpointFinished) FinishSession(out);
      return -1;
    }
    if (text != nullptr) {
      DeliverResult(text);
      out.Append(text);
    }
  }
  if (endpoint == MscSdk::kEndpointFinished) FinishSession(out);
  return 1;
}

int ASRXunfei::Close() {
  std::lock_guard<std::mutex> lock(m_csXunfei);
  if (!m_bOpened) return -1;
  if (m_bInSession) {
    ResultBuffer none(nullptr, 0);
    FinishSession(none);
  }
  if (const int code = m_sdk->Logout(); code != 0) {
    LOG(ERROR) << "MSPLogout failed with " << code;
  }
  m_bOpened = false;
  return 1;
}

int ASRXunfei::BeginSession() {
  int error = 0;
  const char *id = m_sdk->SessionBegin(nullptr, kSessionParams, &error);
  if (error != 0 || id == nullptr) {
    ConsolePrint("\nQISRSessionBegin failed! error code:%d\n", error);
    return -1;
  }
  const std::string sessionId = id;
  int endpoint = 0;
  int recognition = kResultNone;
  const int code = m_sdk->AudioWrite(sessionId.c_str(), WaveHeader().data(), kWaveHeaderBytes,
                                     MscSdk::kAudioMore, &endpoint, &recognition);
  if (code != 0) {
    ConsolePrint("\nQISRAudioWrite failed! error code:%d\n", code);
    // A session without its header cannot take audio any more.
    m_sdk->SessionEnd(sessionId.c_str(), "");
    return -1;
  }
  m_sessionId = sessionId;
  m_bInSession = true;
  return 1;
}

void ASRXunfei::FinishSession(ResultBuffer &out) {
  const char *id = m_sessionId.c_str();
  int endpoint = 0;
  int recognition = kResultNone;
  const int code = m_sdk->AudioWrite(id, nullptr, 0, MscSdk::kAudioLast, &endpoint, &recognition);
  if (code != 0) {
    ConsolePrint("\nQISRAudioWrite[%d] failed! error code:%d \n", kLastWriteLine, code);
  }
  while (recognition != MscSdk::kResultComplete) {
    int error = 0;
    const char *text = m_sdk->GetResult(id, &recognition, 0, &error);
    if (error != 0) {
      ConsolePrint("\nQISRGetResult[%d] failed, error code: %d\n", kCollectFetchLine, error);
      break;
    }
    if (text != nullptr) {
      out.Append(text);
      DeliverResult(text);
    }
    if (recognition != MscSdk::kResultComplete) std::this_thread::sleep_for(kCollectPause);
  }
  if (const int ended = m_sdk->SessionEnd(id, ""); ended != 0) {
    LOG(ERROR) << "QISRSessionEnd failed with " << ended;
  }
  // Whatever happened above, this session takes no more audio.
  m_sessionId.clear();
  m_bInSession = false;
}

}  // namespace ASR
