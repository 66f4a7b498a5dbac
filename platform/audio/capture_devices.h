// The capture devices the system offers, and opening one of them.
//
// Without SONIVEX_AUDIO_DEVICES in the environment the devices are the ALSA capture devices
// of the sound cards, in card and device order. When the variable is set (set but empty
// means no device at all) it lists the devices itself, entries separated by ';':
//
//   NAME=file:PATH[,speed=F][,eof=silence|stop|close|loop]
//   NAME=alsa:PCM
//
// A file device plays a WAV file (16 kHz, 16-bit PCM, mono or stereo) paced at F times real
// time (default 1; 0 delivers as fast as the reader takes the buffers, dropping nothing). At
// the end of the file it delivers silence (default), stops delivering without a report, reports
// that it has closed, or starts again. An ALSA entry names any PCM of the ALSA configuration.
// NAME is UTF-8; names are cut to 31 characters. A malformed entry refuses the whole list,
// with a message naming the entry, so that no device is silently left out or renumbered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/capture_device.h"

namespace platform {

inline constexpr char kAudioDevicesVariable[] = "SONIVEX_AUDIO_DEVICES";
// Device names are cut to this many characters (not bytes).
inline constexpr size_t kCaptureDeviceNameChars = 31;

enum class FileDeviceEnd { kSilence, kStop, kClose, kLoop };

struct CaptureDeviceSpec {
  enum class Kind { kAlsa, kFile };

  std::string name;  // UTF-8, at most kCaptureDeviceNameChars characters
  Kind kind = Kind::kAlsa;
  std::string target;  // the ALSA PCM name, or the WAV file's path
  double speed = 1;    // file devices: times real time, 0 = as fast as read
  FileDeviceEnd end = FileDeviceEnd::kSilence;
};

// Parses a SONIVEX_AUDIO_DEVICES value. False, with a message naming the entry in `error`,
// when an entry is malformed; `devices` is then left empty.
bool ParseAudioDeviceList(std::string_view text, std::vector<CaptureDeviceSpec> *devices,
                          std::string *error);

struct CaptureDeviceList {
  std::vector<CaptureDeviceSpec> devices;
  std::string error;  // why the list is empty when it could not be read
};

// The devices as they are now (the environment and the sound cards are read on every call).
CaptureDeviceList ListCaptureDevices();

// Opens device `index` of ListCaptureDevices() for `format` (16-bit PCM, 1 or 2 channels),
// posting its messages to `listener`, which must outlive the device. kOpened is posted before
// this returns; recording begins with CaptureDevice::Start. Null with a message in `error`
// when the device cannot be opened.
std::unique_ptr<CaptureDevice> OpenCaptureDevice(uint32_t index, const CaptureFormat &format,
                                                 CaptureListener *listener, std::string *error);
std::unique_ptr<CaptureDevice> OpenCaptureDevice(const CaptureDeviceSpec &spec,
                                                 const CaptureFormat &format,
                                                 CaptureListener *listener, std::string *error);

// `text` cut to at most `max_chars` UTF-8 characters, never inside a character.
std::string CutUtf8(std::string_view text, size_t max_chars);
// `text` with every byte that is not part of a well-formed UTF-8 character replaced by '?'.
std::string MakeValidUtf8(std::string_view text);

}  // namespace platform
