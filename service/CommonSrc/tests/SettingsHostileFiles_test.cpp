// The settings files as users' machines leave them: links that lead nowhere, files far too
// large, devices and FIFOs in their place, full disks, files saved by a UTF-8 editor. Each
// start runs in a child process with a deadline, so one that hangs fails the test.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "service/CommonSrc/DeploymentSettings.h"
#include "service/CommonSrc/RouteConfig.h"
#include "service/CommonSrc/tests/settings_test_util.h"
#include "tests/support/guarded_child.h"

namespace {

namespace fs = std::filesystem;
using morvik_test::RunGuarded;
using settings_test::Gbk;
using settings_test::ReadBytes;
using settings_test::RunStart;
using settings_test::ScopedEnv;
using settings_test::TempFolder;
using settings_test::WriteBytes;

constexpr size_t kLimit = platform::kProfileSizeLimit;

// Runs the settings reads of one start (RunStart) in a child process; what it printed on
// standard error, or nothing when it did not end.
std::optional<std::string> StartErrors(const std::string &documents,
                                       const std::vector<std::string> &devices) {
  return RunGuarded([&] {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunStart(documents, devices);
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
  });
}

size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class SettingsHostileFiles : public testing::Test {
 protected:
  SettingsHostileFiles() { fs::create_directories(settings_); }
  ScopedEnv public_host_{kPublicCloudHostVariable, nullptr};
  TempFolder docs_;
  const std::string settings_ = docs_.path() + "/Kelvox";
  const std::string route_ = settings_ + "/routeConfig.ini";
  const std::string speakers_ = settings_ + "/sigleDeviceultiplyMan.ini";
};

// routeConfig.ini as a link to a file not made yet (a user who keeps it with other
// settings elsewhere): the start makes the file there, and the link stays.
TEST_F(SettingsHostileFiles, DanglingLinkIsFollowedAndTheStartGoesOn) {
  fs::create_directories(docs_.path() + "/elsewhere");
  const std::string target = docs_.path() + "/elsewhere/route.ini";
  fs::create_symlink(target, route_);
  const std::optional<std::string> errors = StartErrors(docs_.path(), {"Mic"});
  ASSERT_TRUE(errors.has_value()) << "the start did not end";
  EXPECT_EQ(*errors, "");
  EXPECT_TRUE(fs::is_symlink(route_));
  const std::optional<std::string> written = ReadBytes(target);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->rfind(Gbk("[当前客户端设置]\r\n当前客户端种类=1\r\n"), 0), 0u) << *written;
  EXPECT_NE(written->find(Gbk("[引擎种类]\r\n当前引擎=4\r\n")), std::string::npos);
  EXPECT_NE(written->find(Gbk("[Mic]\r\n声道类型=1\r\n")), std::string::npos);

  // A link into a folder that is not there: every write fails and says so; the start goes
  // on with the defaults.
  fs::remove(route_);
  const std::string nowhere = docs_.path() + "/gone/route.ini";
  fs::create_symlink(nowhere, route_);
  const std::optional<std::string> refused = StartErrors(docs_.path(), {"Mic"});
  ASSERT_TRUE(refused.has_value()) << "the start did not end";
  const std::string head = "cannot write [引擎种类] 当前引擎=4 to " + route_ + ": cannot open " +
                           nowhere + ": No such file or directory\n";
  EXPECT_NE(refused->find(head), std::string::npos) << *refused;
  EXPECT_NE(refused->find("cannot write the defaults of [Mic] to " + route_), std::string::npos)
      << *refused;
  EXPECT_EQ(Count(*refused, "the hot words will go to a new vocabulary at every start"), 1u)
      << *refused;
  EXPECT_FALSE(fs::exists(docs_.path() + "/gone"));
}

// Files that are not read: reported once each, naming the file; the defaults are used and
// the file is left as it is (only the loss of the vocabulary id is told again).
TEST_F(SettingsHostileFiles, FilesTooLargeOrNotRegularAreReportedAndLeftAlone) {
  std::string large = Gbk("[引擎种类]\r\n当前引擎=2\r\n");
  large += ";" + std::string(kLimit, 'x') + "\r\n";
  const struct {
    const char *what;
    std::function<void(const std::string &)> make;
    std::string says;
  } cases[] = {
      {"too large", [&](const std::string &path) { WriteBytes(path, large); },
       " is " + std::to_string(large.size()) +
           " bytes long, more than the 1048576 a settings file may have"},
      {"link to /dev/zero", [](const std::string &path) { fs::create_symlink("/dev/zero", path); },
       " is not a regular file"},
      {"fifo", [](const std::string &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       " is not a regular file"},
  };
  for (const auto &c : cases) {
    fs::remove(route_);
    c.make(route_);
    const std::optional<std::string> errors = RunGuarded([&] {
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      RunStart(docs_.path(), {"Mic"});
      const int engine = ReadCurrentEngine(BuildRouteConfig(docs_.path()));
      testing::internal::GetCapturedStdout();
      return std::to_string(engine) + "|" + testing::internal::GetCapturedStderr();
    });
    ASSERT_TRUE(errors.has_value()) << c.what << ": the start did not end";
    EXPECT_EQ(errors->substr(0, 2), "4|") << c.what;
    // Once per reader of the file (a start builds one, the check after it another).
    EXPECT_EQ(Count(*errors, route_ + c.says +
                                 "; it is neither read nor written; the service runs on the "
                                 "defaults\n"),
              2u)
        << c.what << ": " << *errors;
    EXPECT_EQ(Count(*errors, "cannot write [热词配置] 热词Id="), 1u) << *errors;
    EXPECT_EQ(Count(*errors, "cannot write"), 1u) << *errors;
  }
  fs::remove(route_);
  WriteBytes(route_, large);
  RunGuarded([&] {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunStart(docs_.path(), {"Mic"});
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return std::string();
  });
  EXPECT_EQ(ReadBytes(route_), large);
}

// The speaker names: a file at the limit is read, a larger one is reported once, however
// many lookups; neither is parsed for every lookup.
TEST_F(SettingsHostileFiles, SpeakerNamesFromLargeFiles) {
  std::string names = Gbk("[单麦多人设置]\r\n");
  for (int id = 0x1000; names.size() < kLimit - 64; ++id) {
    char line[32];
    std::snprintf(line, sizeof line, "%04X=%s\r\n", id, "Speaker");
    names += line;
  }
  names += Gbk("00AB=张三\r\n");
  names += std::string(kLimit - names.size(), ' ');
  WriteBytes(speakers_, names);
  const RouteConfig config = BuildRouteConfig(docs_.path());
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadSpeakerName(0x00AB, config), "张三");
  EXPECT_EQ(ReadSpeakerName(0x1001, config), "Speaker");
  EXPECT_EQ(ReadSpeakerName(0x0001, config), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  WriteBytes(speakers_, names + " ");
  testing::internal::CaptureStderr();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ReadSpeakerName(0x00AB, config), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            speakers_ + " is 1048577 bytes long, more than the 1048576 a settings file may " +
                "have; it is neither read nor written\n");
}

// A full disk: the write of the new file fails half-way (the file-size limit stands in for
// the disk, as root may write any folder). Each failed write-back says what it could not
// write, where and why; the old file stays.
TEST_F(SettingsHostileFiles, FailedWriteBacksAreReported) {
  const std::string before =
      Gbk("[当前客户端设置]\r\n当前客户端种类=1\r\n;" + std::string(8192, 'x') + "\r\n");
  WriteBytes(route_, before);
  const std::optional<std::string> errors = RunGuarded([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
    const RouteConfig config = BuildRouteConfig(docs_.path());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int engine = ReadCurrentEngine(config);
    const std::string id = EnsureHotWordId(config);
    WriteDeviceDefaults("Mic", 0, config);
    testing::internal::GetCapturedStdout();
    return std::to_string(engine) + " " + id + "\n" + testing::internal::GetCapturedStderr();
  });
  ASSERT_TRUE(errors.has_value());
  const std::string why =
      ": cannot write " + settings_ + "/.routeConfig.ini.[A-Za-z0-9]{6}: " + "File too large\n";
  const std::string id = "[0-9A-F]{12}[0-9a-f]{4}[0-9A-F]{16}";
  EXPECT_TRUE(std::regex_match(
      *errors,
      std::regex("4 " + id + "\n" +                                             //
                 "cannot write \\[引擎种类\\] 当前引擎=4 to " + route_ + why +  //
                 "cannot write \\[热词配置\\] 热词Id=" + id + " to " + route_ +
                 why.substr(0, why.size() - 1) +
                 "; the hot words will go to a new vocabulary at every start, the old ones "
                 "left on the server\n" +
                 "cannot write the defaults of \\[Mic\\] to " + route_ + why)))
      << *errors;
  EXPECT_EQ(ReadBytes(route_), before);
}

// A file saved by a UTF-8 editor (with or without the byte-order mark): its sections are
// found, and what the service adds to it is UTF-8 too. The speaker names likewise.
TEST_F(SettingsHostileFiles, Utf8FilesAreReadAndKeptInUtf8) {
  const std::string text =
      "[当前客户端设置]\r\n当前客户端种类=2\r\n[引擎种类]\r\n当前引擎=2\r\n"
      "[Ip地址和端口]\r\n汀络Ip=10.0.0.1\r\n汀络端口=12345\r\n"
      "[麦克风 甲]\r\n声道类型=2\r\n左声道角色=张三\r\n右声道角色=李四\r\n";
  for (const std::string &bom : {std::string(), std::string("\xEF\xBB\xBF")}) {
    WriteBytes(route_, bom + text);
    WriteBytes(speakers_, bom + "[单麦多人设置]\r\n00AB=王五\r\n");
    const RouteConfig config = BuildRouteConfig(docs_.path());
    EXPECT_EQ(config.client_kind, 2);
    EXPECT_EQ(ReadCurrentEngine(config), 2);
    EXPECT_EQ(ReadEngineHost(2, config), "10.0.0.1");
    EXPECT_EQ(ReadEnginePort(2, config), 12345);
    const DeviceSettings mic = ReadDeviceSettings("麦克风 甲", config);
    EXPECT_EQ(mic.left_role + "|" + mic.right_role, "张三|李四");
    EXPECT_EQ(ReadSpeakerName(0x00AB, config), "王五");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunStart(docs_.path(), {"麦克风 甲"});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string want =
        std::string("[当前客户端设置]\r\n当前客户端种类=2\r\n[引擎种类]\r\n当前引擎=2\r\n") +
        "[Ip地址和端口]\r\n汀络Ip=10.0.0.1\r\n汀络端口=12345\r\n" +
        "[麦克风 甲]\r\n声道类型=2\r\n左声道角色=张三\r\n右声道角色=李四\r\n麦克风最小音量=50\r\n" +
        "[远程显示设置]\r\nip地址=\r\n[音频设置]\r\n音频存储路径=" + settings_ + "/Sound\r\n" +
        "[热词配置]\r\n热词Id=";
    const std::optional<std::string> after = ReadBytes(route_);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->substr(0, bom.size() + want.size()), bom + want) << *after;
    EXPECT_TRUE(std::regex_match(after->substr(bom.size() + want.size()),
                                 std::regex("[0-9A-F]{12}[0-9a-f]{4}[0-9A-F]{16}\r\n")))
        << *after;
  }
}

// A file in two encodings (as earlier versions left a UTF-8 file): reported with its first
// bad line, its other lines read, never written.
TEST_F(SettingsHostileFiles, FilesInNoKnownEncodingAreReportedAndNotWritten) {
  const std::string mixed =
      "[麦克风 甲]\r\n声道类型=1\r\n单声道角色=张三\r\n" + Gbk("[引擎种类]\r\n当前引擎=4\r\n");
  WriteBytes(route_, mixed);
  const std::optional<std::string> errors = StartErrors(docs_.path(), {"Mic"});
  ASSERT_TRUE(errors.has_value());
  EXPECT_EQ(
      Count(*errors, route_ + ": line 4 is neither UTF-8 nor code page 936 like the lines before "
                              "it; its other lines are read, but it is not written; the values "
                              "it lacks are taken from the defaults\n"),
      1u)
      << *errors;
  EXPECT_TRUE(std::regex_search(
      *errors, std::regex("cannot write \\[热词配置\\] 热词Id=\\w{32} to " + route_ +
                          ": the file is left as it is \\(see above\\); the hot words will go "
                          "to a new vocabulary at every start")))
      << *errors;
  EXPECT_EQ(ReadBytes(route_), mixed);
}

// Defaults that cannot be written are used from memory, the same ones for the life of the
// process: the microphone section's (so the microphone is used as with a writable file) and
// the vocabulary id (so a restart of the devices does not make a new vocabulary), which is
// written as it is once the file can take it.
TEST_F(SettingsHostileFiles, DefaultsThatCannotBeWrittenAreKeptInMemory) {
  const std::string stray = Gbk("[引擎种类]\r\n当前引擎=2\r\n") + "; note \xFF\r\n" +
                            Gbk("[Ip地址和端口]\r\n汀络端口=12345\r\n");
  const struct {
    const char *what;
    std::function<void()> make;
  } cases[] = {
      {"stray byte", [&] { WriteBytes(route_, stray); }},
      {"too large", [&] { WriteBytes(route_, ";" + std::string(kLimit, 'x') + "\r\n"); }},
      {"folder", [&] { fs::create_directory(route_); }},
  };
  const auto text = [](const DeviceSettings &s) {
    return s.channel_type + "|" + s.mono_role + "|" + s.left_role + "|" + s.right_role;
  };
  for (const auto &c : cases) {
    fs::remove_all(route_);
    c.make();
    const RouteConfig config = BuildRouteConfig(docs_.path());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::string id = EnsureHotWordId(config);
    const std::string again = EnsureHotWordId(config);
    const std::string before = ReadDeviceSettings("Mic", config).channel_type;
    WriteDeviceDefaults("Mic", 0, config);
    WriteDeviceDefaults("USB 2", 1, config);
    const std::string mic = text(ReadDeviceSettings("Mic", config));
    const std::string usb = text(ReadDeviceSettings("USB 2", config));
    const int volume = ReadDeviceMinVolume("Mic", config);
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(again, id) << c.what;
    EXPECT_EQ(before, "") << c.what;
    EXPECT_EQ(mic, "1|角色1|左声道角色1|右声道角色1") << c.what;
    EXPECT_EQ(usb, "0|角色2|左声道角色2|右声道角色2") << c.what;
    EXPECT_EQ(volume, 50) << c.what;
    EXPECT_EQ(Count(errors, "the hot words will go to a new vocabulary"), 1u) << errors;
    if (c.what == std::string("stray byte")) {
      EXPECT_EQ(ReadBytes(route_), stray);
      // What the file gives is read, on both sides of the bad line.
      EXPECT_EQ(ReadCurrentEngine(config), 2);
      EXPECT_EQ(ReadEnginePort(2, config), 12345);
    }

    // The file is mended: the id kept is the one written.
    fs::remove_all(route_);
    WriteBytes(route_, Gbk("[引擎种类]\r\n当前引擎=2\r\n"));
    testing::internal::CaptureStdout();
    const std::string kept = EnsureHotWordId(config);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(kept, id) << c.what;
    EXPECT_EQ(ReadBytes(route_),
              Gbk("[引擎种类]\r\n当前引擎=2\r\n[热词配置]\r\n热词Id=" + id + "\r\n"))
        << c.what;
  }
}

}  // namespace
