/*
 * Runs file capture devices end to end. Each test writes a WAV file into a temporary folder, opens
 * a device on it through OpenCaptureDevice, hands it buffers and reads what it records from the
 * CaptureQueue. FileDeviceRun owns the queue, the buffers and the device, and destroys the device
 * first. It skips "opened" messages, so the tests see only data, closed or a timeout. The cases
 * cover byte-exact delivery, the four end-of-file modes, mono/stereo conversion, paced playback
 * that drops audio it has no buffer for, and closing without hanging.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/audio/capture_devices.h"
#include "platform/audio/capture_queue.h"
#include "platform/audio/tests/capture_test_util.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using capture_test::PcmBytes;
using capture_test::WavBytes;

// Generous: only a hung device ever waits this long.
constexpr auto kGuard = 20s;

// A file device recording into `count` buffers of `bytes` bytes, read through a queue.
class FileDeviceRun {
 public:
  // Opens the device for 16 kHz 16-bit audio with the given channel count, gives it every buffer,
  // each sized to `bytes`, and starts it. `bytes` bounds how much one data message carries. On
  // failure it records a test failure and leaves device_ null.
  FileDeviceRun(const CaptureDeviceSpec &spec, uint32_t channels, size_t count, size_t bytes)
      : buffers_(count) {
    std::string error;
    device_ = OpenCaptureDevice(spec, {16000, channels, 16}, &queue_, &error);
    if (!device_) {
      ADD_FAILURE() << error;
      return;
    }
    for (CaptureBuffer &b : buffers_) {
      b.data.resize(bytes);
      device_->AddBuffer(&b);
    }
    device_->Start();
  }

  CaptureDevice *device() { return device_.get(); }

  // The next message but "opened"; kWake when nothing came within the guard time.
  CaptureQueue::Message Next(std::chrono::milliseconds guard = kGuard) {
    CaptureQueue::Message m;
    // Opened messages are skipped so that only data, closed and other events reach the tests.
    do {
      if (!queue_.WaitFor(guard, &m)) return {};
    } while (m.event == CaptureEvent::kOpened);
    return m;
  }

  // Takes `bytes` bytes of data messages, handing every buffer back to the device.
  std::string Take(size_t bytes) {
    std::string got;
    // Each data message adds its recorded bytes. Its buffer goes back at once, so a lossless
    // device never runs out. Any other event ends the loop with a failure. The last message can
    // carry the total past `bytes`, so callers ask for amounts the messages end on exactly.
    while (got.size() < bytes) {
      CaptureQueue::Message m = Next();
      if (m.event != CaptureEvent::kData) {
        ADD_FAILURE() << "no data after " << got.size() << " bytes";
        break;
      }
      // Only the recorded prefix is valid: the last buffer before the end of the file is partly
      // filled, for example 16000 of 32000 bytes in the stereo test.
      got.append(reinterpret_cast<const char *>(m.buffer->data.data()), m.buffer->recorded);
      // Handed back only after the copy, since the device may refill it as soon as it has it.
      device_->AddBuffer(m.buffer);
    }
    return got;
  }

  CaptureQueue &queue() { return queue_; }
  // Destroys the device while the queue and buffers stay alive. The closing test calls this on
  // another thread to check that it returns.
  void Close() { device_.reset(); }

 private:
  CaptureQueue queue_;
  std::vector<CaptureBuffer> buffers_;
  std::unique_ptr<CaptureDevice> device_;  // destroyed before the buffers and the queue
};

class FileDeviceTest : public ::testing::Test {
 protected:
  // Every file plays as device "Mic". In these tests speed 0 reads without pacing and without
  // loss, and a positive speed paces playback.
  CaptureDeviceSpec Spec(const std::string &file, double speed, FileDeviceEnd end) {
    return {"Mic", CaptureDeviceSpec::Kind::kFile, dir_ / file, speed, end};
  }
  // Returns the PCM bytes after the header, which a byte-exact device must deliver unchanged.
  std::string Write(const std::string &file, uint16_t channels, const std::vector<int16_t> &pcm) {
    std::string data = PcmBytes(pcm);
    // {1, channels} is format tag 1 (PCM) with the default 16000 Hz and 16 bits.
    capture_test::WriteFile(dir_ / file, WavBytes({1, channels}, data));
    return data;
  }

  capture_test::TempDir dir_;
};

TEST_F(FileDeviceTest, StereoComesBackByteExactInWholeBuffersThenTheRest) {
  // 3.5 buffers of 32000 bytes whose left and right channels differ
  const std::string data = Write("stereo.wav", 2, capture_test::StereoRamp(28000));
  // Ten buffers are more than the four messages need, so at speed 0 none has to be handed back
  // before all the audio arrives.
  FileDeviceRun run(Spec("stereo.wav", 0, FileDeviceEnd::kStop), 2, 10, 32000);
  std::vector<uint32_t> sizes;
  std::string got;
  for (int i = 0; i < 4; ++i) {
    CaptureQueue::Message m = run.Next();
    ASSERT_EQ(m.event, CaptureEvent::kData);
    sizes.push_back(m.buffer->recorded);
    got.append(reinterpret_cast<const char *>(m.buffer->data.data()), m.buffer->recorded);
  }
  // 28000 frames of 2 channels of 2 bytes make 112000 bytes: three full 32000-byte buffers and a
  // 16000-byte rest.
  EXPECT_EQ(sizes, (std::vector<uint32_t>{32000, 32000, 32000, 16000}));
  EXPECT_TRUE(got == data) << "the recorded bytes differ from the file's";
  // "stop": nothing more, and no report of it
  EXPECT_EQ(run.Next(300ms).event, CaptureEvent::kWake);
}

TEST_F(FileDeviceTest, EndOfFileModes) {
  std::vector<int16_t> pcm(2500);
  // Nonzero, distinct samples, so the file's bytes are told apart from padding and from a restart.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(1000 + i);
  const std::string data = Write("mono.wav", 1, pcm);  // 5000 bytes
  struct Case {
    FileDeviceEnd end;
    std::string expected;  // the first 12000 bytes delivered
    CaptureEvent after;    // what follows them
  };
  // 5000 bytes through 4000-byte buffers, 12000 bytes asked for. Silence pads 7000 zero bytes
  // after the file. Loop plays it twice more, the last time only 2000 bytes in. Stop and close
  // deliver the file alone.
  const std::vector<Case> cases = {
      {FileDeviceEnd::kSilence, data + std::string(7000, '\0'), CaptureEvent::kData},
      {FileDeviceEnd::kLoop, data + data + data.substr(0, 2000), CaptureEvent::kData},
      {FileDeviceEnd::kStop, data, CaptureEvent::kWake},
      {FileDeviceEnd::kClose, data, CaptureEvent::kClosed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    FileDeviceRun run(Spec("mono.wav", 0, c.end), 1, 3, 4000);
    EXPECT_TRUE(run.Take(c.expected.size()) == c.expected);
    // After stop no message follows, so only 300 ms is waited and the timeout reads as kWake.
    // Close reports kClosed. Silence and loop keep sending data.
    EXPECT_EQ(run.Next(c.after == CaptureEvent::kWake ? 300ms : kGuard).event, c.after);
  }
}

TEST_F(FileDeviceTest, ConvertsBetweenMonoAndStereo) {
  // Stereo to mono averages each frame and drops the fraction toward zero: (100 + 300) / 2 = 200,
  // (-100 - 301) / 2 = -200.5 gives -200, and (7 + 8) / 2 = 7.5 gives 7. Mono to stereo copies
  // each sample into both channels.
  Write("stereo.wav", 2, {100, 300, -100, -301, 7, 8});
  Write("mono.wav", 1, {5, -6, 7});
  {
    FileDeviceRun run(Spec("stereo.wav", 0, FileDeviceEnd::kStop), 1, 2, 64);
    EXPECT_TRUE(run.Take(6) == PcmBytes({200, -200, 7}));  // the mean of both channels
  }
  {
    FileDeviceRun run(Spec("mono.wav", 0, FileDeviceEnd::kStop), 2, 2, 64);
    EXPECT_TRUE(run.Take(12) == PcmBytes({5, 5, -6, -6, 7, 7}));
  }
}

TEST_F(FileDeviceTest, KeepsOnlyItsBuffersAndCountsWhatItDrops) {
  std::vector<int16_t> pcm(16000);  // 1 s
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i);
  const std::string data = Write("second.wav", 1, pcm);
  // paced (so lossy), fast enough for a test; the reader hands nothing back
  FileDeviceRun run(Spec("second.wav", 50, FileDeviceEnd::kStop), 1, 2, 3200);
  // At speed 50 the 1 s file plays in about 20 ms. It holds 16000 samples, 32000 bytes. The two
  // 3200-byte buffers are never handed back, so 32000 - 6400 = 25600 bytes must be counted as
  // dropped. The loop polls every 5 ms until that count or the guard time.
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (run.device()->DroppedBytes() < 32000 - 2 * 3200 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(run.device()->DroppedBytes(), 32000u - 2 * 3200);
  // the two buffers hold the first audio, and nothing else was kept
  std::string got;
  for (int i = 0; i < 2; ++i) {
    CaptureQueue::Message m = run.Next();
    ASSERT_EQ(m.event, CaptureEvent::kData);
    got.append(reinterpret_cast<const char *>(m.buffer->data.data()), m.buffer->recorded);
  }
  EXPECT_TRUE(got == data.substr(0, 6400));
  // Only the two buffers' messages were queued: dropped audio and the stop at the end send
  // nothing.
  EXPECT_EQ(run.queue().Pending(), 0u);
}

TEST_F(FileDeviceTest, ClosingWakesADeviceWaitingForItsPaceOrForABuffer) {
  Write("mono.wav", 1, std::vector<int16_t>(16000, 1));
  const std::vector<CaptureDeviceSpec> specs = {
      Spec("mono.wav", 0.0001, FileDeviceEnd::kSilence),  // next period due in 1000 s
      Spec("mono.wav", 0, FileDeviceEnd::kSilence),       // lossless, every buffer taken
  };
  for (const CaptureDeviceSpec &spec : specs) {
    SCOPED_TRACE(spec.speed);
    // A 3200-byte buffer is 0.1 s of audio, so at speed 0.0001 it is due after 1000 s and the
    // device sits in its pacing wait. At speed 0 the test takes the only buffer and keeps it, so
    // the device waits for one. Close runs on another thread so that a hang shows as a timeout.
    auto run = std::make_unique<FileDeviceRun>(spec, 1, 1, 3200);
    if (spec.speed == 0) {
      ASSERT_EQ(run->Next().event, CaptureEvent::kData);
    }
    std::this_thread::sleep_for(50ms);  // let the device settle into its wait
    auto closing = std::async(std::launch::async, [&] { run->Close(); });
    EXPECT_EQ(closing.wait_for(kGuard), std::future_status::ready);
  }
}

TEST_F(FileDeviceTest, RefusesFilesItCannotPlayNamingThem) {
  // PCM stereo at 44100 Hz: only the rate is refused, since the format tag is checked first and
  // passes.
  capture_test::WriteFile(dir_ / "cd.wav", WavBytes({1, 2, 44100, 16}, "abcd"));
  capture_test::WriteFile(dir_ / "text.wav", "hello, not a wave file");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cd.wav", "cd.wav: 44100 Hz (a file device plays 16000 Hz 16-bit PCM, mono or stereo)"},
      {"text.wav", "text.wav: not a RIFF/WAVE file"},
      {"missing.wav", "missing.wav: No such file or directory"},
  };
  for (const auto &[file, message] : cases) {
    CaptureQueue queue;
    std::string error;
    EXPECT_EQ(OpenCaptureDevice(Spec(file, 1, FileDeviceEnd::kSilence), {}, &queue, &error),
              nullptr);
    // dir_ / message puts the folder before the file name that starts the message, so the expected
    // error is the device name, the full path and the reason. For the missing file the reason is
    // the system's text for ENOENT.
    EXPECT_EQ(error, "audio device \"Mic\": " + (dir_ / message));
  }
}

}  // namespace
}  // namespace platform
