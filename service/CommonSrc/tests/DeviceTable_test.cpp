#include "service/CommonSrc/DeviceTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ASR::DeviceInfo;
using ASR::DeviceTable;

TEST(DeviceTable, InfoFromSettings) {
  DeviceInfo mono = ASR::MakeDeviceInfo(1, "Mic", "R", "L", "Rt");
  EXPECT_EQ(mono.role, "R");
  EXPECT_EQ(mono.role2, "R");
  DeviceInfo stereo = ASR::MakeDeviceInfo(2, "Mic", "R", "L", "Rt");
  EXPECT_EQ(stereo.role, "L");
  EXPECT_EQ(stereo.role2, "Rt");
  DeviceInfo longRoles = ASR::MakeDeviceInfo(2, std::string(120, 'n'), "", std::string(60, 'l'),
                                             "\xD6\xD0" + std::string(48, 'r'));
  EXPECT_EQ(longRoles.deviceName, std::string(99, 'n'));
  EXPECT_EQ(longRoles.role, std::string(49, 'l'));
  EXPECT_EQ(longRoles.role2, "\xD6\xD0" + std::string(47, 'r'));
}

// Names are compared over the shorter of the stored and the received name, in ascending
// handle order, so a failed device (handle 0) comes first.
TEST(DeviceTable, FindByNamePrefixBothWays) {
  DeviceTable table;
  table.deviceMap[0] = ASR::MakeDeviceInfo(1, "Broken", "r0", "", "");
  table.deviceMap[300] = ASR::MakeDeviceInfo(1, "USB Mic", "r1", "", "");
  table.deviceMap[200] = ASR::MakeDeviceInfo(2, "Array", "", "l2", "r2");
  struct Case {
    std::string received;
    const char *found;  // device name, or nullptr
  };
  const Case cases[] = {
      {"USB Mic", "USB Mic"},
      {"USB", "USB Mic"},                // received is a prefix of the stored name
      {"USB Mic (2) extra", "USB Mic"},  // stored is a prefix of the received name
      {"", "Broken"},                    // N = 0 matches the first entry
      {"Array", "Array"},
      {"Arrays", "Array"},
      {"usb mic", nullptr},  // bytes, not case-folded
      {"Mic", nullptr},
      {std::string("USB\0x", 5), nullptr},  // the received length counts, NULs included
  };
  for (const auto &c : cases) {
    DeviceInfo *info = ASR::FindDeviceByName(table, c.received);
    if (c.found == nullptr) {
      EXPECT_EQ(info, nullptr) << c.received;
    } else {
      ASSERT_NE(info, nullptr) << c.received;
      EXPECT_EQ(info->deviceName, c.found);
    }
  }
  DeviceTable empty;
  EXPECT_EQ(ASR::FindDeviceByName(empty, ""), nullptr);
}

TEST(DeviceTable, SetRoleFillsBothFieldsAndCuts) {
  DeviceInfo info = ASR::MakeDeviceInfo(2, "Array", "", "l", "r");
  ASR::SetBothRoles(info, "Chair");
  EXPECT_EQ(info.role, "Chair");
  EXPECT_EQ(info.role2, "Chair");
  std::string longRole = "a";
  for (int i = 0; i < 30; ++i) longRole += "\xD6\xD0";
  ASR::SetBothRoles(info, longRole);
  EXPECT_EQ(info.role, longRole.substr(0, 49));
  EXPECT_EQ(info.role2, info.role);
  ASR::SetBothRoles(info, std::string("Ann\0Bob", 7));
  EXPECT_EQ(info.role, "Ann");
}

}  // namespace
