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

namespace ASR {
namespace {

// Every read of the message pipe: a failure or the end of the pipe (the front end closed
// it) ends the service, also in the middle of a command.
void ReadOrExit(void *data, size_t size) {
  if (platform::ReadExact(MessagePipeHandle(), data, size)) return;
  CloseMessagePipe();
  ConsolePrint("msg cannot read \n");
  ExitService(1);
}

uint16_t ReadLength() {
  unsigned char bytes[2];
  ReadOrExit(bytes, sizeof bytes);
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

std::string ReadText(uint16_t length) {
  std::string text(length, '\0');
  if (length > 0) ReadOrExit(text.data(), length);
  return text;
}

void PrintRoles(DeviceTable &table) {
  ConsolePrint("\n");
  for (const auto &[handle, info] : table.deviceMap) {
    ConsolePrint("%s\n%s\n", ToConsole(info.role).c_str(), ToConsole(info.role2).c_str());
  }
}

void SetDeviceRole() {
  uint16_t nameLength = ReadLength();
  ConsolePrint("length of device name: %u\n", nameLength);
  std::string name = ReadText(nameLength);
  ConsolePrint("device name: %s\n", ToConsole(name.c_str()).c_str());
  uint16_t roleLength = ReadLength();
  ConsolePrint("length of role name: %u\n", roleLength);
  std::string role = ReadText(roleLength);
  ConsolePrint("role name: %s\n", ToConsole(role.c_str()).c_str());

  // Wait for a device start or stop in progress, so the role lands in the table the
  // devices end up in.
  std::lock_guard<std::recursive_mutex> devices(DeviceOperationsMutex());
  DeviceTable &table = Devices();
  std::lock_guard<std::recursive_mutex> lock(table.lock);
  PrintRoles(table);
  if (DeviceInfo *info = FindDeviceByName(table, name)) SetBothRoles(*info, role);
  PrintRoles(table);
}

void UpdateHotWords() {
  ConsolePrint("HotWord Update \n");
  std::lock_guard<std::recursive_mutex> devices(DeviceOperationsMutex());
  if (HotWordService *hotWords = TheHotWordService()) hotWords->Update();
}

void RestartDevices() {
  std::lock_guard<std::recursive_mutex> devices(DeviceOperationsMutex());
  CloseAllDevicesLocked();
  StartAllDevicesLocked();
  LoadMinVolumes();
}

[[noreturn]] void ShutDown() {
  ConsolePrint("Asr close by 00 \n");
  std::lock_guard<std::recursive_mutex> devices(DeviceOperationsMutex());
  if (HotWordService *hotWords = TheHotWordService()) hotWords->DeleteVocabulary();
  CloseAllDevicesLocked();
  ExitService(1);
}

}  // namespace

void CommandReaderThread() {
  for (;;) {
    char command[3] = {};
    ReadOrExit(command, 2);
    ConsolePrint("receive msg %s \n", ToConsole(command).c_str());
    if (command[0] == '0') {
      switch (command[1]) {
        case '0':
          ShutDown();
        case '1':
          UpdateHotWords();
          break;
        case '2':
          RestartDevices();
          break;
        case '3':
          SetDeviceRole();
          break;
        default:
          break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace ASR
