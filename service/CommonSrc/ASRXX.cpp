#include "service/CommonSrc/ASRXX.h"

#include <glog/logging.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/DeviceTable.h"
#include "service/CommonSrc/EngineEnvironment.h"
#include "service/CommonSrc/ResultLines.h"
#include "service/CommonSrc/ServiceState.h"
#include "service/CommonSrc/VolumeGate.h"

namespace ASR {
namespace {

// The time of the first Start in this process names every recording of the run, so that
// restarted devices append to the same files.
std::string FirstStartTime() {
  static std::once_flag once;
  static char text[32];
  std::call_once(once, [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &local);
  });
  return text;
}

// A role as part of a file name: no folder separator, no control characters.
std::string FileNamePart(const char *role) {
  std::string part = role != nullptr ? role : "";
  for (char &c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  return part;
}

bool IsFolder(const std::string &path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

}  // namespace

uint32_t ASRXX::ChunkSizeFor(int asrType) {
  return asrType == 5 || asrType == 6 ? kCloudChunkBytes : kChunkBytes;
}

ASRXX::ASRXX(uint32_t chunkSize) : m_uChunkSize(chunkSize) {}

ASRXX::~ASRXX() {
  // A derived engine has stopped already; this only catches one that forgot.
  m_bStop = true;
  if (m_hWorker.joinable()) {
    if (OnWorkerThread()) {
      m_hWorker.detach();
    } else {
      m_hWorker.join();
    }
  }
}

int ASRXX::Start(const char *role) {
  std::lock_guard<std::mutex> state(m_csState);
  if (!m_bOpened || m_hWorker.joinable()) return -1;

  std::string folder = State().audioFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!folder.empty() && !IsFolder(folder)) {
    ConsolePrint("音频存储文件夹不存在！\n");
    // The default folder lies two levels under the settings folder, which a fresh account
    // may not have either.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    ConsolePrint("create dir %s \n", folder.c_str());
  }
  const std::string name = FirstStartTime() + "-" + FileNamePart(role) + ".mp3";
  const std::string path = folder + name;
  std::string error;
  if (m_recorder.Open(path, &error)) {
    ConsolePrint("音频存储路径 %s \r\n", path.c_str());
    SetSoundPath(path);
  } else {
    // Recognition goes on without a recording; result lines then carry no path.
    ConsolePrint("%s\n", error.c_str());
    LOG(ERROR) << error;
    SetSoundPath("");
  }
  {
    std::lock_guard<std::mutex> lock(m_csPath);
    m_strMp3Name = name;
  }
  {
    std::lock_guard<std::mutex> ring(m_csRing);
    m_ring.Reset();
    m_uDone = 0;
    m_uDrainTo = 0;
  }
  m_bStop = false;
  try {
    m_hWorker = std::thread(&ASRXX::RecognitionWorker, this);
  } catch (const std::system_error &e) {
    m_recorder.Close();
    std::lock_guard<std::mutex> ring(m_csRing);
    m_ring.Free();
    return -e.code().value();
  }
  m_uWorkerId = m_hWorker.get_id();
  return 1;
}

int ASRXX::PushAudio(const void *data, uint32_t len) {
  std::lock_guard<std::mutex> state(m_csState);
  if (!m_bOpened) return -1;
  std::lock_guard<std::mutex> ring(m_csRing);
  return m_ring.Push(data, len) ? 1 : -1;
}

int ASRXX::Stop() {
  std::lock_guard<std::mutex> state(m_csState);
  if (!m_bOpened) return -1;
  ConsolePrint("关闭识别.....\n");
  m_bStop = true;
  // Stopped from this engine's own result callback (the service closes its devices when
  // the front end has gone, and ends right after), the worker cannot wait for itself: it
  // leaves its loop when the callback returns, and the destructor joins it.
  if (m_hWorker.joinable() && !OnWorkerThread()) {
    m_hWorker.join();
    m_uWorkerId = std::thread::id();
  }
  {
    std::lock_guard<std::mutex> ring(m_csRing);
    m_ring.Free();
  }
  m_recorder.Close();
  return 1;
}

int ASRXX::SetOpt(int option, const uint16_t *value, int /*len*/) {
  std::lock_guard<std::mutex> state(m_csState);
  if (!m_bOpened) return -1;
  if (option == ASR_OPT_SPEAKER_ID && value != nullptr) m_usSpeakerId = *value;
  return 1;
}

std::string ASRXX::SoundPath() const {
  std::lock_guard<std::mutex> lock(m_csPath);
  return m_strSoundPath;
}

std::string ASRXX::Mp3Name() const {
  std::lock_guard<std::mutex> lock(m_csPath);
  return m_strMp3Name;
}

uint64_t ASRXX::BytesPushed() {
  std::lock_guard<std::mutex> ring(m_csRing);
  return m_ring.Total();
}

bool ASRXX::OnWorkerThread() const {
  return m_uWorkerId.load() == std::this_thread::get_id();
}

void ASRXX::MarkOpened(int64_t deviceHandle, int channelCode, ASRResultCallback callback) {
  m_llDeviceHandle = deviceHandle;
  m_nChannelCode = channelCode;
  m_pfnCallback = callback;
  m_bOpened = true;
}

int ASRXX::DeliverResult(const char *text) {
  if (m_pfnCallback == nullptr || text == nullptr) return 0;
  return m_pfnCallback(m_llDeviceHandle, m_nChannelCode, m_usSpeakerId, SoundPath(), text,
                       static_cast<int>(std::strlen(text)));
}

void ASRXX::SetSoundPath(std::string path) {
  std::lock_guard<std::mutex> lock(m_csPath);
  m_strSoundPath = std::move(path);
}

bool ASRXX::FinishPending(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> ring(m_csRing);
  if (m_ring.Size() == 0) return true;  // not started
  const uint64_t goal = m_ring.Total();
  m_uDrainTo = std::max(m_uDrainTo, goal);
  const bool done = m_cvDone.wait_until(ring, deadline, [&] { return m_uDone >= goal; });
  m_uDrainTo = 0;
  return done;
}

uint32_t ASRXX::NextPieceLocked(uint64_t pos) const {
  if (m_ring.Holds(pos, m_uChunkSize)) return m_uChunkSize;
  // Less than a chunk waits. When FinishPending waits for it, it goes as it is.
  if (m_uDrainTo > pos)
    return static_cast<uint32_t>(std::min<uint64_t>(m_uDrainTo - pos, m_uChunkSize));
  return 0;
}

void ASRXX::RecognitionWorker() {
  std::vector<int16_t> chunk(m_uChunkSize / 2);
  uint64_t pos = 0;
  while (!m_bStop) {
    uint32_t len;
    bool overrun = false;
    int minVolume = 0;
    GateResult gate{};
    {
      std::lock_guard<std::mutex> ring(m_csRing);
      if (m_ring.Overrun(pos)) {
        pos = m_ring.Total() - kKeptOnOverrun;
        overrun = true;
      }
      len = NextPieceLocked(pos);
      if (len > 0) {
        m_ring.CopyOut(pos, chunk.data(), len);
        minVolume = MinVolume(m_llDeviceHandle);
        gate = ApplyVolumeGate(chunk.data(), len / 2, minVolume);
        pos += len;
      }
    }
    if (overrun && m_pfnCallback != nullptr) SendEngineError(kTextRingOverrun, kErrorRingOverrun);
    if (len == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (gate.silenced) {
      ConsolePrint("最小音量 %d,当前最大音量 %d \n", minVolume, gate.peak);
      if (gate.tooQuiet) SendEngineError(kTextVoiceTooQuiet, kErrorVoiceTooQuiet);
    }
    Recognize(chunk.data(), static_cast<int>(len), nullptr, nullptr);
    if (m_recorder.IsOpen()) m_recorder.Encode(chunk.data(), len / 2);
    {
      std::lock_guard<std::mutex> ring(m_csRing);
      m_uDone = pos;
    }
    m_cvDone.notify_all();
  }
}

}  // namespace ASR
