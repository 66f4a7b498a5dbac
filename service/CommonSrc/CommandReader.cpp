#include "service/CommonSrc/CommandReader.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/pipe/named_pipe.h"
#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/DeviceTable.h"
#include "service/CommonSrc/ResultPipe.h"
#include "service/CommonSrc/ServiceDevices.h"
#include "service/CommonSrc/ServiceExit.h"
#include "service/CommonSrc/ServiceParts.h"
#include "service/CommonSrc/ServiceShutdown.h"
#include "service/CommonSrc/SpeakerIdReader.h"

namespace ASR {
namespace {

// The front end closed the message pipe, or reading it failed: the service ends.
[[noreturn]] void EndWithoutMessages() {
  CloseMessagePipe();
  ConsolePrint("msg cannot read \n");
  ExitService(1);
}

// Every read of the message pipe: a failure or the end of the pipe (the front end closed
// it) ends the service, also in the middle of a command; false then.
bool Read(void *data, size_t size) {
  if (platform::ReadExact(MessagePipeHandle(), data, size)) return true;
  RequestShutdown(EndWithoutMessages);
  return false;
}

bool ReadLength(uint16_t *length) {
  unsigned char bytes[2];
  if (!Read(bytes, sizeof bytes)) return false;
  *length = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  return true;
}

bool ReadText(uint16_t length, std::string *text) {
  text->assign(length, '\0');
  return length == 0 || Read(text->data(), length);
}

void PrintRoles(DeviceTable &table) {
  ConsolePrint("\n");
  for (const auto &[handle, info] : table.deviceMap) {
    ConsolePrint("%s\n%s\n", ToConsole(info.role).c_str(), ToConsole(info.role2).c_str());
  }
}

bool SetDeviceRole() {
  uint16_t nameLength, roleLength;
  std::string name, role;
  if (!ReadLength(&nameLength)) return false;
  ConsolePrint("length of device name: %u\n", nameLength);
  if (!ReadText(nameLength, &name)) return false;
  ConsolePrint("device name: %s\n", ToConsole(name.c_str()).c_str());
  if (!ReadLength(&roleLength)) return false;
  ConsolePrint("length of role name: %u\n", roleLength);
  if (!ReadText(roleLength, &role)) return false;
  ConsolePrint("role name: %s\n", ToConsole(role.c_str()).c_str());

  // Wait for a device start or stop in progress, so the role lands in the table the
  // devices end up in.
  std::lock_guard<std::recursive_mutex> devices(DeviceOperationsMutex());
  DeviceTable &table = Devices();
  std::lock_guard<std::recursive_mutex> lock(table.lock);
  PrintRoles(table);
  if (DeviceInfo *info = FindDeviceByName(table, name)) SetBothRoles(*info, role);
  PrintRoles(table);
  return true;
}

void UpdateHotWords() {
  ConsolePrint("HotWord Update \n");
  std::lock_guard<std::recursive_mutex> devices(DeviceOperationsMutex());
  if (HotWordService *hotWords = TheHotWordService()) hotWords->Update();
}

void RestartDevices() {
  std::lock_guard<std::recursive_mutex> devices(DeviceOperationsMutex());
  // What was captured before the command is recognised and recorded first: a slow engine
  // may be seconds behind the microphone.
  FinishPendingAudioLocked(kPendingAudioLimit);
  CloseAllDevicesLocked();
  StartAllDevicesLocked();
  LoadMinVolumes();
  ApplyLastSpeakerIdLocked();
}

// Command "00", on the main thread.
[[noreturn]] void ShutDown() {
  ConsolePrint("Asr close by 00 \n");
  std::lock_guard<std::recursive_mutex> devices(DeviceOperationsMutex());
  // The audio captured before "00" is recognised (with the hot words still in place) and
  // recorded before the devices close.
  FinishPendingAudioLocked(kPendingAudioLimit);
  if (HotWordService *hotWords = TheHotWordService()) hotWords->DeleteVocabulary();
  CloseAllDevicesLocked();
  ExitService(1);
}

}  // namespace

void CommandReaderThread() {
  while (!ShutdownRequested()) {
    char command[3] = {};
    if (!Read(command, 2)) return;
    ConsolePrint("receive msg %s \n", ToConsole(command).c_str());
    if (command[0] == '0') {
      switch (command[1]) {
        case '0':
          RequestShutdown(ShutDown);
          return;
        case '1':
          UpdateHotWords();
          break;
        case '2':
          RestartDevices();
          break;
        case '3':
          if (!SetDeviceRole()) return;
          break;
        default:
          break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace ASR
