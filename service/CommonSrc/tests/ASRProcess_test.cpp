/*
 * Tests ASRProcess end to end with file-backed capture devices and TestEngine engines. Each test
 * points the device variable at WAV files it writes, runs Init, waits until the engines' records
 * show chunks, then closes the device and checks what each engine was given and what was printed
 * or reported. made_ holds the records in creation order, so engine 0 is the only or left engine
 * and engine 1 the right. The waits poll with WaitFor.
 */
#include "service/CommonSrc/ASRProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "service/CommonSrc/tests/pipeline_test_util.h"

namespace ASR {
namespace {

using capture_test::ScopedEnv;
using namespace pipeline_test;

class ASRProcessTest : public PipelineTest {
 protected:
  // A device list of one file device per file, named Mic0, Mic1, ...
  void UseDevices(const std::vector<std::string> &paths, const std::string &options) {
    std::string list;
    for (size_t i = 0; i < paths.size(); ++i) {
      // Two paths with ",speed=0" give "Mic0=file:a.wav,speed=0;Mic1=file:b.wav,speed=0".
      list += (i ? ";Mic" : "Mic") + std::to_string(i) + "=file:" + paths[i] + options;
    }
    // Assigning directly would build the new ScopedEnv first and then destroy the old one, whose
    // restore would undo the new value.
    devices_.reset();  // restores the variable before it is set again
    devices_ = std::make_unique<ScopedEnv>(platform::kAudioDevicesVariable, list);
  }
  // One second of interleaved stereo, left and right different everywhere.
  std::string StereoFile() { return WriteWav("stereo.wav", 2, capture_test::StereoRamp(16000)); }
  // 32,000 mono samples, 64,000 bytes: two 32,000-byte buffers.
  std::string MonoFile() { return WriteWav("mono.wav", 1, Positions(0, 32000)); }

  std::shared_ptr<TestEngine::Record> Engine(size_t i) { return made_->At(i); }
  bool WaitForChunks(size_t engine, int n) {
    // The engine may not be made yet, so a null record is checked first.
    return WaitFor([&] { return Engine(engine) && Engine(engine)->Chunks() >= n; });
  }

  std::unique_ptr<ScopedEnv> devices_;
  std::atomic<bool> speakerSet_{false};
};

TEST_F(ASRProcessTest, AStereoDeviceSplitsEachBufferIntoALeftAndARightEngine) {
  UseDevices({StereoFile()}, ",speed=0,eof=stop");
  ResultCatcher catcher;
  ASRProcess device;
  // Type 4 splits "L$R$2" at its last '$' into the roles "L$R" and "2", one per side.
  ASSERT_EQ(device.Init(4, 0, "L$R$2", "127.0.0.1", 12000, &ResultCatcher::Callback), 1);
  ASSERT_TRUE(WaitForChunks(0, 3));
  ASSERT_TRUE(WaitForChunks(1, 3));
  ASSERT_EQ(device.Close(), 1);

  const std::vector<int16_t> stereo = capture_test::StereoRamp(16000);
  std::vector<int16_t> left, right;
  // Even positions are left samples and odd ones right.
  for (size_t i = 0; i < stereo.size(); i += 2) {
    left.push_back(stereo[i]);
    right.push_back(stereo[i + 1]);
  }
  struct Side {
    const char *role;
    int channelCode;
    const std::vector<int16_t> &samples;
  };
  const Side sides[] = {{"L$R", CHANNEL_LEFT, left}, {"2", CHANNEL_RIGHT, right}};
  for (size_t e = 0; e < 2; ++e) {
    const TestEngine::Record &record = *Engine(e);
    SCOPED_TRACE(sides[e].role);
    std::lock_guard<std::mutex> lock(record.mutex);
    // Each 32,000-byte buffer gave 16,000 bytes to each side.
    EXPECT_EQ(record.pushes, (std::vector<uint32_t>{16000, 16000}));
    // Each side receives 32,000 bytes, but only three whole 8192-byte chunks (24,576 bytes) reach
    // Recognize; the last 7,424 never do.
    EXPECT_TRUE(record.audio == Bytes(sides[e].samples).substr(0, 3 * 8192));
    EXPECT_EQ(record.role, sides[e].role);
    EXPECT_EQ(record.channelCode, sides[e].channelCode);
    EXPECT_EQ(record.deviceHandle, device.Handle());
    EXPECT_EQ(record.hostPort, "127.0.0.1:12000");
    // Close stopped, closed and destroyed each engine exactly once.
    EXPECT_EQ(record.stops, 1);
    EXPECT_EQ(record.closes, 1);
    EXPECT_TRUE(record.destroyed);
  }
  EXPECT_EQ(made_->Count(), 2u);
}

TEST_F(ASRProcessTest, EachTypeGetsItsChannelsRolesAndChunkSize) {
  const std::string mono = MonoFile(), stereo = StereoFile();
  struct Case {
    int type;
    const char *roles;
    uint32_t chunk;
    std::vector<std::string> engineRoles;
  };
  // Odd types use a mono file and one engine, even types a stereo file and two. Types 5 and 6 use
  // 4096-byte chunks. Type 3 keeps only the part before '$', and type 4 without '$' gives its
  // right engine an empty role.
  const Case cases[] = {
      {1, "甲", 8192, {"甲"}}, {2, "左$右", 8192, {"左", "右"}},
      {3, "A$B", 8192, {"A"}}, {4, "NoDollar", 8192, {"NoDollar", ""}},
      {5, "M", 4096, {"M"}},   {6, "L$R$2", 4096, {"L$R", "2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    UseDevices({c.type % 2 ? mono : stereo}, ",speed=0,eof=stop");
    // A fresh made_ for each case, so Engine(0) is this case's first engine.
    UseTestEngines({});
    ASRProcess device;
    ASSERT_EQ(device.Init(c.type, 0, c.roles, "h", 1, nullptr), 1);
    ASSERT_EQ(made_->Count(), c.engineRoles.size());
    for (size_t e = 0; e < c.engineRoles.size(); ++e) ASSERT_TRUE(WaitForChunks(e, 2));
    ASSERT_EQ(device.Close(), 1);
    for (size_t e = 0; e < c.engineRoles.size(); ++e) {
      const TestEngine::Record &record = *Engine(e);
      std::lock_guard<std::mutex> lock(record.mutex);
      EXPECT_EQ(record.role, c.engineRoles[e]);
      EXPECT_EQ(record.chunkSize, c.chunk);
      // Only whole chunks are recognised, so the audio is always a multiple of the chunk size.
      EXPECT_EQ(record.audio.size() % c.chunk, 0u);
      EXPECT_EQ(record.channelCode, c.engineRoles.size() == 1 ? CHANNEL_MONO
                                    : e == 0                  ? CHANNEL_LEFT
                                                              : CHANNEL_RIGHT);
      // A mono device pushes whole 32,000-byte buffers.
      if (c.type % 2) {
        EXPECT_EQ(record.pushes.front(), 32000u);
      }
    }
  }
}

TEST_F(ASRProcessTest, ASecondInitIsRefused) {
  UseDevices({MonoFile()}, ",speed=0,eof=stop");
  ASRProcess device;
  // Before Init, SetOpt and Close both answer -1.
  EXPECT_EQ(device.SetOpt(ASR_OPT_SPEAKER_ID, nullptr, 0), -1);  // not initialised
  EXPECT_EQ(device.Close(), -1);
  ASSERT_EQ(device.Init(3, 0, "R", "h", 1, nullptr), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(device.Init(3, 0, "R", "h", 1, nullptr), -1);
  std::string printed = testing::internal::GetCapturedStdout();
  // The device's reader thread says when the device has opened, at a moment of its own
  // choosing; everything else printed here is the second Init's.
  const std::string opened = "打开录音设备 \n";
  if (const size_t at = printed.find(opened); at != std::string::npos) {
    printed.erase(at, opened.size());
  }
  EXPECT_EQ(printed, "已经初始化.....\n");
  // The refused second Init made no engine.
  EXPECT_EQ(made_->Count(), 1u);
  EXPECT_EQ(device.Close(), 1);
  EXPECT_EQ(device.Close(), -1);
}

TEST_F(ASRProcessTest, FailuresToOpenReleaseEverythingAndSayWhy) {
  const std::string mono = MonoFile(), stereo = StereoFile();
  struct Case {
    const char *what;
    int type;
    std::string file;   // the device's file
    int failingEngine;  // -1: none; else which engine's Open fails
    bool noEngines;     // the maker makes nothing
    int deviceId;
    std::string printed;
    size_t engines;
  };
  const Case cases[] = {
      {"type 0", 0, mono, -1, false, 0, "m_nASRType=0, 没有该类型 .....\n", 0},
      {"type 7", 7, mono, -1, false, 0, "m_nASRType=7, 没有该类型 .....\n", 0},
      {"no engine", 3, mono, -1, true, 0, "new 失败 m_nASRType=3 .....\n", 0},
      {"left open", 4, stereo, 0, false, 0, "ASROpen失败 .....\n", 1},
      {"right open", 4, stereo, 1, false, 0, "ASROpen失败2 .....\n", 2},
      {"missing file", 3, dir_ / "absent.wav", -1, false, 0, "Capture_Start失败2 .....\n", 1},
      {"no such device", 3, mono, -1, false, 5, "Capture_Start失败2 .....\n", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UseDevices({c.file}, ",speed=0");
    made_ = std::make_shared<TestEngine::Made>();
    auto made = made_;
    // The maker counts the engines made so far to choose which one refuses. With failingEngine 1
    // the left engine opens, the right refuses ("ASROpen失败2"), and both must be destroyed.
    SetEngineMaker([&c, made](int type, const std::string &, int) -> std::unique_ptr<ASRXX> {
      if (c.noEngines) return nullptr;
      TestEngine::Behaviour behaviour;
      if (static_cast<int>(made->Count()) == c.failingEngine) behaviour.openAnswer = -1;
      return TestEngine::Maker(behaviour, made)(type, "", 0);
    });
    ASRProcess device;
    testing::internal::CaptureStdout();
    EXPECT_EQ(device.Init(c.type, c.deviceId, "L$R", "h", 1, nullptr), -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The expected line is searched for, not matched exactly, since other lines may be printed
    // too.
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    ASSERT_EQ(made_->Count(), c.engines);
    // Every engine made before the failure has been destroyed.
    for (size_t e = 0; e < c.engines; ++e) EXPECT_TRUE(Engine(e)->destroyed) << "engine " << e;
    EXPECT_EQ(device.Close(), -1);
  }
  // None of these failures sends an error report.
  EXPECT_TRUE(reports_->Errors().empty());
}

TEST_F(ASRProcessTest, WithoutAnyMicrophoneInitSaysSo) {
  // The variable set but empty means no microphones.
  ScopedEnv none(platform::kAudioDevicesVariable, "");
  ASRProcess device;
  testing::internal::CaptureStdout();
  EXPECT_EQ(device.Init(3, 0, "R", "h", 1, nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "没有音频采集设备.....\n");
  EXPECT_EQ(reports_->Errors(), (std::vector<ErrorLine>{{kTextNoMicrophone, kErrorNoMicrophone}}));
  EXPECT_EQ(made_->Count(), 0u);
}

TEST_F(ASRProcessTest, CloseDoesNotWaitForADeviceThatHasGoneQuiet) {
  UseDevices({MonoFile()}, ",speed=0,eof=stop");  // two buffers, then nothing at all
  ASRProcess device;
  ASSERT_EQ(device.Init(3, 0, "R", "h", 1, nullptr), 1);
  // 64,000 bytes hold seven whole 8192-byte chunks (57,344 bytes); the rest never fills a chunk.
  ASSERT_TRUE(WaitForChunks(0, 7));   // all of it: 64,000 bytes
  std::this_thread::sleep_for(50ms);  // the capture thread waits for a message
  // Close runs on another thread so the wait for it can be bounded by kGuard.
  auto closing = std::async(std::launch::async, [&] { return device.Close(); });
  ASSERT_EQ(closing.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(closing.get(), 1);
  EXPECT_TRUE(Engine(0)->destroyed);
}

TEST_F(ASRProcessTest, ADeviceThatClosesItselfIsReportedFromTheCaptureThread) {
  UseDevices({MonoFile()}, ",speed=0,eof=close");
  ASRProcess device;
  ASSERT_EQ(device.Init(3, 0, "R", "h", 1, nullptr), 1);
  // With eof=close, the device closes itself at the end of the file, and the capture thread
  // reports it once.
  ASSERT_TRUE(WaitFor([&] { return reports_->DevicesClosed() == 1; }));
  EXPECT_EQ(device.Close(), 1);
  // The later Close does not report the device again.
  EXPECT_EQ(reports_->DevicesClosed(), 1);
}

TEST_F(ASRProcessTest, TheSpeakerIdGoesToTheFirstEngine) {
  UseDevices({StereoFile()}, ",speed=0,eof=stop");
  ResultCatcher catcher;
  TestEngine::Behaviour behaviour;
  behaviour.resultEvery = 1;
  behaviour.onRecognize = [&](int chunk) {
    // Hold each engine at its second chunk until the id is set.
    if (chunk == 2) WaitFor([&] { return speakerSet_.load(); });
  };
  UseTestEngines(behaviour);
  ASRProcess device;
  ASSERT_EQ(device.Init(2, 0, "L$R", "h", 1, &ResultCatcher::Callback), 1);
  uint16_t id = 0x1234;
  // The option value is the two bytes of a uint16_t.
  EXPECT_EQ(device.SetOpt(ASR_OPT_SPEAKER_ID, &id, 2), 1);
  speakerSet_ = true;
  // resultEvery 1 and 32,000 bytes per side give three chunks per engine, so six results in all.
  ASSERT_TRUE(WaitFor([&] { return catcher.Results().size() >= 6; }));
  ASSERT_EQ(device.Close(), 1);
  for (const Result &result : catcher.Results()) {
    // The first chunk's result may come before or after the id is set.
    if (result.text.rfind("{\"chunk\":1,", 0) == 0 && result.channelCode == CHANNEL_LEFT) {
      continue;
    }
    // Only the first (left) engine reports the id; the right engine always reports 0.
    EXPECT_EQ(result.speakerId, result.channelCode == CHANNEL_LEFT ? 0x1234 : 0)
        << result.text << " on " << result.channelCode;
  }
}

}  // namespace
}  // namespace ASR
