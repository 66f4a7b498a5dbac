// Fixtures of the capture and recognition pipeline tests: a fresh folder for recordings and
// WAV files, the error lines the pipeline sends, per-device minimum volumes, test engines,
// and results caught by a result callback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/capture_devices.h"
#include "platform/audio/tests/capture_test_util.h"
#include "service/CommonSrc/DeviceTable.h"
#include "service/CommonSrc/EngineEnvironment.h"
#include "service/CommonSrc/EngineMaker.h"
#include "service/CommonSrc/ResultLines.h"
#include "service/CommonSrc/ServiceState.h"
#include "service/CommonSrc/TestEngine.h"

namespace pipeline_test {

using namespace std::chrono_literals;

constexpr auto kGuard = std::chrono::seconds(60);  // failure guard only

// Polls until `done` holds or the guard runs out; the answer is the last `done`.
inline bool WaitFor(const std::function<bool()> &done) {
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

struct ErrorLine {
  std::string text;
  int code;
  bool operator==(const ErrorLine &) const = default;
};

// What the pipeline reported, shared with the environment's functions.
struct Reports {
  std::mutex mutex;
  std::vector<ErrorLine> errors;
  int devicesClosed = 0;

  std::vector<ErrorLine> Errors() {
    std::lock_guard<std::mutex> lock(mutex);
    return errors;
  }
  int Count(int code) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const ErrorLine &e : errors) n += e.code == code;
    return n;
  }
  int DevicesClosed() {
    std::lock_guard<std::mutex> lock(mutex);
    return devicesClosed;
  }
};

// One result as the callback received it.
struct Result {
  int64_t deviceHandle;
  int channelCode;
  uint16_t speakerId;
  std::string soundPath;
  std::string text;
};

// Results of the engines that were opened with ResultCatcher::Callback. Only one catcher
// lives at a time (the callback is a plain function).
class ResultCatcher {
 public:
  ResultCatcher() { Current() = this; }
  ~ResultCatcher() { Current() = nullptr; }

  static int Callback(int64_t deviceHandle, int channelCode, uint16_t speakerId,
                      std::string soundPath, const char *text, int /*textLen*/) {
    ResultCatcher *catcher = Current();
    if (catcher == nullptr) return 0;
    std::function<void(const Result &)> hook;
    Result result{deviceHandle, channelCode, speakerId, std::move(soundPath), text};
    {
      std::lock_guard<std::mutex> lock(catcher->mutex_);
      catcher->results_.push_back(result);
      hook = catcher->hook_;
    }
    if (hook) hook(result);
    return 1;
  }

  std::vector<Result> Results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }
  // Runs on the engine's thread after each result is kept.
  void SetHook(std::function<void(const Result &)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  static ResultCatcher *&Current() {
    static ResultCatcher *current = nullptr;
    return current;
  }

  std::mutex mutex_;
  std::vector<Result> results_;
  std::function<void(const Result &)> hook_;
};

// Installs an environment that records into `reports`, a recordings folder in a fresh
// temporary folder and a maker of test engines; all are undone at the end.
class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    audioFolder_ = dir_ / "Sound/AddInSound/";
    ASR::State().audioFolder = audioFolder_;
    auto reports = reports_;
    ASR::EngineEnvironment environment;
    environment.sendError = [reports](const char *text, int code) {
      std::lock_guard<std::mutex> lock(reports->mutex);
      reports->errors.push_back({text, code});
      return true;
    };
    environment.deviceClosed = [reports] {
      std::lock_guard<std::mutex> lock(reports->mutex);
      ++reports->devicesClosed;
    };
    ASR::SetEngineEnvironment(std::move(environment));
    UseTestEngines({});
  }
  void TearDown() override {
    ASR::SetEngineEnvironment(ASR::ServiceEngineEnvironment());
    ASR::SetEngineMaker({});
    ASR::State().audioFolder.clear();
    ASR::DeviceTable &table = ASR::Devices();
    std::lock_guard<std::recursive_mutex> lock(table.lock);
    table.minVolumeMap.clear();
  }

  // A device's minimum volume as LoadMinVolumes would set it.
  static void SetMinVolume(int64_t handle, int volume) {
    ASR::DeviceTable &table = ASR::Devices();
    std::lock_guard<std::recursive_mutex> lock(table.lock);
    table.minVolumeMap[handle] = volume;
  }

  void UseTestEngines(ASR::TestEngine::Behaviour behaviour) {
    made_ = std::make_shared<ASR::TestEngine::Made>();
    ASR::SetEngineMaker(ASR::TestEngine::Maker(std::move(behaviour), made_));
  }

  // A 16 kHz WAV file in the test folder; answers its path.
  std::string WriteWav(const std::string &name, uint16_t channels,
                       const std::vector<int16_t> &interleaved) {
    const std::string path = dir_ / name;
    capture_test::WriteFile(
        path, capture_test::WavBytes({1, channels}, capture_test::PcmBytes(interleaved)));
    return path;
  }

  capture_test::TempDir dir_;
  std::string audioFolder_;
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
  std::shared_ptr<ASR::TestEngine::Made> made_;
};

// Little-endian bytes of 16-bit samples, and back.
inline std::string Bytes(const std::vector<int16_t> &samples) {
  return capture_test::PcmBytes(samples);
}
inline std::vector<int16_t> Samples(const std::string &bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                  static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return out;
}

// Samples whose values tell their position: sample k of a stream is k mod 30011 (a prime, so
// no power-of-two buffer or ring size lines up with it).
inline std::vector<int16_t> Positions(uint64_t first, size_t count) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>((first + i) % 30011);
  return out;
}

}  // namespace pipeline_test
