#include "service/CommonSrc/ASRProcess.h"

#include <glog/logging.h>

#include <chrono>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/EngineEnvironment.h"
#include "service/CommonSrc/EngineMaker.h"
#include "service/CommonSrc/ResultLines.h"

namespace ASR {
namespace {

#define ASR_LOG(severity) LOG(severity) << "CommonSrc/ASRProcess: "

// Splits "LEFT$RIGHT" at its last '$'; without one the whole text is the first role.
void SplitRoles(const char *roles, std::string *first, std::string *second) {
  const std::string text = roles != nullptr ? roles : "";
  const size_t dollar = text.rfind('$');
  if (dollar == std::string::npos) {
    *first = text;
    second->clear();
  } else {
    *first = text.substr(0, dollar);
    *second = text.substr(dollar + 1);
  }
}

void StopAndDestroy(std::unique_ptr<ASRXX> &engine) {
  if (!engine) return;
  engine->Stop();
  engine->Close();
  if (engine->OnWorkerThread()) {
    // Closed from the engine's own result callback (the service then ends at once): the
    // object cannot be destroyed under the call that is still running on it.
    (void)engine.release();
    return;
  }
  engine.reset();
}

}  // namespace

ASRProcess::ASRProcess() {
  // The Windows service had to create a console for its printing here; on Linux the
  // process has its standard streams already.
  m_capture.SetDeviceClosedHandler([this] {
    // The device has ended: release it, and the thread that served it, before the service
    // reports the loss and ends.
    m_capture.Close();
    const auto &closed = TheEngineEnvironment().deviceClosed;
    if (closed) closed();
  });
}

ASRProcess::~ASRProcess() {
  std::lock_guard<std::mutex> lock(m_cs);
  ReleaseLocked();
}

int64_t ASRProcess::Handle() const {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(this));
}

uint64_t ASRProcess::DroppedBytes() {
  return m_capture.DroppedBytes();
}

int ASRProcess::Init(int asrType, int deviceId, const char *roles, const char *host, int port,
                     ASRResultCallback callback) {
  std::lock_guard<std::mutex> lock(m_cs);
  if (m_bInit) {
    ConsolePrint("已经初始化.....\n");
    return -1;
  }
  if (AudioCapute2::DeviceCount() < 1) {
    ConsolePrint("没有音频采集设备.....\n");
    SendEngineError(kTextNoMicrophone, kErrorNoMicrophone);
    return -1;
  }
  m_nASRType = asrType;
  m_pfnCallback = callback;
  const std::string hostText = host != nullptr ? host : "";
  const std::string hostPort = hostText + ":" + std::to_string(port);
  ConsolePrint("IpPort=%s\n", hostPort.c_str());
  m_nChannels = asrType == 2 || asrType == 4 || asrType == 6 ? 2 : 1;

  if (asrType < 1 || asrType > 6) {
    ReleaseLocked();
    ConsolePrint("m_nASRType=%d, 没有该类型 .....\n", asrType);
    ASR_LOG(ERROR) << "没有该声道类型为" << asrType;
    return -1;
  }
  m_pEngine1 = MakeEngine(asrType, hostText, port);
  if (!m_pEngine1) {
    ReleaseLocked();
    ASR_LOG(ERROR) << "左声道初始化失败,配置的声道类型为" << asrType;
    ConsolePrint("new 失败 m_nASRType=%d .....\n", asrType);
    return -1;
  }
  ASR_LOG(INFO) << "左声道成功初始化";
  const int firstCode = m_nChannels == 1 ? CHANNEL_MONO : CHANNEL_LEFT;
  if (m_pEngine1->Open(Handle(), firstCode, hostPort.c_str(), callback) != 1) {
    ReleaseLocked();
    ConsolePrint("ASROpen失败 .....\n");
    ASR_LOG(ERROR) << "左声道打开引擎失败";
    return -1;
  }
  ASR_LOG(INFO) << "左声道成功打开引擎";

  std::string firstRole, secondRole;
  SplitRoles(roles, &firstRole, &secondRole);
  // An engine that cannot start would take audio and never recognise or record it.
  if (m_pEngine1->Start(firstRole.c_str()) != 1) {
    ReleaseLocked();
    ConsolePrint("ASRStart失败 .....\n");
    ASR_LOG(ERROR) << "左声道启动识别失败";
    return -1;
  }

  if (m_nChannels == 2) {
    // Without a second engine the device runs with its left channel only.
    m_pEngine2 = MakeEngine(asrType, hostText, port);
    if (m_pEngine2) {
      if (m_pEngine2->Open(Handle(), CHANNEL_RIGHT, hostPort.c_str(), callback) != 1) {
        ReleaseLocked();
        ConsolePrint("ASROpen失败2 .....\n");
        return -1;
      }
      ConsolePrint("%s  right come into AsrStart", secondRole.c_str());
      ASR_LOG(INFO) << "右声道开启引擎成功";
      if (m_pEngine2->Start(secondRole.c_str()) != 1) {
        ReleaseLocked();
        ConsolePrint("ASRStart失败2 .....\n");
        ASR_LOG(ERROR) << "右声道启动识别失败";
        return -1;
      }
    }
  }

  std::promise<uint32_t> started;
  std::future<uint32_t> threadId = started.get_future();
  m_bStop = false;
  try {
    m_hCapture = std::thread(&ASRProcess::CaptureThread, this, std::move(started));
  } catch (const std::system_error &e) {
    ReleaseLocked();
    return -e.code().value();
  }
  m_uCaptureThreadId = threadId.get();

  if (m_capture.Init(m_uCaptureThreadId, static_cast<uint32_t>(deviceId), kSampleRate,
                     static_cast<uint32_t>(m_nChannels), kBitsPerSample, kBufferBytes) != 1) {
    ReleaseLocked();
    ConsolePrint("Capture_Init失败2 .....\n");
    ASR_LOG(ERROR) << "采集Capture_Init失败2 .....";
    return -1;
  }
  if (m_capture.Open() != 1) {
    ReleaseLocked();
    ConsolePrint("Capture_Start失败2 .....\n");
    ASR_LOG(ERROR) << "采集Capture_Init失败2 .....";
    return -1;
  }
  ASR_LOG(INFO) << "采集Capture_Ini开启成功 .....";
  m_bInit = true;
  return 1;
}

int ASRProcess::SetOpt(int option, void *value, int len) {
  std::lock_guard<std::mutex> lock(m_cs);
  if (!m_bInit) return -1;
  if (option == ASR_OPT_SPEAKER_ID && m_pEngine1) {
    m_pEngine1->SetOpt(option, static_cast<const uint16_t *>(value), len);
  }
  return 1;
}

int ASRProcess::Close() {
  std::lock_guard<std::mutex> lock(m_cs);
  if (!m_bInit) return -1;
  ReleaseLocked();
  m_bInit = false;
  return 1;
}

void ASRProcess::FinishPendingAudio(std::chrono::steady_clock::time_point deadline) {
  std::lock_guard<std::mutex> lock(m_cs);
  if (!m_bInit) return;
  if (m_pEngine1) m_pEngine1->FinishPending(deadline);
  if (m_pEngine2) m_pEngine2->FinishPending(deadline);
}

void ASRProcess::Release() {
  std::lock_guard<std::mutex> lock(m_cs);
  ReleaseLocked();
}

void ASRProcess::ReleaseLocked() {
  // The capture thread pushes into the engines: it ends before they go.
  StopCaptureThread();
  StopAndDestroy(m_pEngine1);
  StopAndDestroy(m_pEngine2);
  m_capture.Close();
}

void ASRProcess::StopCaptureThread() {
  if (!m_hCapture.joinable()) return;
  m_bStop = true;
  // Closing the device wakes a capture thread that waits in Read for a message a device
  // may never send (a failed open, or a device that has gone quiet).
  m_capture.Close();
  m_hCapture.join();
}

void ASRProcess::CaptureThread(std::promise<uint32_t> started) {
  started.set_value(AudioCapute2::CurrentThreadId());
  std::vector<int16_t> data(kBufferBytes / 2);
  std::vector<int16_t> left(kBufferBytes / 2);
  std::vector<int16_t> right(kBufferBytes / 2);
  while (!m_bStop) {
    int n = 0;
    if (m_capture.Read(data.data(), &n) == 1 && n > 0) {
      if (m_nASRType % 2 == 1) {
        m_pEngine1->PushAudio(data.data(), static_cast<uint32_t>(n));
      } else {
        const int frames = n / m_nChannels / 2;
        for (int i = 0; i < frames; ++i) {
          left[i] = data[2 * i];
          right[i] = data[2 * i + 1];
        }
        m_pEngine1->PushAudio(left.data(), static_cast<uint32_t>(frames) * 2);
        if (m_pEngine2) m_pEngine2->PushAudio(right.data(), static_cast<uint32_t>(frames) * 2);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace ASR
