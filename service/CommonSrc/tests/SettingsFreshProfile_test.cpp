// The settings files of a user who never ran the service, over two starts: what the first
// start writes, and what only the second can write because the first reads come before
// the settings folder exists.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/fs/data_folders.h"
#include "service/CommonSrc/DeploymentSettings.h"
#include "service/CommonSrc/RouteConfig.h"
#include "service/CommonSrc/tests/settings_test_util.h"

namespace {

using settings_test::Gbk;
using settings_test::ReadBytes;
using settings_test::RunStart;
using settings_test::ScopedEnv;
using settings_test::TempFolder;

TEST(SettingsFreshProfile, TwoStartsFillRouteConfig) {
  ScopedEnv public_host(kPublicCloudHostVariable, nullptr);
  TempFolder home;
  const std::string documents = home.path() + "/Documents";
  const std::string route = documents + "/Kelvox/routeConfig.ini";
  const std::vector<std::string> devices = {"Mic A", "USB 2"};

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RunStart(documents, devices);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Create dir " + documents + "/Kelvox \n"), std::string::npos) << printed;
  // The reads before the folder exists cannot write their defaults, as expected: nothing
  // is said about it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  const std::optional<std::string> first = ReadBytes(route);
  ASSERT_TRUE(first.has_value());
  std::smatch id;
  ASSERT_TRUE(
      std::regex_search(*first, id, std::regex("=([0-9A-F]{12}[0-9a-f]{4}[0-9A-F]{16})\r\n")));
  const std::string first_start =
      "[引擎种类]\r\n当前引擎=4\r\n"
      "[Ip地址和端口]\r\n阿里Ip=127.0.0.1\r\n阿里端口=80\r\n"
      "[热词配置]\r\n热词Id=" +
      id[1].str() +
      "\r\n"
      "[Mic A]\r\n声道类型=1\r\n单声道角色=角色1\r\n左声道角色=左声道角色1\r\n"
      "右声道角色=右声道角色1\r\n麦克风最小音量=50\r\n"
      "[USB 2]\r\n声道类型=0\r\n单声道角色=角色2\r\n左声道角色=左声道角色2\r\n"
      "右声道角色=右声道角色2\r\n";
  EXPECT_EQ(*first, Gbk(first_start));
  EXPECT_EQ(ReadBytes(documents + "/Kelvox/sigleDeviceultiplyMan.ini"), "");

  testing::internal::CaptureStdout();
  RunStart(documents, devices);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadBytes(route), Gbk(first_start +
                                  "[当前客户端设置]\r\n当前客户端种类=1\r\n"
                                  "[远程显示设置]\r\nip地址=\r\n"
                                  "[音频设置]\r\n音频存储路径=" +
                                  documents + "/Kelvox/Sound\r\n"));

  // A third start reads everything and writes nothing.
  const std::optional<std::string> second = ReadBytes(route);
  testing::internal::CaptureStdout();
  RunStart(documents, devices);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadBytes(route), second);
}

}  // namespace
