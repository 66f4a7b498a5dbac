// The service's microphones: the capture devices of the system (or of
// SONIVEX_AUDIO_DEVICES), each opened as an ASRProcess with its engines.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "service/CommonSrc/ASRProcess.h"
#include "service/CommonSrc/DeviceHost.h"

namespace ASR {

class CaptureDeviceHost : public DeviceHost {
 public:
  int DeviceCount() override;
  std::string DeviceName(int index) override;
  int64_t OpenDevice(int asrType, int index, const std::string &roles, const std::string &host,
                     int port, ASRResultCallback callback) override;
  void CloseDevice(int64_t handle) override;
  // ASR_OPT_SPEAKER_ID on the device (its first engine).
  int SetSpeakerId(int64_t handle, uint16_t speakerId) override;
  void FinishPendingAudio(int64_t handle, std::chrono::steady_clock::time_point deadline) override;

 private:
  // Finds an open device; null when there is none with that handle. Caller holds m_cs.
  ASRProcess *Find(int64_t handle);

  std::mutex m_cs;  // guards the table, never held while a device opens, closes or drains
  std::map<int64_t, std::unique_ptr<ASRProcess>> m_devices;
};

}  // namespace ASR
