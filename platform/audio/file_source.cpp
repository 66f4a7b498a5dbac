/*
 * Turns a 16 kHz 16-bit WAV file into a capture source that hands out 100 ms periods.
 * OpenFileSource checks the requested format, opens the file and checks its layout before it
 * builds a FileSource. Each Read fills one period from the file, converting between mono and
 * stereo, and handles the end of the file as the spec's end mode says. It then paces delivery
 * against a clock started by the first Read. Interrupt may come from another thread: it sets a
 * flag under the mutex that cuts the pacing wait short.
 */
#include "platform/audio/file_source.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio/wav_layout.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFileRate = 16000;
// 16000 / 10 = 1600 frames, so at speed 1 one Read covers 100 ms.
constexpr uint32_t kPeriodFrames = kFileRate / 10;  // 100 ms

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

class FileSource : public CaptureSource {
 public:
  // raw_ holds one period in the file's own frame layout. For a stereo file that is 1600 × 4 =
  // 6400 bytes, and ReadFrames never asks for more than that.
  FileSource(std::unique_ptr<std::FILE, FileCloser> file, const WavLayout &layout,
             const CaptureDeviceSpec &spec, const CaptureFormat &format)
      : file_(std::move(file)),
        layout_(layout),
        speed_(spec.speed),
        end_(spec.end),
        out_channels_(format.channels),
        file_frames_(layout.data_bytes / layout.block_align),
        raw_(static_cast<size_t>(kPeriodFrames) * layout.block_align) {}

  uint32_t PeriodFrames() const override { return kPeriodFrames; }
  bool Lossless() const override { return speed_ == 0; }

  void Interrupt() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      interrupted_ = true;
    }
    interrupt_.notify_all();
  }

  Result Read(uint8_t *dst) override {
    // The clock starts and the file rewinds at the first Read, not at construction, so time spent
    // before reading does not count toward pacing.
    if (!started_) {
      started_ = true;
      start_ = Clock::now();
      Seek(0);
    }
    uint32_t filled = 0;
    bool finished = false;
    // A period can take several ReadFrames calls, for example when a loop device wraps past the
    // end of the file in mid-period.
    while (filled < kPeriodFrames && !finished) {
      if (position_ == file_frames_) {
        if (end_ == FileDeviceEnd::kSilence ||
            (end_ == FileDeviceEnd::kLoop && file_frames_ == 0)) {
          // The rest of the period is padded with zeros, so a silence device keeps handing out
          // full periods after the end.
          std::memset(dst + filled * FrameBytes(), 0, (kPeriodFrames - filled) * FrameBytes());
          filled = kPeriodFrames;
          break;
        }
        if (end_ == FileDeviceEnd::kLoop) {
          Seek(0);
          continue;
        }
        finished = true;
        break;
      }
      filled += ReadFrames(dst + filled * FrameBytes(), kPeriodFrames - filled);
    }
    // At speed 1, with 3200 frames already delivered and 1600 filled, the wait lasts until 4800 /
    // 16000 = 0.3 s after the start. An interrupt returns no frames, and those frames are not
    // counted.
    if (filled > 0 && !WaitUntilDue(delivered_ + filled)) return {Status::kFrames, 0};
    delivered_ += filled;
    if (!finished) return {Status::kFrames, filled};
    // Once the end is reached, position_ stays there. Later calls fill nothing and skip the wait,
    // so they return kIdle (stop) or kEnd (close) with 0 frames.
    return {end_ == FileDeviceEnd::kClose ? Status::kEnd : Status::kIdle, filled};
  }

 private:
  uint32_t FrameBytes() const { return out_channels_ * 2; }

  void Seek(uint64_t frame) {
    position_ = frame;
    if (fseeko(file_.get(), static_cast<off_t>(layout_.data_offset + frame * layout_.block_align),
               SEEK_SET) != 0) {
      // Shrinking file_frames_ makes the next loop step see the end, so the end mode applies
      // instead of reading at a bad offset.
      file_frames_ = position_;  // an unreadable file ends here
    }
  }

  // Reads up to `frames` frames at the current position into `dst` in the output layout.
  uint32_t ReadFrames(uint8_t *dst, uint32_t frames) {
    uint64_t left = file_frames_ - position_;
    // The count is clamped to the frames left, so reading never goes past data_bytes into any
    // chunk after the data.
    if (frames > left) frames = static_cast<uint32_t>(left);
    size_t got = std::fread(raw_.data(), layout_.block_align, frames, file_.get());
    // A short read shortens the file to what was read, so the end mode takes over instead of a
    // retry.
    if (got < frames) file_frames_ = position_ + got;  // cut short or unreadable: it ends here
    position_ += got;
    const uint32_t in_channels = layout_.channels;
    const auto sample = [&](size_t frame, uint32_t channel) {
      const uint8_t *p = &raw_[(frame * in_channels + channel) * 2];
      // Samples are assembled little-endian, whatever the host's byte order.
      return static_cast<int16_t>(p[0] | p[1] << 8);
    };
    for (size_t i = 0; i < got; ++i) {
      int16_t out[2];
      if (in_channels == out_channels_) {
        out[0] = sample(i, 0);
        out[1] = in_channels == 2 ? sample(i, 1) : 0;
      } else if (in_channels == 2) {  // stereo file, mono device: the mean of both
        // The sum is computed in int, so 30000 + 20000 does not overflow and gives 25000. Division
        // truncates toward zero: -3 and 0 give -1.
        out[0] = static_cast<int16_t>((sample(i, 0) + sample(i, 1)) / 2);
      } else {  // mono file, stereo device: the same on both
        out[0] = out[1] = sample(i, 0);
      }
      for (uint32_t c = 0; c < out_channels_; ++c) {
        // Each sample is written back low byte first, matching the 16-bit little-endian layout
        // read in.
        const uint16_t bits = static_cast<uint16_t>(out[c]);
        dst[(i * out_channels_ + c) * 2] = static_cast<uint8_t>(bits & 0xFF);
        dst[(i * out_channels_ + c) * 2 + 1] = static_cast<uint8_t>(bits >> 8);
      }
    }
    return static_cast<uint32_t>(got);
  }

  // Waits until `frames` frames are due at the device's speed; false when interrupted.
  bool WaitUntilDue(uint64_t frames) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (speed_ > 0) {
      // The deadline in seconds is frames / (16000 × speed). At speed 2, 1600 frames are due 0.05
      // s after the start.
      const std::chrono::duration<double> due(static_cast<double>(frames) / (kFileRate * speed_));
      const Clock::time_point deadline = start_ + std::chrono::duration_cast<Clock::duration>(due);
      // The predicate makes an interrupt that came before this call return at once. At speed 0
      // nothing waits and only the flag is checked.
      interrupt_.wait_until(lock, deadline, [this] { return interrupted_; });
    }
    return !interrupted_;
  }

  const std::unique_ptr<std::FILE, FileCloser> file_;
  const WavLayout layout_;
  const double speed_;
  const FileDeviceEnd end_;
  const uint32_t out_channels_;
  // Not const: it shrinks when a seek or read fails.
  uint64_t file_frames_;
  std::vector<uint8_t> raw_;  // one period as stored in the file
  uint64_t position_ = 0;     // frame of the file read next
  // Silence and loops count too, so deadlines stay tied to start_ and do not drift.
  uint64_t delivered_ = 0;    // frames handed out since the start
  bool started_ = false;
  Clock::time_point start_;

  std::mutex mutex_;
  std::condition_variable interrupt_;
  bool interrupted_ = false;
};

}  // namespace

std::unique_ptr<CaptureSource> OpenFileSource(const CaptureDeviceSpec &spec,
                                              const CaptureFormat &format, std::string *error) {
  // No resampling is done; only the channel count may differ between file and device.
  if (format.sample_rate != kFileRate || format.bits_per_sample != 16) {
    *error = "a file device records 16000 Hz 16-bit audio only";
    return nullptr;
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(spec.target.c_str(), "rb"));
  if (!file) {
    *error = spec.target + ": " + std::strerror(errno);
    return nullptr;
  }
  WavLayout layout;
  // On either refusal, `file` is closed by FileCloser when it goes out of scope.
  if (!ReadWavLayout(file.get(), spec.target, &layout, error) ||
      !CheckFileDeviceAudio(layout, spec.target, error)) {
    return nullptr;
  }
  return std::make_unique<FileSource>(std::move(file), layout, spec, format);
}

}  // namespace platform
