// The ALSA back end against real ALSA PCMs made without sound hardware: the "file" plugin
// over a "null" slave, which plays back a raw file as capture, and an external plugin of
// our own (alsa_test_pcm.c) that fails the way unplugged or overrun hardware does. The
// configuration is written by the test and named by ALSA_CONFIG_PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#include "platform/audio/capture_devices.h"
#include "platform/audio/capture_queue.h"
#include "platform/audio/tests/capture_test_util.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Caps every wait for a message, so a hung device fails the test instead of blocking it.
constexpr auto kGuard = 20s;
const std::string kPlugin =
    MORVIK_BINARY_DIR "/platform/audio/tests/libasound_module_pcm_sonivex_test.so";

// What the test plugin makes: frame f, channel c.
std::string PluginPattern(size_t frames, uint32_t channels) {
  // Mirrors test_transfer. Frame 3, channel 1 gives 3 × 2 + 30001 = 30007. Larger values wrap
  // through uint16_t: frame 20000, channel 1 gives 70001 − 65536 = 4465.
  std::vector<int16_t> samples;
  for (size_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < channels; ++c) {
      samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(f * 2 + c * 30001)));
    }
  }
  return capture_test::PcmBytes(samples);
}

std::string Slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class AlsaDeviceTest : public ::testing::Test {
 protected:
  // OpenCaptureDevice indices follow this list: 0 File, 1 Unplug, 2 Broken, 3 Xrun, 4 Stall, 5
  // Missing. sonivex_missing is left out of the configuration.
  AlsaDeviceTest()
      : config_env_("ALSA_CONFIG_PATH", dir_ / "asound.conf"),
        devices_env_(kAudioDevicesVariable,
                     "File=alsa:sonivex_file;Unplug=alsa:sonivex_unplug;"
                     "Broken=alsa:sonivex_broken;Xrun=alsa:sonivex_xrun;"
                     "Stall=alsa:sonivex_stall;Missing=alsa:sonivex_missing") {
    // 20000 stereo frames × 4 bytes = 80000 bytes.
    raw_ = capture_test::PcmBytes(capture_test::StereoRamp(20000));  // 2.5 buffers
    capture_test::WriteFile(dir_ / "in.raw", raw_);
    // The unplug PCM fails after 42000 frames with the plugin's default error, and broken after
    // 8000 with error 5. xrun overruns once at 16000; stall stops making frames at 16000.
    std::ofstream(dir_ / "asound.conf")
        << "pcm_type.sonivex_test { lib \"" << kPlugin << "\" }\n"
        << "pcm.sonivex_file { type file slave.pcm { type null } file \"/dev/null\"\n"
        << "  infile \"" << (dir_ / "in.raw") << "\" format \"raw\" }\n"
        << "pcm.sonivex_unplug { type sonivex_test fail_after 42000 log \"" << (dir_ / "unplug.log")
        << "\" }\n"
        << "pcm.sonivex_broken { type sonivex_test fail_after 8000 fail_error 5 }\n"
        << "pcm.sonivex_xrun { type sonivex_test xrun_at 16000 log \"" << (dir_ / "xrun.log")
        << "\" }\n"
        << "pcm.sonivex_stall { type sonivex_test stall_after 16000 }\n";
  }

  // Checking here gives one clear failure, instead of every test failing to open its device.
  void SetUp() override { ASSERT_TRUE(std::filesystem::exists(kPlugin)) << kPlugin; }

  std::unique_ptr<CaptureDevice> Open(uint32_t index, uint32_t channels) {
    std::string error;
    auto device = OpenCaptureDevice(index, {16000, channels, 16}, &queue_, &error);
    EXPECT_NE(device, nullptr) << error;
    if (!device) return nullptr;
    // Each 32000-byte buffer holds 8000 stereo or 16000 mono frames.
    buffers_.resize(10);
    for (CaptureBuffer &b : buffers_) {
      b.data.assign(32000, 0);
      device->AddBuffer(&b);
    }
    device->Start();
    return device;
  }

  // Data until `bytes` are in, or until another message than data comes (in `last`).
  std::string Take(CaptureDevice *device, size_t bytes, CaptureEvent *last) {
    std::string got;
    *last = CaptureEvent::kData;
    while (got.size() < bytes) {
      CaptureQueue::Message m;
      if (!queue_.WaitFor(kGuard, &m)) {
        *last = CaptureEvent::kWake;
        break;
      }
      // OpenCaptureDevice posts kOpened before it returns, so it is skipped and not treated as the
      // end.
      if (m.event == CaptureEvent::kOpened) continue;
      *last = m.event;
      if (m.event != CaptureEvent::kData) break;
      // Only the first `recorded` bytes of a buffer hold new data.
      got.append(reinterpret_cast<const char *>(m.buffer->data.data()), m.buffer->recorded);
      // Returning the buffer keeps all ten in use, so the device does not run out during a long
      // take.
      device->AddBuffer(m.buffer);
    }
    return got;
  }

  capture_test::TempDir dir_;
  capture_test::ScopedEnv config_env_;
  capture_test::ScopedEnv devices_env_;
  std::string raw_;
  CaptureQueue queue_;
  std::vector<CaptureBuffer> buffers_;
};

TEST_F(AlsaDeviceTest, RecordsWhatThePcmDeliversByteExact) {
  auto device = Open(0, 2);
  ASSERT_NE(device, nullptr);
  CaptureQueue::Message first;
  ASSERT_TRUE(queue_.WaitFor(kGuard, &first));
  EXPECT_EQ(first.event, CaptureEvent::kOpened);
  CaptureEvent last;
  // 96000 bytes is more than raw_'s 80000, so all of raw_ is covered. Whatever the file PCM gives
  // past its end is ignored.
  std::string got = Take(device.get(), 3 * 32000, &last);
  ASSERT_EQ(got.size(), 3u * 32000);
  EXPECT_TRUE(got.substr(0, raw_.size()) == raw_) << "the recorded bytes differ from the input";
}

TEST_F(AlsaDeviceTest, AnUnplugOrAnUnmendableErrorEndsTheDeviceAfterItsLastFrames) {
  struct Case {
    uint32_t index;
    size_t frames;  // made before the failure
  };
  // Each failing PCM must deliver exactly the frames made before its failure, then kClosed.
  for (const Case &c : {Case{1, 42000}, Case{2, 8000}}) {
    SCOPED_TRACE(c.index);
    auto device = Open(c.index, 2);
    ASSERT_NE(device, nullptr);
    CaptureEvent last;
    // SIZE_MAX takes data until some other message comes.
    std::string got = Take(device.get(), SIZE_MAX, &last);
    EXPECT_EQ(last, CaptureEvent::kClosed);
    EXPECT_TRUE(got == PluginPattern(c.frames, 2)) << got.size() << " bytes";
    // Nothing may be posted after kClosed.
    EXPECT_EQ(queue_.Pending(), 0u);
  }
  // The log shows the plugin's read failing at frame 42000, so the close came from that failure.
  EXPECT_NE(Slurp(dir_ / "unplug.log").find("fail 42000"), std::string::npos);
}

TEST_F(AlsaDeviceTest, AnOverrunIsRecoveredAndRecordingGoesOn) {
  // In mono, 64000 bytes are 32000 frames, well past the overrun at 16000.
  auto device = Open(3, 1);
  ASSERT_NE(device, nullptr);
  CaptureEvent last;
  std::string got = Take(device.get(), 64000, &last);  // 32000 frames, past the overrun
  EXPECT_EQ(last, CaptureEvent::kData);
  // PluginPattern is unbroken, so a match also shows that no frames were lost or repeated across
  // the recovery.
  EXPECT_TRUE(got == PluginPattern(32000, 1));
  // The device is destroyed first, so no more log lines are added while the log is read.
  device.reset();
  // the stream overran once and was prepared and started again
  const std::string log = Slurp(dir_ / "xrun.log");
  // One start at 0, then the overrun at 16000, then prepare and start again at the same frame.
  EXPECT_NE(log.find("start 0\nxrun 16000\nprepare 16000\nstart 16000\n"), std::string::npos)
      << log;
}

TEST_F(AlsaDeviceTest, ClosingWakesADeviceThatDeliversNothing) {
  auto device = Open(4, 1);
  ASSERT_NE(device, nullptr);
  CaptureEvent last;
  // 16000 mono frames are 32000 bytes. After that the plugin's poll descriptor never becomes
  // ready.
  EXPECT_EQ(Take(device.get(), 32000, &last).size(), 32000u);  // all it gives
  std::this_thread::sleep_for(50ms);                           // let it block in poll
  // The reset runs on another thread, so a close that stays stuck in poll shows up as a timeout
  // instead of hanging the test.
  auto closing = std::async(std::launch::async, [&] { device.reset(); });
  EXPECT_EQ(closing.wait_for(kGuard), std::future_status::ready);
}

TEST_F(AlsaDeviceTest, AnUnknownPcmIsRefusedWithItsName) {
  std::string error;
  EXPECT_EQ(OpenCaptureDevice(5, {}, &queue_, &error), nullptr);
  // The message must name both the device and its PCM.
  EXPECT_EQ(
      error.rfind("audio device \"Missing\": ALSA PCM \"sonivex_missing\" cannot be opened", 0), 0u)
      << error;
}

}  // namespace
}  // namespace platform
