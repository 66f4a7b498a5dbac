// The device half of the in-process API: listing microphones and running a whole device
// (capture, engines, recordings) for a caller with a result callback of its own.
//
// The engines report with the internal callback type, which carries the recording path as
// a std::string and no caller context; one trampoline turns that into the caller's C
// callback, found by the device handle the engine reports with. The table maps each open
// device to its object and its caller's callback.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/text/text_codec.h"
#include "service/CommonSrc/ASRProcess.h"
#include "service/CommonSrc/AudioCapute2.h"
#include "service/CommonSrc/ResultLines.h"
#include "service/CommonSrc/RouteConfig.h"
#include "service/CommonSrc/ServiceState.h"
#include "service/api/include/sonivex.h"

namespace ASR {
namespace {

constexpr size_t kDeviceNameBytes = 32;  // the caller's name buffer, with its NUL

struct ApiDevice {
  std::unique_ptr<ASRProcess> process;
  ::ASRResultCallback callback = nullptr;
};

// Open devices by handle. The lock is never held while a device opens, closes or calls
// back, so a callback may run while another device is being opened or closed.
std::mutex &ApiDeviceLock() {
  static std::mutex lock;
  return lock;
}

std::map<int64_t, ApiDevice> &ApiDeviceTable() {
  static auto *devices = new std::map<int64_t, ApiDevice>;  // lives until the process ends
  return *devices;
}

ASRProcess *FindDevice(int64_t handle) {
  std::lock_guard<std::mutex> lock(ApiDeviceLock());
  auto it = ApiDeviceTable().find(handle);
  return it != ApiDeviceTable().end() ? it->second.process.get() : nullptr;
}

int DeliverToCaller(int64_t deviceHandle, int channelCode, uint16_t speakerId,
                    std::string soundPath, const char *text, int textLen) {
  ::ASRResultCallback callback = nullptr;
  {
    std::lock_guard<std::mutex> lock(ApiDeviceLock());
    auto it = ApiDeviceTable().find(deviceHandle);
    if (it != ApiDeviceTable().end()) callback = it->second.callback;
  }
  if (callback == nullptr) return 0;
  return callback(deviceHandle, channelCode, speakerId, soundPath.c_str(), text, textLen);
}

// Recordings of in-process devices go to the service's audio folder. Without the service's
// start-up no front end has named itself, so the folder is "Sound" under the audio store
// path, where a service started by an unnamed front end would record.
void SettleAudioFolder() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (State().audioFolder.empty()) State().audioFolder = ReadAudioStorePath() + "/Sound/";
  });
}

}  // namespace
}  // namespace ASR

using ASR::ApiDevice;
using ASR::ASRProcess;

extern "C" int ASRGetDeviceCount(void) {
  return ASR::AudioCapute2::DeviceCount();
}

extern "C" int ASRGetDeviceName(int deviceIndex, char *name) {
  if (name == nullptr) return -1;
  name[0] = '\0';
  if (deviceIndex < 0 || deviceIndex >= ASR::AudioCapute2::DeviceCount()) return -1;
  const std::string full = ASR::AudioCapute2::DeviceName(static_cast<uint32_t>(deviceIndex));
  const std::string cut = ASR::CutCp936(full, ASR::kDeviceNameBytes - 1);
  std::memcpy(name, cut.c_str(), cut.size() + 1);
  return 1;
}

extern "C" int64_t ASROpen(int asrType, int deviceIndex, char *roles, char *host, int port,
                           ASRResultCallback callback) {
  ASR::SettleAudioFolder();
  std::unique_ptr<ASRProcess> process;
  try {
    process = std::make_unique<ASRProcess>();
  } catch (const std::exception &) {
    return 0;
  }
  ASRProcess *device = process.get();
  const int64_t handle = device->Handle();
  {
    // In the table before Init: the engines may report before Init returns.
    std::lock_guard<std::mutex> lock(ASR::ApiDeviceLock());
    ASR::ApiDeviceTable()[handle] = ApiDevice{std::move(process), callback};
  }
  // The engines file their recordings under the role, which the file system takes in UTF-8.
  const std::string role = platform::Cp936ToUtf8(roles != nullptr ? roles : "");
  const int result = device->Init(asrType, deviceIndex, role.c_str(), host, port,
                                  callback != nullptr ? ASR::DeliverToCaller : nullptr);
  if (result == 1) return handle;
  {
    std::lock_guard<std::mutex> lock(ASR::ApiDeviceLock());
    process = std::move(ASR::ApiDeviceTable()[handle].process);
    ASR::ApiDeviceTable().erase(handle);
  }
  return 0;  // the failed device goes with `process`
}

extern "C" int ASRSetOpt(int64_t deviceHandle, int option, void *value, int length) {
  if (deviceHandle == 0) return -1;
  ASRProcess *device = ASR::FindDevice(deviceHandle);
  if (device == nullptr) return -1;
  return device->SetOpt(option, value, length);
}

extern "C" int ASRClose(int64_t deviceHandle) {
  if (deviceHandle == 0) return -1;
  ASRProcess *device = ASR::FindDevice(deviceHandle);
  if (device == nullptr) return -1;
  // The engines still report while they stop, so the callback stays in the table until
  // the device has closed.
  const int result = device->Close();
  std::unique_ptr<ASRProcess> process;
  {
    std::lock_guard<std::mutex> lock(ASR::ApiDeviceLock());
    auto it = ASR::ApiDeviceTable().find(deviceHandle);
    if (it != ASR::ApiDeviceTable().end()) {
      process = std::move(it->second.process);
      ASR::ApiDeviceTable().erase(it);
    }
  }
  return result;
}
