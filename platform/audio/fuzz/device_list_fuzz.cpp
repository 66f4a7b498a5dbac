// Any text as SONIVEX_AUDIO_DEVICES: it parses or is refused naming an entry, and every
// device it gives has a short, printable UTF-8 name and a target.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio/capture_devices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<platform::CaptureDeviceSpec> devices;
  std::string error;
  if (!platform::ParseAudioDeviceList(text, &devices, &error)) {
    if (!devices.empty() || error.rfind("SONIVEX_AUDIO_DEVICES: entry \"", 0) != 0) std::abort();
    return 0;
  }
  for (const platform::CaptureDeviceSpec &device : devices) {
    if (device.name.empty() || device.target.empty()) std::abort();
    if (platform::MakeValidUtf8(device.name) != device.name) std::abort();
    if (platform::CutUtf8(device.name, platform::kCaptureDeviceNameChars) != device.name) {
      std::abort();
    }
    if (!(device.speed >= 0)) std::abort();
  }
  return 0;
}
