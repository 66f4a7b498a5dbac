// The service's table of opened devices: deviceMap (device handle -> DeviceInfo, ascending
// by handle), llHandle (handles in opening order; entry 0 receives serial speaker ids) and
// the per-device minimum volumes, all guarded by the device-map lock. Result lines are
// built and written under the same lock, so a role changed by command "03" and the lines
// that carry it never race.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace ASR {

inline constexpr size_t kMaxDevices = 16;
// The role and name fields hold 49 bytes of code page 936 text (50 with the terminator in
// the record the front ends were written against); longer texts are cut at a character.
inline constexpr size_t kMaxRoleBytes = 49;
inline constexpr size_t kMaxDeviceNameBytes = 99;

// One opened (or failed) device. Texts are code page 936.
struct DeviceInfo {
  int channelType = 0;     // 1 mono, 2 stereo
  std::string deviceName;  // the capture device's name
  std::string role;        // mono role, or the left role of a stereo device
  std::string role2;       // mono role again, or the right role
};

// Builds a DeviceInfo from the settings of a device, cutting over-long texts.
DeviceInfo MakeDeviceInfo(int channel_type, std::string_view device_name,
                          std::string_view mono_role, std::string_view left_role,
                          std::string_view right_role);

struct DeviceTable {
  std::recursive_mutex lock;  // the device-map lock
  std::map<int64_t, DeviceInfo> deviceMap;
  std::array<int64_t, kMaxDevices> llHandle{};
  std::map<int64_t, int> minVolumeMap;
};

DeviceTable &Devices();

// The first entry, in ascending handle order, whose stored name and the given name agree
// over the shorter of the two (so an empty name matches the first entry). Caller holds the
// lock. Null when the table is empty.
DeviceInfo *FindDeviceByName(DeviceTable &table, std::string_view name);

// Gives both role fields of a device the same role, cut to kMaxRoleBytes.
void SetBothRoles(DeviceInfo &info, std::string_view role);

// The minimum peak volume of a device (0, no gate, when none is set). Takes the lock.
int MinVolume(int64_t device_handle);

}  // namespace ASR
