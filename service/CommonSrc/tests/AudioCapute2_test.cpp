/*
 * Drives the capture wrapper against file-backed devices listed in an environment variable. Init
 * checks the format and refuses a second call, Open picks the device, and each Read returns one
 * answer: first an open notice (-1), then PCM buffers of up to 32000 bytes, and on a device that
 * closes itself a closed answer. The tests cover byte-exact stereo, reopening, reading on a thread
 * other than the one Init names, Close waking a blocked reader, the ten-buffer backlog with its
 * dropped-byte count, and device listing.
 */
#include "service/CommonSrc/AudioCapute2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/audio/capture_devices.h"
#include "platform/audio/tests/capture_test_util.h"

namespace ASR {
namespace {

using namespace std::chrono_literals;
using capture_test::PcmBytes;
using capture_test::ScopedEnv;
using capture_test::WavBytes;

constexpr auto kGuard = 20s;  // only a hung Read waits this long
// One buffer holds a second of 16 kHz 16-bit mono (16000 × 2 = 32000 bytes), so a second of stereo
// fills two buffers.
constexpr uint32_t kBytes = 32000;

class AudioCapute2Test : public ::testing::Test {
 protected:
  // A WAV file of `frames` frames: sample n of the file is n (mod 2^16), or for stereo the
  // ramp whose channels differ.
  std::string WriteWav(const std::string &file, uint16_t channels, size_t frames) {
    // The test returns the raw interleaved PCM without the header, which is exactly what Read
    // should deliver; the file on disk holds the same bytes after a WAV header.
    std::vector<int16_t> pcm;
    if (channels == 2) {
      pcm = capture_test::StereoRamp(frames);
    } else {
      for (size_t i = 0; i < frames; ++i) pcm.push_back(static_cast<int16_t>(i));
    }
    const std::string data = PcmBytes(pcm);
    capture_test::WriteFile(dir_ / file, WavBytes({1, channels}, data));
    return data;
  }
  std::string Device(const std::string &file, const std::string &options) {
    // This builds one device-list entry named Mic with a file spec; options such as
    // ",speed=0,eof=stop" follow the path, each with its own leading comma.
    return "Mic=file:" + (dir_ / file) + options;
  }

  // Each test gets its own folder, so files with the same name in different tests do not collide.
  capture_test::TempDir dir_;
};

TEST_F(AudioCapute2Test, InitKeepsItsChecks) {
  struct Case {
    uint32_t rate, channels;
    int expected;
  };
  // 96000 Hz stereo is accepted while 96001 Hz and 3 channels are refused. Each case uses a fresh
  // object because Init refuses a second call.
  for (const Case &c :
       {Case{16000, 1, 1}, Case{96000, 2, 1}, Case{96001, 1, -1}, Case{16000, 3, -1}}) {
    AudioCapute2 capture;
    EXPECT_EQ(capture.Init(0, 0, c.rate, c.channels, 16, kBytes), c.expected)
        << c.rate << " Hz, " << c.channels << " channels";
  }
  AudioCapute2 capture;
  ASSERT_EQ(capture.Init(0, 0, 16000, 1, 16, kBytes), 1);
  EXPECT_EQ(capture.Init(0, 0, 16000, 1, 16, kBytes), -1);  // already initialised
}

TEST_F(AudioCapute2Test, NothingToReadAnswersAtOnce) {
  // An empty device list leaves nothing to open. After a successful Init, Open still fails and
  // Read returns -1 at once instead of waiting.
  ScopedEnv none(platform::kAudioDevicesVariable, "");
  AudioCapute2 capture;
  EXPECT_EQ(capture.Open(), -1);  // not initialised
  EXPECT_EQ(capture.Read(nullptr, nullptr), -1);
  ASSERT_EQ(capture.Init(0, 0, 16000, 1, 16, kBytes), 1);
  EXPECT_EQ(capture.Open(), -1);  // no microphone
  EXPECT_EQ(capture.Read(nullptr, nullptr), -1);
  EXPECT_EQ(capture.Close(), 1);
  // Close succeeds even when nothing was opened, and again when called a second time.
  EXPECT_EQ(capture.Close(), 1);
}

TEST_F(AudioCapute2Test, StereoArrivesByteExactIn32000ByteBuffers) {
  // 20000 stereo frames are 80000 bytes: two full buffers and a half one, hence lengths 32000,
  // 32000, 16000.
  const std::string data = WriteWav("stereo.wav", 2, 20000);  // 2.5 buffers
  ScopedEnv devices(platform::kAudioDevicesVariable, Device("stereo.wav", ",speed=0,eof=stop"));
  AudioCapute2 capture;
  ASSERT_EQ(capture.Init(AudioCapute2::CurrentThreadId(), 0, 16000, 2, 16, kBytes), 1);
  ASSERT_EQ(capture.Open(), 1);
  EXPECT_EQ(capture.Read(nullptr, nullptr), -1);  // "opened"
  std::vector<char> buffer(kBytes);
  std::string got;
  std::vector<int> lengths;
  for (int i = 0; i < 3; ++i) {
    int len = 0;
    ASSERT_EQ(capture.Read(buffer.data(), &len), 1);
    lengths.push_back(len);
    got.append(buffer.data(), len);
  }
  EXPECT_EQ(lengths, (std::vector<int>{32000, 32000, 16000}));
  EXPECT_TRUE(got == data) << "the buffers differ from the file's interleaved samples";

  // opened again, the device starts over with fresh buffers
  EXPECT_EQ(capture.Close(), 1);
  ASSERT_EQ(capture.Open(), 1);
  int len = 0;
  // The loop skips the open notice and any other non-buffer answers until the reopened device
  // delivers its first buffer, which must again be the file's first 32000 bytes.
  while (capture.Read(buffer.data(), &len) != 1) {
  }
  EXPECT_TRUE(std::string(buffer.data(), len) == data.substr(0, kBytes));
}

TEST_F(AudioCapute2Test, ReadsOnlyOnTheCaptureThread) {
  WriteWav("mono.wav", 1, 16000);
  ScopedEnv devices(platform::kAudioDevicesVariable, Device("mono.wav", ",speed=0"));
  uint32_t other = 0;
  // This takes the id of a different thread that has already finished, so reads from the test
  // thread are not on the thread Init names.
  std::thread([&] { other = AudioCapute2::CurrentThreadId(); }).join();
  AudioCapute2 capture;
  ASSERT_EQ(capture.Init(other, 0, 16000, 1, 16, kBytes), 1);
  ASSERT_EQ(capture.Open(), 1);
  EXPECT_EQ(capture.Read(nullptr, nullptr), -1);
  EXPECT_EQ(capture.Read(nullptr, nullptr), -1);  // the data waits for its own thread
}

TEST_F(AudioCapute2Test, CloseWakesACaptureThreadBlockedInRead) {
  WriteWav("mono.wav", 1, 16000);  // one buffer, then nothing ("stop")
  ScopedEnv devices(platform::kAudioDevicesVariable, Device("mono.wav", ",speed=0,eof=stop"));
  AudioCapute2 capture;
  ASSERT_EQ(capture.Init(0, 0, 16000, 1, 16, kBytes), 1);
  ASSERT_EQ(capture.Open(), 1);
  std::atomic<int> buffers{0};
  // The reads run on a separate thread. With 0 as Init's first argument, Read delivers buffers
  // there as it does on the test thread in the other tests.
  auto capture_thread = std::async(std::launch::async, [&] {
    std::vector<char> buffer(kBytes);
    for (;;) {
      // The loop passes over the open notice (a -1 before any data) and returns only the first
      // non-1 answer after a buffer, which has to come from Close.
      int answer = capture.Read(buffer.data(), nullptr);
      if (answer == 1) {
        ++buffers;
      } else if (buffers > 0) {
        return answer;  // the wake-up after the data
      }
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (buffers == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(buffers, 1);
  std::this_thread::sleep_for(50ms);  // the capture thread is waiting for the next message
  EXPECT_EQ(capture.Close(), 1);
  // A reader that Close failed to wake leaves the future pending past the guard, and this
  // assertion fails.
  ASSERT_EQ(capture_thread.wait_for(kGuard), std::future_status::ready);
  EXPECT_EQ(capture_thread.get(), -1);
  EXPECT_EQ(buffers, 1);
}

TEST_F(AudioCapute2Test, ADeviceThatClosesItselfReachesTheCaptureThread) {
  // 24000 mono frames are 48000 bytes: one full buffer and a half, so two data answers come before
  // the closed answer.
  const std::string data = WriteWav("mono.wav", 1, 24000);  // 1.5 buffers
  ScopedEnv devices(platform::kAudioDevicesVariable, Device("mono.wav", ",speed=0,eof=close"));
  AudioCapute2 capture;
  std::atomic<int> handled{0};
  capture.SetDeviceClosedHandler([&] { ++handled; });
  ASSERT_EQ(capture.Init(0, 0, 16000, 1, 16, kBytes), 1);
  ASSERT_EQ(capture.Open(), 1);
  std::vector<char> buffer(kBytes);
  std::string got;
  std::vector<int> answers;
  // Standard output is captured to check the messages printed when the device opens and when it
  // closes.
  testing::internal::CaptureStdout();
  for (int i = 0; i < 4; ++i) {
    int len = 0;
    answers.push_back(capture.Read(buffer.data(), &len));
    if (answers.back() == 1) got.append(buffer.data(), len);
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  // The first -1 is the open notice; the closed answer follows the last buffer and runs the
  // handler exactly once.
  EXPECT_EQ(answers, (std::vector<int>{-1, 1, 1, AudioCapute2::kReadDeviceClosed}));
  EXPECT_TRUE(got == data);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(printed, "打开录音设备 \n关闭录音设备 \n");
  EXPECT_EQ(capture.Read(buffer.data(), nullptr), -1);  // at once: the device is gone
  EXPECT_EQ(handled, 1);
}

TEST_F(AudioCapute2Test, AReaderThatFallsBehindFindsTenBuffersAndACountOfTheRest) {
  // 15 seconds of mono fill fifteen 32000-byte buffers. Nothing is read until five of them have
  // been counted as dropped.
  const std::string data = WriteWav("long.wav", 1, 15 * 16000);  // 15 buffers
  ScopedEnv devices(platform::kAudioDevicesVariable, Device("long.wav", ",speed=500,eof=stop"));
  AudioCapute2 capture;
  ASSERT_EQ(capture.Init(0, 0, 16000, 1, 16, kBytes), 1);
  ASSERT_EQ(capture.Open(), 1);
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  // This waits while nobody reads: the wrapper keeps ten buffers and counts the other 5 × 32000 =
  // 160000 bytes as dropped.
  while (capture.DroppedBytes() < 5 * kBytes && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(capture.DroppedBytes(), 5 * kBytes);
  std::vector<char> buffer(kBytes);
  std::string got;
  while (got.size() < 10 * kBytes) {
    int len = 0;
    if (capture.Read(buffer.data(), &len) == 1) got.append(buffer.data(), len);
  }
  // the ten buffers kept the first ten seconds; with the count that is all fifteen
  EXPECT_TRUE(got == data.substr(0, 10 * kBytes));
}

TEST_F(AudioCapute2Test, ListsTheDevicesWithNamesInCodePage936) {
  {
    // Entries are separated by ';' and each is name=spec. DeviceName returns the second name
    // converted to code page 936, and an index past the end gives an empty name.
    ScopedEnv devices(platform::kAudioDevicesVariable, "Mic=file:a.wav;麦克风=alsa:hw:1,0");
    EXPECT_EQ(AudioCapute2::DeviceCount(), 2);
    EXPECT_EQ(AudioCapute2::DeviceName(0), "Mic");
    EXPECT_EQ(AudioCapute2::DeviceName(1), "\xC2\xF3\xBF\xCB\xB7\xE7");
    EXPECT_EQ(AudioCapute2::DeviceName(2), "");
  }
  {
    // One malformed entry with no '=' makes the whole list count as empty, and that entry is named
    // on standard error.
    ScopedEnv devices(platform::kAudioDevicesVariable, "Mic=file:a.wav;Broken");
    testing::internal::CaptureStderr();
    EXPECT_EQ(AudioCapute2::DeviceCount(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("entry \"Broken\""), std::string::npos);
  }
}

}  // namespace
}  // namespace ASR
