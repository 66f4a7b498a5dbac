// A device host without microphones or engines, for tests and for front-end developers
// who want to see Sonivex's lines without hardware. Devices are listed by
// SONIVEX_TEST_DEVICES: entries separated by ';', each a UTF-8 name, optionally followed by
// "=fail" for a device that refuses to open or "=slow" for one that takes half a second
// to open, as a real device may (set but empty: no microphones).
//
// Results are scripted through a control FIFO (SONIVEX_TEST_CONTROL, created by the
// caller), one tab-separated command per line:
//   result <TAB> device index <TAB> channel code <TAB> speaker id (hex) <TAB> sound path <TAB> text
//       hands the text (bytes as they stand, i.e. code page 936) to the result callback,
//       as the device opened at that index would (handle -1 when none is open there);
//       a speaker id "-" stands for the id the device holds (SetSpeakerId; 0 until set),
//       which, as with real engines, only its first engine reports: channel 102 gets 0;
//   error <TAB> code <TAB> text
//       sends an error line with the UTF-8 text, as an engine does.
// Every open, close and speaker id set is printed, so a test sees what the service asked for.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "service/CommonSrc/DeviceHost.h"

namespace ASR {

class TestDeviceHost : public DeviceHost {
 public:
  struct Entry {
    std::string name;  // UTF-8, at most 31 characters
    bool fails = false;
    bool slow = false;
  };

  // Parses a device list; false with *error for a malformed one.
  static bool ParseDeviceList(std::string_view list, std::vector<Entry> *entries,
                              std::string *error);

  // control_path empty: no control FIFO.
  TestDeviceHost(std::vector<Entry> entries, std::string control_path);
  ~TestDeviceHost() override;

  int DeviceCount() override;
  std::string DeviceName(int index) override;
  int64_t OpenDevice(int asrType, int index, const std::string &roles, const std::string &host,
                     int port, ASRResultCallback callback) override;
  void CloseDevice(int64_t handle) override;
  int SetSpeakerId(int64_t handle, uint16_t speakerId) override;

  // Runs one control command (a line without its line feed).
  void RunControlLine(std::string_view line);

 private:
  struct Device {
    int index;
    uint16_t speakerId = 0;
  };

  void ControlLoop();

  const std::vector<Entry> entries_;
  const std::string controlPath_;
  std::mutex mutex_;
  std::map<int64_t, std::unique_ptr<Device>> open_;  // guarded by mutex_
  ASRResultCallback callback_ = nullptr;             // guarded by mutex_
  int wakeFd_ = -1;
  std::thread control_;
};

}  // namespace ASR
