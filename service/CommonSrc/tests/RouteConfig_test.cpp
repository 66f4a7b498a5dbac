/*
 * Tests the route settings readers. Each test writes a code page 936 routeConfig.ini under a
 * temporary documents folder, builds a RouteConfig from that folder, then calls readers and checks
 * both what they answer and the file's bytes afterwards, because a reader that finds a key missing
 * writes its default back. The client kind, read when the config is built, decides which host and
 * port keys an engine uses. Hot word ids, the speaker name file and creating the folders are
 * covered too.
 */
#include "service/CommonSrc/RouteConfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/fs/data_folders.h"
#include "service/CommonSrc/DeploymentSettings.h"
#include "service/CommonSrc/tests/settings_test_util.h"

namespace {

using settings_test::Gbk;
using settings_test::ReadBytes;
using settings_test::ScopedEnv;
using settings_test::TempFolder;
using settings_test::WriteBytes;

// Thirty-two hex digits with only the four from bytes 6 and 7 in lower case, as FormatVocabularyId
// produces (0x6A, 0xBC gives "6abc").
const std::regex kVocabularyId("^[0-9A-F]{12}[0-9a-f]{4}[0-9A-F]{16}$");

// Every case file starts with this section so BuildRouteConfig has a client kind; a case's before
// and after texts follow it, with CRLF line ends throughout.
std::string ClientSection(int kind) {
  return "[当前客户端设置]\r\n当前客户端种类=" + std::to_string(kind) + "\r\n";
}

// Every reader against a real routeConfig.ini: its result, and the file's text after.
TEST(RouteConfig, ReadersWriteDefaultsBackAsTheyRead) {
  using Read = std::function<std::string(const RouteConfig &)>;
  const auto num = [](int v) { return std::to_string(v); };
  const Read engine = [&](const RouteConfig &c) { return num(ReadCurrentEngine(c)); };
  // Host and port are read in separate statements so the host's default is written to the file
  // before the port's, fixing the order the after text expects.
  const auto host_port = [&](int e) {
    return Read([e, num](const RouteConfig &c) {
      const std::string host = ReadEngineHost(e, c);
      return host + " " + num(ReadEnginePort(e, c));
    });
  };
  // One reader run against one file: its answer is flattened to a string so every reader fits the
  // same table.
  struct Case {
    const char *what;
    int kind;
    std::string before;  // after the client-kind section
    Read read;
    std::string want;
    std::string after;  // after the client-kind section
  };
  const std::string sound = "/Kelvox/Sound";  // under the documents folder
  const std::string address = "[Ip地址和端口]\r\n";
  // An invalid engine value (3, " 2", empty) reads as 4 and is overwritten with 4. A port of
  // "8080x" or a baud rate of "x" is parsed leniently (8080, 0) and left in the file as written.
  const std::vector<Case> cases = {
      {"engine missing", 1, "", engine, "4", "[引擎种类]\r\n当前引擎=4\r\n"},
      {"engine 0", 1, "[引擎种类]\r\n当前引擎=0\r\n", engine, "0", "[引擎种类]\r\n当前引擎=0\r\n"},
      {"engine 2", 1, "[引擎种类]\r\n当前引擎=2\r\n", engine, "2", "[引擎种类]\r\n当前引擎=2\r\n"},
      {"engine 3", 1, "[引擎种类]\r\n当前引擎=3\r\n", engine, "4", "[引擎种类]\r\n当前引擎=4\r\n"},
      {"engine ' 2'", 1, "[引擎种类]\r\n当前引擎=\" 2\"\r\n", engine, "4",
       "[引擎种类]\r\n当前引擎=4\r\n"},
      {"engine '2 '", 1, "[引擎种类]\r\n当前引擎='2 '\r\n", engine, "4",
       "[引擎种类]\r\n当前引擎=4\r\n"},
      {"engine empty", 1, "[引擎种类]\r\n当前引擎=\r\n", engine, "4",
       "[引擎种类]\r\n当前引擎=4\r\n"},
      // Engine 4 (and 0) read the real-time server keys.
      {"real-time defaults", 1, "", host_port(4), "127.0.0.1 80",
       address + "阿里Ip=127.0.0.1\r\n阿里端口=80\r\n"},
      {"real-time for engine 0", 1, address + "阿里Ip=10.1.2.3\r\n", host_port(0), "10.1.2.3 80",
       address + "阿里Ip=10.1.2.3\r\n阿里端口=80\r\n"},
      {"real-time kept", 1, address + "阿里Ip=h\r\n阿里端口=8080x\r\n", host_port(4), "h 8080",
       address + "阿里Ip=h\r\n阿里端口=8080x\r\n"},
      // Engine 2 reads only the client-library keys, whatever the client kind.
      {"client library", 1, address + "阿里Ip=x\r\n", host_port(2), "127.0.0.1 12000",
       address + "阿里Ip=x\r\n汀络Ip=127.0.0.1\r\n汀络端口=12000\r\n"},
      {"client library kind 3", 3, "", host_port(2), "127.0.0.1 12000",
       address + "汀络Ip=127.0.0.1\r\n汀络端口=12000\r\n"},
      // Client kind 3 with engine 4 or 0: the public host; the file is neither read nor written.
      {"public cloud", 3, "", host_port(4), std::string(kDefaultPublicCloudHost) + " 443", ""},
      {"public cloud engine 0", 3, address + "阿里Ip=x\r\n阿里端口=1\r\n", host_port(0),
       std::string(kDefaultPublicCloudHost) + " 443", address + "阿里Ip=x\r\n阿里端口=1\r\n"},
      {"display address", 1, "", [](const RouteConfig &c) { return ReadResultShowAddress({}, c); },
       "", "[远程显示设置]\r\nip地址=\r\n"},
      {"display address kept", 1, "[远程显示设置]\r\nip地址=1.2.3.4\r\n",
       [](const RouteConfig &c) { return ReadResultShowAddress({}, c); }, "1.2.3.4",
       "[远程显示设置]\r\nip地址=1.2.3.4\r\n"},
      {"baud", 1, "", [&](const RouteConfig &c) { return num(ReadBaudRate(c)); }, "9600",
       "[串口设置]\r\n波特率=9600\r\n"},
      {"baud x", 1, "[串口设置]\r\n波特率=x\r\n",
       [&](const RouteConfig &c) { return num(ReadBaudRate(c)); }, "0",
       "[串口设置]\r\n波特率=x\r\n"},
      {"serial", 1, "[串口设置]\r\n波特率=4800\r\n",
       [&](const RouteConfig &c) {
         // One read after the other: each writes its default back, and the file's order is
         // checked (the operands of one expression may be evaluated in any order).
         const std::string index = ReadSerialPortIndex(c);
         const std::string length = num(ReadFrameLength(c));
         return index + " " + length + " " + ReadIdBytePositions(c);
       },
       "1 11 26", "[串口设置]\r\n波特率=4800\r\n串口索引=1\r\n数据长度=11\r\n麦克风标志位=26\r\n"},
      {"frame length", 1, "[串口设置]\r\n数据长度= -12abc\r\n",
       [&](const RouteConfig &c) { return num(ReadFrameLength(c)); }, "-12",
       "[串口设置]\r\n数据长度= -12abc\r\n"},
      {"minimum volume", 1, "[Mic]\r\n声道类型=1\r\n",
       [&](const RouteConfig &c) { return num(ReadDeviceMinVolume("Mic", c)); }, "50",
       "[Mic]\r\n声道类型=1\r\n麦克风最小音量=50\r\n"},
      {"minimum volume set", 1, "[Mic]\r\n麦克风最小音量=35abc\r\n",
       [&](const RouteConfig &c) { return num(ReadDeviceMinVolume("mic", c)); }, "35",
       "[Mic]\r\n麦克风最小音量=35abc\r\n"},
      {"device roles", 1, "[Mic]\r\n声道类型=2\r\n左声道角色=甲\r\n",
       [](const RouteConfig &c) {
         // Only the keys present come back; the mono and right roles are empty, and nothing is
         // written.
         const DeviceSettings d = ReadDeviceSettings("Mic", c);
         return d.channel_type + "|" + d.mono_role + "|" + d.left_role + "|" + d.right_role;
       },
       "2||甲|", "[Mic]\r\n声道类型=2\r\n左声道角色=甲\r\n"},
      {"device defaults", 1, "[Mic]\r\n麦克风最小音量=10\r\n",
       [](const RouteConfig &c) {
         // Keys already in a section stay and the missing ones are appended after them; a device
         // with no section gets a new one. Here index 0 gives roles ending in 1 and channel type
         // 1, and index 1 gives roles ending in 2 and channel type 0.
         WriteDeviceDefaults("Mic", 0, c);
         WriteDeviceDefaults("USB 2", 1, c);
         return std::string();
       },
       "",
       "[Mic]\r\n麦克风最小音量=10\r\n声道类型=1\r\n单声道角色=角色1\r\n左声道角色=左声道角色1\r\n"
       "右声道角色=右声道角色1\r\n[USB 2]\r\n声道类型=0\r\n单声道角色=角色2\r\n"
       "左声道角色=左声道角色2\r\n右声道角色=右声道角色2\r\n"},
  };
  // With the public-host variable given no value, the public-cloud cases expect
  // kDefaultPublicCloudHost on port 443.
  ScopedEnv public_host(kPublicCloudHostVariable, nullptr);
  for (const Case &c : cases) {
    // A fresh folder per case, so defaults written back by one case never show up in the next
    // one's file.
    TempFolder docs;
    const std::string path = docs.path() + "/Kelvox/routeConfig.ini";
    WriteBytes(path, Gbk(ClientSection(c.kind) + c.before));
    const RouteConfig config = BuildRouteConfig(docs.path());
    // If the client kind is misread, the rest of the case is meaningless, so this stops the case.
    ASSERT_EQ(config.client_kind, c.kind);
    EXPECT_EQ(c.read(config), c.want) << c.what;
    EXPECT_EQ(ReadBytes(path), Gbk(ClientSection(c.kind) + c.after)) << c.what;
  }
}

TEST(RouteConfig, AudioFolderDefaultsToThePerUserSoundFolder) {
  TempFolder docs;
  const std::string path = docs.path() + "/Kelvox/routeConfig.ini";
  WriteBytes(path, "");
  const RouteConfig config = BuildRouteConfig(docs.path());
  const std::string sound = docs.path() + "/Kelvox/Sound";
  // An empty file yields the per-user folder, and both the client kind section (kind 1) and the
  // audio path key are written back.
  EXPECT_EQ(ReadAudioStorePath(config), sound);
  EXPECT_EQ(
      ReadBytes(path),
      Gbk("[当前客户端设置]\r\n当前客户端种类=1\r\n[音频设置]\r\n音频存储路径=" + sound + "\r\n"));
  // The same config, unchanged, picks up the new path, so the reader goes back to the file on each
  // call.
  WriteBytes(path, Gbk("[音频设置]\r\n音频存储路径=/srv/录音\r\n"));
  EXPECT_EQ(ReadAudioStorePath(config), "/srv/录音");
}

// Leading blanks and a sign are accepted, trailing text is ignored, and non-numbers read as 0;
// out-of-range values clamp to the int limits.
TEST(RouteConfig, ClientKindIsAnAtoiLikeInteger) {
  const struct {
    const char *value;
    int kind;
  } cases[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"x", 0}, {"3abc", 3}, {" 2", 2}, {"-1", -1}};
  for (const auto &c : cases) {
    TempFolder docs;
    WriteBytes(docs.path() + "/Kelvox/routeConfig.ini",
               Gbk(std::string("[当前客户端设置]\r\n当前客户端种类=") + c.value + "\r\n"));
    EXPECT_EQ(BuildRouteConfig(docs.path()).client_kind, c.kind) << c.value;
  }
  EXPECT_EQ(SettingToInt("99999999999"), 2147483647);
  EXPECT_EQ(SettingToInt("-99999999999"), -2147483647 - 1);
  EXPECT_EQ(SettingToInt("\t+7z"), 7);
}

// An empty id is replaced in its own place, leaving the following section untouched; the new id is
// printed once, remembered by VocabularyId and returned again by the next call.
TEST(RouteConfig, VocabularyIdIsCreatedOnceAndKept) {
  TempFolder docs;
  const std::string path = docs.path() + "/Kelvox/routeConfig.ini";
  // Present but empty: a new id in the key's place.
  WriteBytes(path, Gbk(ClientSection(1) + "[热词配置]\r\n热词Id=\r\n[x]\r\ny=1\r\n"));
  const RouteConfig config = BuildRouteConfig(docs.path());
  testing::internal::CaptureStdout();
  const std::string id = EnsureHotWordId(config);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "guid: " + id + "\n");
  EXPECT_TRUE(std::regex_match(id, kVocabularyId)) << id;
  EXPECT_EQ(ReadBytes(path),
            Gbk(ClientSection(1) + "[热词配置]\r\n热词Id=" + id + "\r\n[x]\r\ny=1\r\n"));
  EXPECT_EQ(VocabularyId(), id);
  EXPECT_EQ(EnsureHotWordId(config), id);

  // A present value never changes, whatever it looks like.
  WriteBytes(path, Gbk("[热词配置]\r\n热词Id=kept-as-is\r\n"));
  EXPECT_EQ(EnsureHotWordId(config), "kept-as-is");
  EXPECT_EQ(VocabularyId(), "kept-as-is");
  EXPECT_EQ(ReadBytes(path), Gbk("[热词配置]\r\n热词Id=kept-as-is\r\n"));

  // Fresh ids differ.
  WriteBytes(path, "");
  const std::string first = EnsureHotWordId(config);
  WriteBytes(path, "");
  EXPECT_NE(EnsureHotWordId(config), first);
}

TEST(RouteConfig, VocabularyIdFormatMixesCase) {
  const std::array<uint8_t, 16> guid = {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x6A, 0xBC,
                                        0xDE, 0xF0, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
  EXPECT_EQ(FormatVocabularyId(guid), "ABCDEF0123456abcDEF00A1B2C3D4E5F");
}

// Keys are four hex digits, matched without regard to case ("abcd" serves 0xABCD); with no file,
// or no key for an id, the name is empty.
TEST(RouteConfig, SpeakerNamesByFourHexDigits) {
  TempFolder docs;
  const RouteConfig config = BuildRouteConfig(docs.path());
  EXPECT_EQ(ReadSpeakerName(0x00AB, config), "");
  WriteBytes(config.speaker_name_path,
             Gbk("[单麦多人设置]\r\n00AB=张三\r\n0000=无名\r\nabcd=李四\r\n"));
  EXPECT_EQ(ReadSpeakerName(0x00AB, config), "张三");
  EXPECT_EQ(ReadSpeakerName(0, config), "无名");
  EXPECT_EQ(ReadSpeakerName(0xABCD, config), "李四");
  EXPECT_EQ(ReadSpeakerName(0x1234, config), "");
  // Making sure the file exists never changes it.
  EnsureSpeakerNameFile(config);
  EXPECT_EQ(ReadBytes(config.speaker_name_path),
            Gbk("[单麦多人设置]\r\n00AB=张三\r\n0000=无名\r\nabcd=李四\r\n"));
}

TEST(RouteConfig, CreateConfigFileMakesTheFoldersAndAnEmptyFile) {
  TempFolder home;
  const RouteConfig config = BuildRouteConfig(home.path() + "/Documents");
  testing::internal::CaptureStdout();
  // The announcement (with its trailing space) is printed only when the Kelvox folder is made; the
  // file is created empty.
  CreateConfigFile(config);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Create dir " + home.path() + "/Documents/Kelvox \n");
  EXPECT_EQ(ReadBytes(config.route_config_path), "");
  // An existing file is never emptied, and an existing folder is not announced.
  WriteBytes(config.route_config_path, "[s]\r\nk=v\r\n");
  testing::internal::CaptureStdout();
  CreateConfigFile(config);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ReadBytes(config.route_config_path), "[s]\r\nk=v\r\n");
}

TEST(RouteConfig, BuildsFromTheDocumentsFolder) {
  TempFolder docs;
  ScopedEnv env("XDG_DOCUMENTS_DIR", docs.path().c_str());
  // With no folder given, the documents folder comes from XDG_DOCUMENTS_DIR.
  const RouteConfig config = BuildRouteConfig();
  EXPECT_EQ(config.route_config_path, docs.path() + "/Kelvox/routeConfig.ini");
  EXPECT_EQ(config.speaker_name_path, docs.path() + "/Kelvox/sigleDeviceultiplyMan.ini");
}

}  // namespace
