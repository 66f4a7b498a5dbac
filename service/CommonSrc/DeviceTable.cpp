#include "service/CommonSrc/DeviceTable.h"

#include <algorithm>
#include <cstring>

#include "service/CommonSrc/ResultLines.h"

namespace ASR {

DeviceInfo MakeDeviceInfo(int channel_type, std::string_view device_name,
                          std::string_view mono_role, std::string_view left_role,
                          std::string_view right_role) {
  DeviceInfo info;
  info.channelType = channel_type;
  info.deviceName = CutCp936(device_name, kMaxDeviceNameBytes);
  if (channel_type == 1) {
    info.role = CutCp936(mono_role, kMaxRoleBytes);
    info.role2 = info.role;
  } else {
    info.role = CutCp936(left_role, kMaxRoleBytes);
    info.role2 = CutCp936(right_role, kMaxRoleBytes);
  }
  return info;
}

DeviceTable &Devices() {
  static DeviceTable table;
  return table;
}

DeviceInfo *FindDeviceByName(DeviceTable &table, std::string_view name) {
  for (auto &[handle, info] : table.deviceMap) {
    // The stored name ends at its first NUL, as the fixed field it stands for did.
    std::string_view stored(info.deviceName.c_str());
    size_t n = std::min(stored.size(), name.size());
    if (n == 0 || std::memcmp(stored.data(), name.data(), n) == 0) return &info;
  }
  return nullptr;
}

void SetBothRoles(DeviceInfo &info, std::string_view role) {
  // A received role ends at its first NUL, as it did in the fixed field.
  info.role = CutCp936(role.substr(0, role.find('\0')), kMaxRoleBytes);
  info.role2 = info.role;
}

int MinVolume(int64_t device_handle) {
  DeviceTable &table = Devices();
  std::lock_guard<std::recursive_mutex> lock(table.lock);
  auto it = table.minVolumeMap.find(device_handle);
  return it == table.minVolumeMap.end() ? 0 : it->second;
}

}  // namespace ASR
