// A stereo file device read buffer by buffer, as the service's capture thread reads it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/capture_devices.h"
#include "platform/audio/capture_queue.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kBufferBytes = 32000;  // 0.5 s of stereo
constexpr int kBuffers = 10;
constexpr double kBufferSeconds = 0.5;

void PutLe(std::ofstream &out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i) & 0xFF));
}

// A stereo 16 kHz WAV file of `seconds` seconds in a fresh folder.
class StereoFile {
 public:
  explicit StereoFile(int seconds) {
    std::string dir = (std::filesystem::temp_directory_path() / "audio_bench.XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return;
    dir_ = dir;
    path_ = dir + "/stereo.wav";
    const uint32_t frames = 16000u * seconds;
    std::ofstream out(path_, std::ios::binary);
    out << "RIFF";
    PutLe(out, 36 + frames * 4, 4);
    out << "WAVEfmt ";
    PutLe(out, 16, 4);     // format chunk size
    PutLe(out, 1, 2);      // PCM
    PutLe(out, 2, 2);      // channels
    PutLe(out, 16000, 4);  // frames per second
    PutLe(out, 64000, 4);  // bytes per second
    PutLe(out, 4, 2);      // bytes per frame
    PutLe(out, 16, 2);     // bits per sample
    out << "data";
    PutLe(out, frames * 4, 4);
    for (uint32_t i = 0; i < frames; ++i) {
      PutLe(out, static_cast<uint16_t>(8000 * std::sin(i * 0.05)), 2);
      PutLe(out, static_cast<uint16_t>(8000 * std::cos(i * 0.031)), 2);
    }
  }
  ~StereoFile() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  const std::string &path() const { return path_; }

 private:
  std::string dir_, path_;
};

// Opens the file as a stereo device at `speed` and waits for `count` buffers, handing each
// back; the seconds from Start to the last one, or a negative value on failure.
double TimeBuffers(const std::string &path, double speed, int count, std::string *error) {
  platform::CaptureDeviceSpec spec{"Bench", platform::CaptureDeviceSpec::Kind::kFile, path, speed,
                                   platform::FileDeviceEnd::kSilence};
  platform::CaptureQueue queue;
  std::vector<platform::CaptureBuffer> buffers(kBuffers);
  auto device = platform::OpenCaptureDevice(spec, {16000, 2, 16}, &queue, error);
  if (!device) return -1;
  for (platform::CaptureBuffer &b : buffers) {
    b.data.resize(kBufferBytes);
    device->AddBuffer(&b);
  }
  const Clock::time_point start = Clock::now();
  device->Start();
  for (int got = 0; got < count;) {
    platform::CaptureQueue::Message m;
    if (!queue.WaitFor(std::chrono::seconds(60), &m)) {
      *error = "no buffer within 60 s";
      return -1;
    }
    if (m.event != platform::CaptureEvent::kData) continue;
    ++got;
    device->AddBuffer(m.buffer);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wall time per second of audio must be 1/speed: paced against the device's start, so
// lateness does not add up.
void BM_PacedFileDevice(benchmark::State &state) {
  const double speed = static_cast<double>(state.range(0));
  const int count = 4;  // 2 s of audio
  StereoFile file(4);
  double worst = 1;  // the pace furthest from exact
  for (auto _ : state) {
    std::string error;
    const double wall = TimeBuffers(file.path(), speed, count, &error);
    if (wall < 0) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(wall);
    const double pace = wall * speed / (count * kBufferSeconds);  // 1.0 is exact
    if (std::fabs(pace - 1) > std::fabs(worst - 1)) worst = pace;
  }
  state.counters["wall_per_audio"] = worst / speed;
  state.counters["expected_wall_per_audio"] = 1 / speed;
  if (std::fabs(worst - 1) > 0.10) {
    static char message[80];
    std::snprintf(message, sizeof message, "pacing off: wall/audio %.3f, expected %.3f",
                  worst / speed, 1 / speed);
    state.SkipWithError(message);
  }
}
BENCHMARK(BM_PacedFileDevice)
    ->ArgName("speed")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// speed=0: as fast as the reader hands the buffers back.
void BM_UnpacedFileDevice(benchmark::State &state) {
  StereoFile file(20);
  const int count = 40;  // 20 s of audio
  for (auto _ : state) {
    std::string error;
    if (TimeBuffers(file.path(), 0, count, &error) < 0) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * count * int64_t{kBufferBytes});
  state.counters["audio_s_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * count) * kBufferSeconds,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UnpacedFileDevice)->Unit(benchmark::kMillisecond);

}  // namespace
