/*
 * Turns the serial port's byte stream into speaker ids. Run checks the frame layout and port
 * settings, retries the port until it opens, then fills fixed-size frames byte by byte and hands
 * each id with a known name to apply_. The service's thread sets ids on the device in entry 0 of
 * llHandle under DeviceOperationsMutex and remembers the last one, so ApplyLastSpeakerIdLocked can
 * set it again on a newly opened first device.
 */
#include "service/CommonSrc/SpeakerIdReader.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/serial/serial_port.h"
#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/DeviceHost.h"
#include "service/CommonSrc/DeviceTable.h"
#include "service/CommonSrc/ServiceDevices.h"

namespace ASR {
namespace {

// Positions are single digits, so only the first nine bytes can hold the id; with a 4-byte frame,
// '5' is refused.
bool IdPositionDigit(char c, int frame_length) {
  return c >= '1' && c <= '9' && c - '0' <= frame_length;
}

// Why the reader cannot work with its settings; empty when it can.
std::string CheckPortSettings(const std::string &port_name, int baud) {
  std::string path, error;
  if (!platform::SerialDevicePath(port_name, &path, &error)) return "串口索引: " + error;
  if (!platform::IsSerialBaudRate(baud)) {
    return "波特率 " + std::to_string(baud) + " is not one the serial driver offers";
  }
  return {};
}

// The last id set on the first device; guarded by DeviceOperationsMutex.
std::optional<uint16_t> &LastSpeakerId() {
  static std::optional<uint16_t> id;
  return id;
}

void ApplyToFirstDevice(uint16_t id) {
  int64_t first = 0;
  {
    DeviceTable &table = Devices();
    std::lock_guard<std::recursive_mutex> lock(table.lock);
    first = table.llHandle[0];
  }
  // The table lock is released before the device host call; a zero handle means there is no first
  // device, and nothing is set.
  if (first != 0) TheDeviceHost().SetSpeakerId(first, id);
}

}  // namespace

bool MakeSpeakerIdLayout(int frame_length, std::string_view positions, SpeakerIdLayout *layout,
                         std::string *why) {
  if (frame_length < kMinSpeakerFrameLength || frame_length > kMaxSpeakerFrameLength) {
    *why = "数据长度 " + std::to_string(frame_length) + " is outside " +
           std::to_string(kMinSpeakerFrameLength) + " to " +
           std::to_string(kMaxSpeakerFrameLength) + " bytes";
    return false;
  }
  if (positions.size() != 2 || !IdPositionDigit(positions[0], frame_length) ||
      !IdPositionDigit(positions[1], frame_length)) {
    // The highest digit allowed: 9, or the frame length when that is shorter.
    const int last = frame_length < 9 ? frame_length : 9;
    *why = "麦克风标志位 \"" + std::string(positions) + "\" must be two digits from 1 to " +
           std::to_string(last) + " (positions in a frame of " + std::to_string(frame_length) +
           " bytes)";
    return false;
  }
  layout->frameLength = static_cast<size_t>(frame_length);
  // Positions "34" in an 8-byte frame give high 2 and low 3 as 0-based indexes.
  layout->high = static_cast<size_t>(positions[0] - '1');
  layout->low = static_cast<size_t>(positions[1] - '1');
  return true;
}

uint16_t SpeakerIdOfFrame(const unsigned char *frame, const SpeakerIdLayout &layout) {
  // Bytes 0x01 at high and 0x2C at low give 1 * 256 + 44 = 300.
  return static_cast<uint16_t>(frame[layout.high] * 256 + frame[layout.low]);
}

std::string SerialPortName(std::string_view port_index) {
  // "3" becomes "COM3"; "/dev/ttyUSB0" is kept as it is.
  if (!port_index.empty() && port_index.front() == '/') return std::string(port_index);
  return "COM" + std::string(port_index);
}

SpeakerIdReader::SpeakerIdReader(const RouteConfig &config, Apply apply, Pause pause)
    : config_(config), apply_(std::move(apply)), pause_(std::move(pause)) {}

void SpeakerIdReader::Run() {
  const std::string positions = ReadIdBytePositions(config_);
  const int baud = ReadBaudRate(config_);
  const std::string portName = SerialPortName(ReadSerialPortIndex(config_));
  ConsolePrint("串口设置：串口名称 %s 波特率%d,标志位%s", portName.c_str(), baud,
               positions.c_str());

  const int frameLength = ReadFrameLength(config_);
  SpeakerIdLayout layout;
  std::string why;
  if (MakeSpeakerIdLayout(frameLength, positions, &layout, &why)) {
    // The port is checked only when the layout is valid, so why holds the first problem found.
    why = CheckPortSettings(portName, baud);
  }
  if (!why.empty()) {
    ConsolePrint("\nserial speaker-id reader not started: %s\n", why.c_str());
    return;
  }
  std::vector<unsigned char> frame(layout.frameLength);

  COM::ComXX port;
  ConsolePrint("---------------- %d ----------------- \n", 0);
  // Open is retried until it answers 1, waiting kPortRetryPause between tries; a pause that
  // answers false ends Run.
  for (int attempt = 1; port.Open(portName.c_str(), baud, 0, 8, 0) != 1; ++attempt) {
    if (!pause_(kPortRetryPause)) return;
    ConsolePrint("---------------- %d ----------------- \n", attempt);
  }
  ConsolePrint("serial port %s opened\n", portName.c_str());

  size_t filled = 0;
  for (;;) {
    char byte;
    if (port.ReadByte(&byte) != 1) {
      if (!pause_(kNoBytePause)) return;
      continue;
    }
    // filled counts the bytes of the current frame; at the frame length it goes back to 0, so the
    // next byte starts a new frame.
    frame[filled++] = static_cast<unsigned char>(byte);
    if (filled < frame.size()) continue;
    filled = 0;

    std::string bytes;
    char hex[4];
    for (unsigned char b : frame) {
      // Each byte prints as two hex digits and a space, which with the terminator fills the 4-byte
      // buffer exactly.
      std::snprintf(hex, sizeof hex, "%02x ", b);
      bytes += hex;
    }
    ConsolePrint("%s\n", bytes.c_str());

    const uint16_t id = SpeakerIdOfFrame(frame.data(), layout);
    ConsolePrint("currrentId %08x \n", static_cast<unsigned>(id));
    // An id the speaker-name file does not know is not applied; the reader waits
    // kUnknownSpeakerPause before reading on.
    if (!ReadSpeakerName(id, config_).empty()) {
      apply_(id);
    } else if (!pause_(kUnknownSpeakerPause)) {
      return;
    }
  }
}

void ApplySpeakerIdToFirstDevice(uint16_t id) {
  // Holding off device starts and stops keeps the first device open until the id is set.
  std::lock_guard<std::recursive_mutex> devices(DeviceOperationsMutex());
  // Kept even when no device is open, so ApplyLastSpeakerIdLocked can set it once the devices open
  // again.
  LastSpeakerId() = id;
  ApplyToFirstDevice(id);
}

void ApplyLastSpeakerIdLocked() {
  if (const std::optional<uint16_t> id = LastSpeakerId()) ApplyToFirstDevice(*id);
}

void SpeakerIdReaderThread() {
  SpeakerIdReader reader(TheRouteConfig(), ApplySpeakerIdToFirstDevice,
                         [](std::chrono::milliseconds pause) {
                           std::this_thread::sleep_for(pause);
                           return true;
                         });
  reader.Run();
}

}  // namespace ASR
