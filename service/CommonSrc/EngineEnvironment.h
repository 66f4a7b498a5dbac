// What the engines and devices take from the service around them: where their error lines
// go, each device's minimum volume, the folder of the recordings, and what happens when a
// capture device closes by itself. The service installs these at start-up, before any
// device opens; tests install their own. Set them only while no device is open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ASR {

// Error line texts (UTF-8) of the capture and recognition pipeline.
inline constexpr const char *kTextRingOverrun = "识别太慢,缓冲已满,丢弃部分数据.....";
inline constexpr const char *kTextVoiceTooQuiet = "说话声音太小";
inline constexpr const char *kTextNoMicrophone = "没有检测到麦克风，请插入麦克风。";
inline constexpr const char *kTextCaptureClosed = "音频采集错误,请检查麦克风。";
inline constexpr int kErrorRingOverrun = -2;
inline constexpr int kErrorVoiceTooQuiet = -4;
inline constexpr int kErrorNoMicrophone = -5;
inline constexpr int kErrorCaptureClosed = -8;

struct EngineEnvironment {
  // Writes an error line (UTF-8 text, negative code) to the front end.
  std::function<bool(const char *text, int code)> sendError;
  // The minimum peak volume of a device (0: no gate).
  std::function<int(int64_t deviceHandle)> minVolume;
  // Folder of the recordings, ending in '/'.
  std::string audioFolder;
  // Runs on the capture thread when a device reports that it closed itself; the service
  // sends error line -8 and ends with exit code 1.
  std::function<void()> deviceClosed;
};

void SetEngineEnvironment(EngineEnvironment environment);
const EngineEnvironment &TheEngineEnvironment();

// Shorthands that tolerate missing parts (no line, minimum 0).
bool SendEngineError(const char *text, int code);
int DeviceMinVolume(int64_t deviceHandle);

// Console output of the pipeline (UTF-8), flushed at once so that the order of lines
// survives a sudden end of the process.
void PipelinePrint(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ASR
