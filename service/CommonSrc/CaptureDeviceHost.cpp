#include "service/CommonSrc/CaptureDeviceHost.h"

#include <utility>

#include "platform/audio/capture_devices.h"

namespace ASR {

int CaptureDeviceHost::DeviceCount() {
  return AudioCapute2::DeviceCount();
}

std::string CaptureDeviceHost::DeviceName(int index) {
  // UTF-8 as the capture layer lists it (AudioCapute2 gives code page 936, which would
  // lose characters it cannot hold).
  const platform::CaptureDeviceList list = platform::ListCaptureDevices();
  if (index < 0 || static_cast<size_t>(index) >= list.devices.size()) return {};
  return list.devices[static_cast<size_t>(index)].name;
}

int64_t CaptureDeviceHost::OpenDevice(int asrType, int index, const std::string &roles,
                                      const std::string &host, int port,
                                      ASRResultCallback callback) {
  auto device = std::make_unique<ASRProcess>();
  if (device->Init(asrType, index, roles.c_str(), host.c_str(), port, callback) != 1) return 0;
  const int64_t handle = device->Handle();
  std::lock_guard<std::mutex> lock(m_cs);
  m_devices.emplace(handle, std::move(device));
  return handle;
}

void CaptureDeviceHost::CloseDevice(int64_t handle) {
  std::unique_ptr<ASRProcess> device;
  {
    std::lock_guard<std::mutex> lock(m_cs);
    auto it = m_devices.find(handle);
    if (it == m_devices.end()) return;
    device = std::move(it->second);
    m_devices.erase(it);
  }
  device->Close();
}

ASRProcess *CaptureDeviceHost::Find(int64_t handle) {
  auto it = m_devices.find(handle);
  return it == m_devices.end() ? nullptr : it->second.get();
}

int CaptureDeviceHost::SetSpeakerId(int64_t handle, uint16_t speakerId) {
  // Under the table lock, so the device cannot be closed and destroyed meanwhile; setting
  // the id only takes the device's and its engine's locks for a moment.
  std::lock_guard<std::mutex> lock(m_cs);
  ASRProcess *device = Find(handle);
  if (device == nullptr) return -1;
  return device->SetOpt(ASR_OPT_SPEAKER_ID, &speakerId, sizeof speakerId);
}

void CaptureDeviceHost::FinishPendingAudio(int64_t handle,
                                           std::chrono::steady_clock::time_point deadline) {
  ASRProcess *device;
  {
    std::lock_guard<std::mutex> lock(m_cs);
    device = Find(handle);
  }
  // The caller holds device stops off, so the device outlives the wait.
  if (device != nullptr) device->FinishPendingAudio(deadline);
}

}  // namespace ASR
