// One microphone: its capture device (AudioCapute2) at 16 kHz, 16 bits, one or two
// channels, the capture thread that hands each recorded buffer to the engines, and the
// engines themselves (one for a mono device, a left and a right one for a stereo device),
// which the device owns.
//
// The device's handle is the object's address widened to 64 bits; engines report their
// results with it.
//
// Threads: Init, SetOpt, Close and Release run on the service's threads under the
// device's lock; the capture thread only reads and pushes; each engine runs its worker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "service/CommonSrc/ASRXX.h"
#include "service/CommonSrc/AudioCapute2.h"
#include "service/CommonSrc/EngineCallback.h"

namespace ASR {

class ASRProcess {
 public:
  static constexpr uint32_t kSampleRate = 16000;
  static constexpr uint32_t kBitsPerSample = 16;
  static constexpr uint32_t kBufferBytes = 32000;  // 1 s of mono, 0.5 s of stereo

  ASRProcess();
  // Releases whatever is still running.
  virtual ~ASRProcess();
  ASRProcess(const ASRProcess &) = delete;
  ASRProcess &operator=(const ASRProcess &) = delete;

  // Creates, opens and starts the engines of type asrType (engine kind + 1 for a mono
  // device, + 2 for a stereo one) with the roles ("ROLE", or "LEFT$RIGHT" split at the last
  // '$'; UTF-8), starts the capture thread and opens capture device deviceId. 1, -1 (the
  // reason is printed; error line -5 when the system has no capture device at all), or
  // the negated system error when the capture thread cannot start.
  virtual int Init(int asrType, int deviceId, const char *roles, const char *host, int port,
                   ASRResultCallback callback);
  // ASR_OPT_SPEAKER_ID goes to the first engine; other options are ignored. 1, or -1 when
  // not initialised.
  virtual int SetOpt(int option, void *value, int len);
  // Stops the capture thread and releases the engines and the device. 1, or -1 when not
  // initialised.
  virtual int Close();
  // Waits until the engines have recognised and recorded the audio captured so far, or
  // until `deadline` (ASRXX::FinishPending); capture goes on meanwhile. Not while the
  // device opens or closes.
  void FinishPendingAudio(std::chrono::steady_clock::time_point deadline);
  // Stops and closes each engine and destroys it, then closes the capture device.
  virtual void Release();

  int64_t Handle() const;
  // Bytes the capture device dropped because the capture thread fell ten buffers behind.
  uint64_t DroppedBytes();

 private:
  void CaptureThread(std::promise<uint32_t> started);
  void StopCaptureThread();
  void ReleaseLocked();

  std::thread m_hCapture;
  uint32_t m_uCaptureThreadId = 0;
  std::atomic<bool> m_bStop{false};
  int m_nASRType = 0;
  std::unique_ptr<ASRXX> m_pEngine1;  // mono or left
  std::unique_ptr<ASRXX> m_pEngine2;  // right; null for mono
  ASRResultCallback m_pfnCallback = nullptr;
  int m_nChannels = 1;
  AudioCapute2 m_capture;
  bool m_bInit = false;
  std::mutex m_cs;
};

}  // namespace ASR
