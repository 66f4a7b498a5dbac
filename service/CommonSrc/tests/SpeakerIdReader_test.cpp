/*
 * Tests the serial speaker-id path. MakeSpeakerIdLayout checks a frame length and two 1-based byte
 * positions, and SpeakerIdOfFrame joins the bytes at those positions into a 16-bit id.
 * SpeakerIdReader reads frames from a pseudo-terminal and applies only ids that have a non-empty
 * name in the speaker file. ApplySpeakerIdToFirstDevice hands an id to one engine of the first
 * device. The fixture runs the reader's Run on its own thread: its callbacks record applied ids
 * and requested pauses, and the pause callback returns false once Stop is called. Settings are
 * written before Start, and bytes are sent only after WaitUntilIdle shows the port is open.
 */
#include "service/CommonSrc/SpeakerIdReader.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/tests/pty_pair.h"
#include "service/CommonSrc/DeviceHost.h"
#include "service/CommonSrc/DeviceTable.h"
#include "service/CommonSrc/RouteConfig.h"
#include "service/CommonSrc/TestDeviceHost.h"
#include "service/CommonSrc/tests/settings_test_util.h"

namespace {

using serial_test::PtyPair;
using settings_test::Gbk;
using settings_test::TempFolder;
using settings_test::WriteBytes;
using std::chrono::milliseconds;

// WaitFor gives up after this long and returns false, which the ASSERTs turn into a failure
// instead of a hang.
constexpr auto kGuard = std::chrono::seconds(30);  // failure guard only

using Frame = std::vector<unsigned char>;

// An 11-byte frame 01 02 ... 0b with the given bytes at the 1-based positions 2 and 6.
Frame FrameWith(unsigned char high, unsigned char low) {
  Frame frame = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b};
  // Position 2 is index 1 and position 6 is index 5, so FrameWith(0x12, 0x9A) is 01 12 03 04 05 9a
  // 07 08 09 0a 0b, the dump the reader prints.
  frame[1] = high;
  frame[5] = low;
  return frame;
}

size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  // The search resumes one byte after each hit, so overlapping matches count: "aa" occurs twice in
  // "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Runs a SpeakerIdReader on its own thread with recorded ids and pauses. Pauses are
// recorded at the length the reader asks for and waited only briefly; a hook may act on
// them (a port appearing at a given moment of the reader's own clock).
class SpeakerIdReaderTest : public ::testing::Test {
 protected:
  // Both files get their section header and GBK encoding here, so each key line passed in must end
  // in \r\n.
  void WriteSettings(const std::string &serial_keys, const std::string &names) {
    WriteBytes(config_.route_config_path, Gbk("[串口设置]\r\n" + serial_keys));
    WriteBytes(config_.speaker_name_path, Gbk("[单麦多人设置]\r\n" + names));
  }

  void Start() {
    // Capture starts before the thread exists, so the reader's first prints are caught; capturing_
    // makes sure the capture is released only once.
    testing::internal::CaptureStdout();
    capturing_ = true;
    thread_ = std::thread([this] { reader_.Run(); });
  }

  // Stops the reader and answers what it printed.
  std::string Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // stop_ is set under the mutex so that the predicate in Pause sees it; the notify then wakes
      // a pause already waiting.
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    // TearDown calls Stop again after a test's own Stop; this returns early so the capture is not
    // read a second time.
    if (!capturing_) return {};
    capturing_ = false;
    return testing::internal::GetCapturedStdout();
  }

  void TearDown() override { Stop(); }

  bool WaitFor(const std::function<bool()> &done) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with mutex_ held, so it may read applied_ and pauses_ directly.
    return changed_.wait_for(lock, kGuard, done);
  }
  bool WaitForIds(size_t count) {
    return WaitFor([&] { return applied_.size() >= count; });
  }
  // The reader polls an empty port: it is open and every byte sent so far is handled.
  bool WaitUntilIdle() {
    // Only pauses requested after this call count, so an old no-byte pause cannot make a port that
    // is still closed look idle.
    size_t seen = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen = pauses_.size();
    }
    return WaitFor([&] {
      // Two no-byte pauses in a row mean that one full poll passed with nothing left to read.
      return pauses_.size() > seen + 1 && pauses_.back() == ASR::kNoBytePause &&
             pauses_[pauses_.size() - 2] == ASR::kNoBytePause;
    });
  }

  std::vector<uint16_t> Applied() {
    std::lock_guard<std::mutex> lock(mutex_);
    return applied_;
  }
  std::vector<milliseconds> Pauses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pauses_;
  }

  TempFolder docs_;
  RouteConfig config_ = BuildRouteConfig(docs_.path());
  // It is called before the pause is recorded and outside the mutex, and it must be set before
  // Start.
  std::function<void(milliseconds)> onPause_;  // runs on the reader's thread

 private:
  void Apply(uint16_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    applied_.push_back(id);
    changed_.notify_all();
  }

  // Whatever length the reader asks for, the wait is at most 5 ms, so a long retry pause does not
  // slow the test; returning false tells the reader to stop.
  bool Pause(milliseconds length) {
    if (onPause_) onPause_(length);
    std::unique_lock<std::mutex> lock(mutex_);
    pauses_.push_back(length);
    changed_.notify_all();
    changed_.wait_for(lock, std::min(length, milliseconds(5)), [&] { return stop_; });
    return !stop_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  // stop_, applied_ and pauses_ are shared with the reader thread and are only touched under
  // mutex_.
  bool stop_ = false;
  std::vector<uint16_t> applied_;
  std::vector<milliseconds> pauses_;
  bool capturing_ = false;
  // Declared after config_ and the fields its callbacks reach, so all of them are built before it;
  // thread_ comes after it and is joined in TearDown.
  ASR::SpeakerIdReader reader_{config_, [this](uint16_t id) { Apply(id); },
                               [this](milliseconds length) { return Pause(length); }};
  std::thread thread_;
};

TEST(SpeakerIdLayout, IdsFromFrames) {
  struct Case {
    int length;
    const char *positions;
    Frame frame;
    uint16_t id;
  };
  Frame long_frame(1024, 0x00);
  // Position 9 is index 8, so the layout "99" reads 0xC3 as both the high and the low byte.
  long_frame[8] = 0xC3;
  // The first digit of the positions gives the high byte and the second the low byte, so "62"
  // swaps the result of "26" and "11" repeats one byte.
  const std::vector<Case> cases = {
      {11, "26", FrameWith(0x02, 0x06), 0x0206},
      {11, "26", FrameWith(0x12, 0x9A), 0x129A},  // a low byte above 0x7F adds, never borrows
      {11, "26", FrameWith(0xFF, 0xFF), 0xFFFF},
      {11, "62", FrameWith(0x02, 0x06), 0x0602},
      {2, "12", {0xAB, 0xCD}, 0xABCD},
      {2, "11", {0xAB, 0xCD}, 0xABAB},
      {1024, "99", long_frame, 0xC3C3},
  };
  for (const Case &c : cases) {
    ASR::SpeakerIdLayout layout;
    std::string why;
    ASSERT_TRUE(ASR::MakeSpeakerIdLayout(c.length, c.positions, &layout, &why)) << why;
    EXPECT_EQ(layout.frameLength, static_cast<size_t>(c.length));
    ASSERT_EQ(c.frame.size(), layout.frameLength);
    EXPECT_EQ(ASR::SpeakerIdOfFrame(c.frame.data(), layout), c.id) << c.positions;
  }
}

TEST(SpeakerIdLayout, SettingsThatPointOutsideTheFrameAreRefused) {
  struct Case {
    int length;
    const char *positions;
    const char *why;
  };
  // The length must be 2 to 1024. Each position is one digit from 1 up to the length, so the bound
  // is 5 for a 5-byte frame but 9 for an 11-byte one.
  const std::vector<Case> cases = {
      {1, "11", "数据长度 1 is outside 2 to 1024"},
      {0, "26", "数据长度 0 is outside"},
      {-11, "26", "数据长度 -11 is outside"},
      {1025, "26", "数据长度 1025 is outside"},
      {5, "26", "麦克风标志位 \"26\" must be two digits from 1 to 5"},
      {11, "2", "麦克风标志位 \"2\" must be two digits from 1 to 9"},
      {11, "", "麦克风标志位 \"\" must be"},
      {11, "262", "麦克风标志位 \"262\""},
      {11, "06", "麦克风标志位 \"06\""},
      {11, "2a", "麦克风标志位 \"2a\""},
      {11, "-6", "麦克风标志位 \"-6\""},
  };
  for (const Case &c : cases) {
    ASR::SpeakerIdLayout layout;
    std::string why;
    EXPECT_FALSE(ASR::MakeSpeakerIdLayout(c.length, c.positions, &layout, &why)) << c.positions;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(SpeakerIdLayout, PortNames) {
  // Any value not given as a /dev path gets COM put in front, even one that is not a number.
  EXPECT_EQ(ASR::SerialPortName("1"), "COM1");
  EXPECT_EQ(ASR::SerialPortName("12"), "COM12");
  EXPECT_EQ(ASR::SerialPortName("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(ASR::SerialPortName("x"), "COMx");
}

TEST_F(SpeakerIdReaderTest, NamedIdsFromTheFramesAreApplied) {
  PtyPair pty;
  WriteSettings("串口索引=" + pty.slave_path() + "\r\n", "0206=张三\r\n129A=李四\r\n");
  Start();
  ASSERT_TRUE(WaitUntilIdle());
  Frame bytes = FrameWith(0x02, 0x06);
  Frame second = FrameWith(0x12, 0x9A);
  bytes.insert(bytes.end(), second.begin(), second.end());
  // Two frames in one write still come out as two ids, because the reader cuts frames by the
  // 11-byte length.
  pty.Send(bytes);
  ASSERT_TRUE(WaitForIds(2));
  const std::string out = Stop();
  EXPECT_EQ(Applied(), (std::vector<uint16_t>{0x0206, 0x129A}));
  // With only the port given, the banner shows the defaults: 9600 baud, positions 26 and open
  // attempt 0.
  EXPECT_NE(out.find("串口设置：串口名称 " + pty.slave_path() +
                     " 波特率9600,标志位26---------------- 0 ----------------- \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("01 02 03 04 05 06 07 08 09 0a 0b \ncurrrentId 00000206 \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("01 12 03 04 05 9a 07 08 09 0a 0b \ncurrrentId 0000129a \n"),
            std::string::npos)
      << out;
  // Applying a named id asks for no extra pause; every pause is a poll of an empty port.
  for (milliseconds pause : Pauses()) EXPECT_EQ(pause, ASR::kNoBytePause);
  // The defaults of the keys that were missing are written back.
  const std::string route = settings_test::ReadBytes(config_.route_config_path).value_or("");
  for (const char *kv : {"麦克风标志位=26", "波特率=9600", "数据长度=11"}) {
    EXPECT_NE(route.find(Gbk(kv)), std::string::npos) << kv;
  }
}

TEST_F(SpeakerIdReaderTest, IdsWithoutANameAreNotApplied) {
  PtyPair pty;
  WriteSettings("串口索引=" + pty.slave_path() + "\r\n", "0207=\r\n129A=李四\r\n");
  Start();
  ASSERT_TRUE(WaitUntilIdle());
  Frame bytes = FrameWith(0x02, 0x06);  // not in the file
  Frame empty = FrameWith(0x02, 0x07);  // in the file without a name
  Frame known = FrameWith(0x12, 0x9A);
  bytes.insert(bytes.end(), empty.begin(), empty.end());
  bytes.insert(bytes.end(), known.begin(), known.end());
  pty.Send(bytes);
  ASSERT_TRUE(WaitForIds(1));
  const std::string out = Stop();
  EXPECT_EQ(Applied(), std::vector<uint16_t>{0x129A});
  EXPECT_NE(out.find("currrentId 00000206 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("currrentId 00000207 \n"), std::string::npos) << out;
  const auto pauses = Pauses();
  // Both the id that is not in the file and the one with an empty name are printed but not
  // applied, and each costs one unknown-speaker pause.
  EXPECT_EQ(std::count(pauses.begin(), pauses.end(), ASR::kUnknownSpeakerPause), 2);
}

TEST_F(SpeakerIdReaderTest, FramesFollowTheSettings) {
  PtyPair pty;
  WriteSettings(
      "串口索引=" + pty.slave_path() + "\r\n数据长度=4\r\n麦克风标志位=41\r\n波特率=115200\r\n",
      "DDAA=王五\r\n");
  Start();
  ASSERT_TRUE(WaitUntilIdle());
  // Split across writes: frames are cut by count, not by how the bytes arrive.
  pty.Send({0xAA, 0xBB});
  pty.Send({0xCC, 0xDD, 0x01});
  ASSERT_TRUE(WaitForIds(1));
  const std::string out = Stop();
  // Length 4 with positions 41: byte 4 (dd) is the high byte and byte 1 (aa) the low byte, giving
  // 0xDDAA.
  EXPECT_EQ(Applied(), std::vector<uint16_t>{0xDDAA});
  EXPECT_NE(out.find("波特率115200,标志位41"), std::string::npos) << out;
  EXPECT_NE(out.find("aa bb cc dd \ncurrrentId 0000ddaa \n"), std::string::npos) << out;
  EXPECT_EQ(Count(out, "currrentId"), 1u);  // 01 begins the next frame
}

TEST_F(SpeakerIdReaderTest, APortThatAppearsAfterFiveSecondsOpensOnTheThirdRetry) {
  PtyPair pty;
  const std::string port = docs_.path() + "/serial-port";
  WriteSettings("串口索引=" + port + "\r\n", "0206=张三\r\n");
  // The port appears 5 s into the reader's own time, counted from the pauses it asks for.
  milliseconds elapsed{0};
  bool linked = false;
  // elapsed adds up only the lengths the reader asks for, not wall time. The link appears during
  // the pause after the third failed open, so attempt 3 (counted from 0) is the one that opens.
  onPause_ = [&](milliseconds length) {
    elapsed += length;
    if (!linked && elapsed >= milliseconds(5000)) {
      linked = ::symlink(pty.slave_path().c_str(), port.c_str()) == 0;
    }
  };
  Start();
  ASSERT_TRUE(WaitUntilIdle());
  pty.Send(FrameWith(0x02, 0x06));
  ASSERT_TRUE(WaitForIds(1));
  const std::string out = Stop();
  const std::string failed = "Open " + port + " failed .....\n";
  EXPECT_EQ(Count(out, failed), 3u) << out;
  EXPECT_NE(out.find("---------------- 3 ----------------- \nserial port " + port + " opened\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("---------------- 4 "), std::string::npos) << out;
  const auto pauses = Pauses();
  ASSERT_GE(pauses.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(pauses[i], ASR::kPortRetryPause);
  // pauses[3] is the first poll of the open port, no longer a retry pause.
  EXPECT_NE(pauses[3], ASR::kPortRetryPause);
  EXPECT_EQ(Applied(), std::vector<uint16_t>{0x0206});
}

TEST_F(SpeakerIdReaderTest, RefusedSettingsKeepThePortClosed) {
  PtyPair pty;
  struct Case {
    std::string keys;
    std::string why;
  };
  const std::string port = "串口索引=" + pty.slave_path() + "\r\n";
  const std::vector<Case> cases = {
      {port + "数据长度=1\r\n", "数据长度 1 is outside 2 to 1024 bytes"},
      {port + "数据长度=2000\r\n", "数据长度 2000 is outside"},
      {port + "数据长度=x\r\n", "数据长度 0 is outside"},
      {port + "数据长度=4\r\n", "麦克风标志位 \"26\" must be two digits from 1 to 4"},
      {port + "麦克风标志位=2\r\n", "麦克风标志位 \"2\""},
      {port + "麦克风标志位=0a\r\n", "麦克风标志位 \"0a\""},
      {"串口索引=x\r\n", "串口索引: \"COMx\" names no serial port"},
      {port + "波特率=14400\r\n", "波特率 14400 is not one the serial driver offers"},
  };
  for (const Case &c : cases) {
    WriteSettings(c.keys, "0206=张三\r\n");
    testing::internal::CaptureStdout();
    ASR::SpeakerIdReader reader(
        config_, [](uint16_t) { ADD_FAILURE() << "no id may be applied"; },
        [](milliseconds) {
          ADD_FAILURE() << "a refused reader does not wait";
          return false;
        });
    // Run is called on this thread; a refused reader must return without opening the port,
    // printing a banner or calling either callback.
    reader.Run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nserial speaker-id reader not started: " + c.why), std::string::npos)
        << out;
    EXPECT_EQ(out.find("----------------"), std::string::npos) << out;
  }
}

// Stand-in for the service's result callback: what the test devices report.
struct Reported {
  int64_t handle;
  int channel;
  uint16_t speaker;
};
// RecordResult appends to this, and held clears it before each result line.
std::vector<Reported> g_reported;

int RecordResult(int64_t handle, int channel, uint16_t speaker, std::string, const char *, int) {
  g_reported.push_back({handle, channel, speaker});
  return 1;
}

TEST(ApplySpeakerId, ReachesTheFirstEngineOfTheFirstDeviceOnly) {
  auto owned = std::make_unique<ASR::TestDeviceHost>(
      std::vector<ASR::TestDeviceHost::Entry>{{"Array"}, {"Mic"}}, "");
  ASR::TestDeviceHost &host = *owned;
  // The host now belongs to SetDeviceHost; host stays a plain reference to it until
  // SetDeviceHost(nullptr).
  ASR::SetDeviceHost(std::move(owned));
  const int64_t first = host.OpenDevice(6, 0, "L$R", "127.0.0.1", 80, RecordResult);
  const int64_t second = host.OpenDevice(5, 1, "R", "127.0.0.1", 80, RecordResult);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  ASR::DeviceTable &table = ASR::Devices();
  const auto set_first = [&](int64_t handle) {
    // llHandle[0] picks the first device; the table's lock is held while its handles change.
    std::lock_guard<std::recursive_mutex> lock(table.lock);
    table.llHandle[0] = handle;
    table.llHandle[1] = second;
  };
  const auto held = [&](int index, int channel) {
    g_reported.clear();
    // The control line makes the test host report one result for device index and channel, so held
    // returns the speaker id that engine holds now.
    host.RunControlLine("result\t" + std::to_string(index) + "\t" + std::to_string(channel) +
                        "\t-\t/s.mp3\t{}");
    EXPECT_EQ(g_reported.size(), 1u);
    return g_reported.empty() ? -1 : static_cast<int>(g_reported[0].speaker);
  };

  EXPECT_EQ(held(0, 101), 0);  // every device starts with id 0
  set_first(first);
  ASR::ApplySpeakerIdToFirstDevice(0x129A);
  EXPECT_EQ(held(0, 101), 0x129A);
  EXPECT_EQ(held(0, 102), 0);  // the right engine of a stereo device holds none
  EXPECT_EQ(held(1, 100), 0);  // nor does any other device

  // No first device (before the devices open, during a restart): the id goes nowhere.
  set_first(0);
  ASR::ApplySpeakerIdToFirstDevice(0x0206);
  // With no first handle, the id 0x0206 is dropped and the device keeps the earlier 0x129A.
  EXPECT_EQ(held(0, 101), 0x129A);
  EXPECT_EQ(held(1, 100), 0);
  EXPECT_EQ(host.SetSpeakerId(12345, 1), -1);  // not a device of this host

  // Closing the devices, clearing the first handle and unsetting the host keep this test's state
  // out of the global table for later tests.
  host.CloseDevice(first);
  host.CloseDevice(second);
  set_first(0);
  ASR::SetDeviceHost(nullptr);
}

}  // namespace
