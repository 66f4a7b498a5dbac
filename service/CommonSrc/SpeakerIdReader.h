// The serial speaker-id reader (client kind 2: one microphone shared by several speakers).
// A device on a serial port sends fixed-length frames that carry the id of whoever is
// speaking; the reader cuts the byte stream into frames, takes the id from two configured
// byte positions and, when the speaker-name file knows the id, sets it on the first
// device (entry 0 of llHandle), whose result lines then carry that person's name.
//
// Settings ([串口设置] of routeConfig.ini): 串口索引 (n for COMn, i.e. /dev/ttyS{n-1}, or an
// absolute device path), 波特率, 数据长度 (bytes per frame, 2 to 1024) and 麦克风标志位 (two
// digits from 1 to the frame length: the 1-based positions of the id's high and low
// byte). Settings the reader cannot work with are printed and the reader does not start;
// a port that cannot be opened is retried every 2000 ms. Frames are counted from the first
// byte after the port opened; there is no start marker.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "service/CommonSrc/RouteConfig.h"

namespace ASR {

inline constexpr int kMinSpeakerFrameLength = 2;
inline constexpr int kMaxSpeakerFrameLength = 1024;

inline constexpr std::chrono::milliseconds kPortRetryPause{2000};
inline constexpr std::chrono::milliseconds kUnknownSpeakerPause{1500};
inline constexpr std::chrono::milliseconds kNoBytePause{100};

// Where the id sits in a frame; positions are 0-based.
struct SpeakerIdLayout {
  size_t frameLength = 0;
  size_t high = 0;
  size_t low = 0;
};

// Checks 数据长度 and 麦克风标志位 and gives the layout; false with the reason otherwise.
bool MakeSpeakerIdLayout(int frame_length, std::string_view positions, SpeakerIdLayout *layout,
                         std::string *why);

// The id of a whole frame: high byte * 256 + low byte, both unsigned.
uint16_t SpeakerIdOfFrame(const unsigned char *frame, const SpeakerIdLayout &layout);

// "COM" + 串口索引, or 串口索引 itself when it is an absolute path.
std::string SerialPortName(std::string_view port_index);

class SpeakerIdReader {
 public:
  // Applies an id that has a name (by default: ApplySpeakerIdToFirstDevice).
  using Apply = std::function<void(uint16_t id)>;
  // Waits the given time; false when the reader is to stop instead (the service's reader
  // never stops).
  using Pause = std::function<bool(std::chrono::milliseconds)>;

  SpeakerIdReader(const RouteConfig &config, Apply apply, Pause pause);

  // Reads the settings, opens the port and handles frames; returns only when the settings
  // are refused or a pause answers false.
  void Run();

 private:
  const RouteConfig &config_;
  Apply apply_;
  Pause pause_;
};

// Sets the id on the device in entry 0 of llHandle, when there is one, and keeps it as the
// last id read. Waits while the devices are being started or closed, so the id lands on
// an open device.
void ApplySpeakerIdToFirstDevice(uint16_t id);

// Sets the last id read (if any) on the device now in entry 0 of llHandle: the speaker
// who spoke last is still speaking after the devices were opened again ("02"). The caller
// holds device starts and stops off (DeviceOperationsMutex).
void ApplyLastSpeakerIdLocked();

// The reader thread of the service: settings from TheRouteConfig, ids to the first device,
// real pauses. Never returns unless the settings are refused.
void SpeakerIdReaderThread();

}  // namespace ASR
