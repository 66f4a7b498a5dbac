#include "service/CommonSrc/ASRAli.h"

#include <glog/logging.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "realtime_sdk/nls.h"
#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/DeploymentSettings.h"
#include "service/CommonSrc/EngineEnvironment.h"
#include "service/CommonSrc/ResultLines.h"
#include "service/CommonSrc/RouteConfig.h"
#include "service/CommonSrc/ServiceExit.h"

namespace ASR {
namespace {

#define ALI_LOG(severity) LOG(severity) << "CommonSrc/ASRAli: "

// The values the service always streams with.
constexpr char kUserId[] = "111";
constexpr char kOrgId[] = "123";
constexpr int kSampleRate = 16000;
constexpr int kResponseMode = 0;  // partial and final results

// A credential for the stream; when it is missing the reason (never the value) is printed,
// and the stream start that follows fails with the server-connection error.
std::string StreamCredential(Credential which) {
  std::string error;
  std::string value = ReadCredential(which, &error);
  if (value.empty() && !error.empty()) {
    ConsolePrint("%s\n", error.c_str());
    ALI_LOG(ERROR) << error;
  }
  return value;
}

// No stream can go on: the front end gets error line -6 and the service ends. When the
// server goes away, every stream of the process notices (two per stereo device), each on
// its own thread; the first one reports and ends the service, the others wait for the end.
[[noreturn]] void EndWithServerError(const char *what, int exitCode) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  if (what != nullptr) {
    ALI_LOG(ERROR) << what;
    ConsolePrint("%s\n", what);
  }
  SendEngineError(kTextServerConnection, kErrorServerConnection);
  ExitService(exitCode);
}

}  // namespace

std::string ASRAli::Endpoint(const std::string &host, int port) {
  const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
  return "wss://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/realtime";
}

std::mutex &ASRAli::SdkLock() {
  static std::mutex lock;
  return lock;
}

ASRAli::ASRAli(const char *host, int port) : ASRXX(kCloudChunkBytes) {
  std::lock_guard<std::mutex> sdk(SdkLock());
  const std::string url = Endpoint(host != nullptr ? host : "", port);
  ConsolePrint("ALI URL %s \n", url.c_str());
  try {
    m_pNls = std::make_unique<Nls>(url, kResultWaitSeconds);
  } catch (const std::exception &e) {
    ALI_LOG(ERROR) << "Nls: " << e.what();
    return;
  }
  ALI_LOG(INFO) << "阿里构造函数调用成功";
}

ASRAli::~ASRAli() {
  // The worker sends through the SDK object: it ends first.
  Stop();
  std::lock_guard<std::mutex> sdk(SdkLock());
  m_pNls.reset();
}

int ASRAli::Open(int64_t deviceHandle, int channelCode, const char * /*hostPort*/,
                 ASRResultCallback callback) {
  std::lock_guard<std::mutex> lock(m_csAli);
  if (m_bOpened) return -1;
  if (!m_pNls) return -1;
  try {
    const std::string vocabularyId = VocabularyId();
    m_pNls->setVocaId(vocabularyId);
    ConsolePrint("setvocaid %s \n", vocabularyId.c_str());
    m_pNls->setUserId(kUserId);
    m_pNls->setOrgId(kOrgId);
    m_pNls->setSampleRate(kSampleRate);
    m_pNls->setResponseMode(kResponseMode);
    m_pNls->setApp_key(StreamCredential(Credential::kCloudAppKey));
    m_pNls->authorize(StreamCredential(Credential::kCloudAccessKeyId),
                      StreamCredential(Credential::kCloudAccessKeySecret));
    ALI_LOG(INFO) << "阿里 setVocaId 调用成功";
    if (!m_pNls->startNls()) {
      ALI_LOG(INFO) << "阿里 startNls 调用失败";
      EndWithServerError(nullptr, 0);
    }
    ALI_LOG(INFO) << "阿里 startNls 调用成功";
  } catch (const std::exception &e) {
    EndWithServerError(e.what(), 0);
  }
  // The results of this stream carry this device's handle, channel and callback; they
  // are in place before the handler that reads them is.
  MarkOpened(deviceHandle, channelCode, callback);
  m_usSpeakerId = 0;
  m_pNls->resultCallback = [this](std::string text) { OnNlsResult(std::move(text)); };
  return 1;
}

int ASRAli::Recognize(void *data, int len, void * /*outBuf*/, int * /*outLen*/) {
  if (!m_bOpened) return -1;
  // No audio to send is a caller's mistake, not a lost connection.
  if (data == nullptr && len > 0) return -1;
  const char *bytes = static_cast<const char *>(data);
  try {
    // 64-bit offsets: a block near INT_MAX bytes must not overflow the count.
    for (int64_t offset = 0; offset < len; offset += kSendPieceBytes) {
      m_pNls->sendAsr(bytes + offset,
                      static_cast<int>(std::min<int64_t>(kSendPieceBytes, len - offset)));
    }
  } catch (const std::exception &e) {
    EndWithServerError(e.what(), 1);
  }
  return 1;
}

void ASRAli::OnNlsResult(std::string text) {
  const size_t brace = text.find('{');
  if (brace == std::string::npos) return;
  DeliverResult(text.c_str() + brace);
}

int ASRAli::Close() {
  std::lock_guard<std::mutex> lock(m_csAli);
  if (!m_bOpened) return -1;
  int closed = 0;
  try {
    closed = m_pNls->closeNls() ? 1 : 0;
  } catch (const std::exception &) {
    closed = 0;
  }
  // The stream has ended: nothing more comes for this opening.
  m_pNls->resultCallback = std::function<void(std::string)>();
  ALI_LOG(INFO) << "阿里closeNIs 调用成功" << closed;
  ConsolePrint("ALi close code %d \n", closed);
  m_bOpened = false;
  return closed;
}

}  // namespace ASR
