/*
 * Opens the service's microphones from the settings, closes them, and turns each engine result
 * into a line on the result pipe. Starting reads the engine's host and port, settles the
 * vocabulary id, pushes hot words for the cloud real-time engine, writes defaults for devices
 * without a channel type, then opens each mono or stereo device into an llHandle slot and
 * deviceMap, with OnEngineResult as its callback. Closing, finishing pending audio and writing a
 * result all copy what they need under the device-map lock and call out without it. The public
 * wrappers take DeviceOperationsMutex first.
 */
#include "service/CommonSrc/ServiceDevices.h"

#include <glog/logging.h>

#include <cstdio>
#include <vector>

#include "platform/text/text_codec.h"
#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/DeploymentSettings.h"
#include "service/CommonSrc/DeviceHost.h"
#include "service/CommonSrc/DeviceTable.h"
#include "service/CommonSrc/ResultLines.h"
#include "service/CommonSrc/ResultPipe.h"
#include "service/CommonSrc/RouteConfig.h"
#include "service/CommonSrc/ServiceExit.h"
#include "service/CommonSrc/ServiceParts.h"
#include "service/CommonSrc/ServiceShutdown.h"
#include "service/CommonSrc/ServiceState.h"

namespace ASR {
namespace {

// Uploads to "host:port". For client kind 3, PublicVocabHost replaces that host, and when it fails
// the error is printed and logged and nothing is uploaded.
void PushHotWords(const std::string &host, int port) {
  HotWordService *hotWords = TheHotWordService();
  if (hotWords == nullptr) {
    LOG(INFO) << "no hot-word client in this build: hot words not uploaded";
    return;
  }
  std::string hotWordHost = host + ":" + std::to_string(port);
  std::string error;
  if (State().clientKind == kClientPublicCloud && !PublicVocabHost(&hotWordHost, &error)) {
    ConsolePrint("%s\n", error.c_str());
    LOG(ERROR) << error;
    return;
  }
  hotWords->SetHost(hotWordHost);
  hotWords->Update();
}

// The front end has gone (a result line could not be written): close the devices, exit 0.
[[noreturn]] void EndWithoutFrontEnd() {
  CloseAllDevices();
  ConsolePrint("Asr close \n");
  ExitService(0);
}

}  // namespace

// A function-local static, so it is built on the first call. Being recursive, it can be taken
// again by a thread that already holds it.
std::recursive_mutex &DeviceOperationsMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

void StartAllDevices() {
  std::lock_guard<std::recursive_mutex> devices(DeviceOperationsMutex());
  StartAllDevicesLocked();
}

void StartAllDevicesLocked() {
  ServiceState &state = State();
  DeviceHost &deviceHost = TheDeviceHost();
  std::string host = ReadEngineHost(state.currentEngine);
  int port = ReadEnginePort(state.currentEngine);
  // Runs for every engine, so the vocabulary id is settled and written back whatever engine is in
  // use.
  EnsureHotWordId();
  if (state.currentEngine == kEngineCloudRealtime) PushHotWords(host, port);

  ConsolePrint("音频采集设备数量：%d \n", state.deviceCount);
  // The error line goes out before the process ends, so the front end learns why it ended.
  if (state.deviceCount < 1) {
    SendErrorMessage(kTextNoMicrophone, kErrorNoMicrophone);
    ExitService(0);
  }
  if (MessagePipeHandle() < 0) ConsolePrint("open the exit pipe failed!\n");
  ConsolePrint("pipeHandle %d pipeMsgHandle %d \n", TheResultPipe().Handle(), MessagePipeHandle());

  std::vector<std::string> names;
  // A device whose section has no 声道类型 gets its defaults now: "1" for index 0 and "0" for the
  // rest. With a fresh file, only device 0 opens.
  for (int d = 0; d < state.deviceCount; ++d) {
    names.push_back(deviceHost.DeviceName(d));
    std::string channelType = ReadDeviceSettings(names.back()).channel_type;
    ConsolePrint("声道类型 %s ", channelType.c_str());
    if (channelType.empty()) WriteDeviceDefaults(names.back(), d);
    ConsolePrint("设备号: %d   \t 设备名称:%s \n", d, names.back().c_str());
  }

  DeviceTable &table = Devices();
  size_t slot = 0;
  // The settings are read again, so this pass sees the defaults just written, or the ones kept in
  // memory when they could not be written.
  for (int d = 0; d < state.deviceCount; ++d) {
    const std::string &name = names[static_cast<size_t>(d)];
    DeviceSettings settings = ReadDeviceSettings(name);
    std::string roles;
    int asrType;
    // asrType is the engine plus 1 for mono or plus 2 for stereo. For example, engine 4 with a
    // stereo device gives 6.
    if (settings.channel_type == "1") {
      roles = settings.mono_role;
      asrType = state.currentEngine + 1;
    } else if (settings.channel_type == "2") {
      roles = settings.left_role + "$" + settings.right_role;
      asrType = state.currentEngine + 2;
    } else {
      // Any other channel type, such as the default "0", skips the device without using a slot.
      continue;
    }
    // slot counts opened devices, not device indices, so skipped devices take no llHandle entry.
    if (slot == kMaxDevices) {
      // llHandle has room for 16 devices; the rest stay closed rather than overrun it.
      ConsolePrint(
          "more than %zu devices are set up for use; device %d (%s) and the ones "
          "after it are not opened\n",
          kMaxDevices, d, name.c_str());
      LOG(ERROR) << "more than " << kMaxDevices << " devices in use; not opened from " << name;
      return;
    }
    int64_t handle = deviceHost.OpenDevice(asrType, d, roles, host, port, OnEngineResult);
    table.llHandle[slot] = handle;  // only this thread, under the device mutex, writes it
    ConsolePrint("选择的type %d ", asrType);

    {
      std::lock_guard<std::recursive_mutex> lock(table.lock);
      DeviceInfo info = MakeDeviceInfo(
          SettingToInt(settings.channel_type), platform::Utf8ToCp936(name),
          platform::Utf8ToCp936(settings.mono_role), platform::Utf8ToCp936(settings.left_role),
          platform::Utf8ToCp936(settings.right_role));
      table.deviceMap.emplace(handle, std::move(info));
      ConsolePrint("llHandle[%d]=%lld \n", d, static_cast<long long>(handle));
      LOG(INFO) << handle << " " << name << " open";
    }
    // A device that fails to open ends the start-up. The devices opened before it stay in the
    // table, and the ones after it are never opened.
    if (handle == 0) {
      // Written without the device-map lock, which no pipe write may hold (see OnEngineResult).
      SendErrorMessage(kTextDeviceOpen, kErrorDeviceOpen);
      return;
    }
    ++slot;
  }
}

void CloseAllDevices() {
  std::lock_guard<std::recursive_mutex> devices(DeviceOperationsMutex());
  CloseAllDevicesLocked();
}

void CloseAllDevicesLocked() {
  DeviceTable &table = Devices();
  std::vector<int64_t> handles;
  {
    std::lock_guard<std::recursive_mutex> lock(table.lock);
    // The handles are copied so that CloseDevice runs with the lock released.
    for (const auto &entry : table.deviceMap) handles.push_back(entry.first);
  }
  // Without the lock: a closing device's worker may be waiting for it to write a line.
  for (int64_t handle : handles) {
    if (handle != 0) TheDeviceHost().CloseDevice(handle);
  }
  // The lock is taken again to empty all three tables together once every device has closed.
  std::lock_guard<std::recursive_mutex> lock(table.lock);
  table.deviceMap.clear();
  table.llHandle.fill(0);
  table.minVolumeMap.clear();
}

void FinishPendingAudioLocked(std::chrono::steady_clock::duration limit) {
  // One deadline covers all devices. With a 5 s limit, if the first device takes 3 s, the rest
  // share the remaining 2 s.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<int64_t> handles;
  {
    DeviceTable &table = Devices();
    std::lock_guard<std::recursive_mutex> lock(table.lock);
    for (const auto &entry : table.deviceMap) handles.push_back(entry.first);
  }
  for (int64_t handle : handles) {
    if (handle != 0) TheDeviceHost().FinishPendingAudio(handle, deadline);
  }
}

int OnEngineResult(int64_t deviceHandle, int channelCode, uint16_t speakerId, std::string soundPath,
                   const char *text, int /*textLen*/) {
  char speaker[8];
  // A uint16_t gives at most four hex digits plus the NUL, so 8 bytes suffice. For example, 0x1A
  // is written as "001A".
  std::snprintf(speaker, sizeof speaker, "%04X", speakerId);
  std::string line;
  {
    DeviceTable &table = Devices();
    std::lock_guard<std::recursive_mutex> lock(table.lock);
    std::string name;
    auto it = table.deviceMap.find(deviceHandle);
    if (it != table.deviceMap.end()) {
      const DeviceInfo info = it->second;
      // The mono and left channels take the first role, and any other channel code takes role2.
      name = channelCode == CHANNEL_MONO || channelCode == CHANNEL_LEFT ? info.role : info.role2;
      std::string person = ReadSpeakerName(speakerId);
      // A person name kept for the speaker id takes the role's place, converted to code page 936
      // and cut to kMaxRoleBytes.
      if (!person.empty()) name = CutCp936(platform::Utf8ToCp936(person), kMaxRoleBytes);
    }
    // An unknown handle leaves the name empty, and a null text becomes empty; the line is built
    // either way.
    line = BuildResultLine(text != nullptr ? text : "", name, State().currentEngine, soundPath);
  }
  // The line is written without the device-map lock: closing the devices needs that lock,
  // and a front end that stops reading must not hold it up. The pipe's own writer lock keeps
  // the lines whole and apart.
  int failedHandle = -1;
  switch (TheResultPipe().Write(line, true, &failedHandle)) {
    case ResultPipe::WriteStatus::kWritten:
      ConsolePrint("串口数据 %s \n", speaker);
      ConsolePrint("管道输出 :  %s\n", ToConsole(line).c_str());
      break;
    // With no pipe, or once writing has been given up, the line is dropped without shutting down.
    case ResultPipe::WriteStatus::kNoPipe:
    case ResultPipe::WriteStatus::kGivenUp:
      break;
    case ResultPipe::WriteStatus::kFailed:
      // Only a failed write ends the service.
      ConsolePrint("管道没有写入 %d", failedHandle);
      // This thread may be one that closing the devices waits for (a recognition worker,
      // an SDK's result thread): the main thread closes them.
      RequestShutdown(EndWithoutFrontEnd);
      break;
  }
  // The callback returns 1 in every case, including a failed write.
  return 1;
}

void LoadMinVolumes() {
  DeviceTable &table = Devices();
  std::lock_guard<std::recursive_mutex> lock(table.lock);
  for (const auto &[handle, info] : table.deviceMap) {
    // The table keeps device names in code page 936, so they are converted back to UTF-8 for the
    // settings reader, which writes "50" back when the value is missing.
    table.minVolumeMap[handle] = ReadDeviceMinVolume(platform::Cp936ToUtf8(info.deviceName));
  }
}

void PrintMinVolumes() {
  DeviceTable &table = Devices();
  std::lock_guard<std::recursive_mutex> lock(table.lock);
  for (const auto &[handle, info] : table.deviceMap) {
    std::string name = platform::Cp936ToUtf8(info.deviceName);
    // The volume is read from the file again rather than from minVolumeMap, so the current file
    // value is printed.
    ConsolePrint("[%s] 最小音量 %d \n", name.c_str(), ReadDeviceMinVolume(name));
  }
}

}  // namespace ASR
