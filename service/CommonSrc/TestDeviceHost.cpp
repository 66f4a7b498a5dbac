/*
 * A device host with no hardware: ParseDeviceList turns a list such as "mic1;mic2=fail;mic3=slow"
 * into entries, and OpenDevice hands out handles for them. An optional control FIFO, read by
 * ControlLoop on its own thread, lets a test inject result and error lines through RunControlLine.
 * mutex_ guards callback_ and the table of open devices, which the device calls and the control
 * thread share; the destructor wakes the control thread through the eventfd and joins it.
 */
#include "service/CommonSrc/TestDeviceHost.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/ResultLines.h"
#include "service/CommonSrc/ResultPipe.h"

namespace ASR {
namespace {

constexpr size_t kMaxNameCharacters = 31;

// The first max_characters characters of a UTF-8 text.
std::string CutUtf8(std::string_view text, size_t max_characters) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only bytes that are not continuation bytes (10xxxxxx) start a character, and the cut falls
    // before character max_characters + 1, so with a maximum of 31 a 32-character name keeps its
    // first 31.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == max_characters)
      return std::string(text.substr(0, i));
  }
  return std::string(text);
}

std::vector<std::string_view> Split(std::string_view text, char separator, size_t max_parts) {
  std::vector<std::string_view> parts;
  // The last part takes the rest with its separators: Split("a\tb\tc", '\t', 2) gives "a" and
  // "b\tc"; empty text still gives one empty part.
  while (parts.size() + 1 < max_parts) {
    size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  parts.push_back(text);
  return parts;
}

bool ParseInt(std::string_view text, int base, long *value) {
  std::string s(text);
  if (s.empty()) return false;
  char *end = nullptr;
  errno = 0;
  *value = std::strtol(s.c_str(), &end, base);
  // The whole text must be a number in range, so "12x" or an overflowing value fails, while strtol
  // still accepts leading spaces and a sign.
  return errno == 0 && *end == '\0';
}

}  // namespace

bool TestDeviceHost::ParseDeviceList(std::string_view list, std::vector<Entry> *entries,
                                     std::string *error) {
  entries->clear();
  if (list.empty()) return true;
  for (std::string_view item : Split(list, ';', SIZE_MAX)) {
    if (item.empty()) continue;
    Entry entry;
    size_t eq = item.find('=');
    if (eq != std::string_view::npos) {
      // The option is everything after the first '='; the name is what comes before it.
      std::string_view option = item.substr(eq + 1);
      if (option == "fail") {
        entry.fails = true;
      } else if (option == "slow") {
        entry.slow = true;
      } else {
        *error = "test device \"" + std::string(item) +
                 "\": unknown option, expected NAME, NAME=fail or NAME=slow";
        return false;
      }
      item = item.substr(0, eq);
    }
    entry.name = CutUtf8(item, kMaxNameCharacters);
    entries->push_back(std::move(entry));
  }
  return true;
}

TestDeviceHost::TestDeviceHost(std::vector<Entry> entries, std::string control_path)
    : entries_(std::move(entries)), controlPath_(std::move(control_path)) {
  if (controlPath_.empty()) return;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  control_ = std::thread([this] { ControlLoop(); });
}

TestDeviceHost::~TestDeviceHost() {
  if (control_.joinable()) {
    uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) std::perror("test device host");
    control_.join();
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

int TestDeviceHost::DeviceCount() {
  return static_cast<int>(entries_.size());
}

std::string TestDeviceHost::DeviceName(int index) {
  if (index < 0 || index >= DeviceCount()) return {};
  return entries_[static_cast<size_t>(index)].name;
}

int64_t TestDeviceHost::OpenDevice(int asrType, int index, const std::string &roles,
                                   const std::string &host, int port, ASRResultCallback callback) {
  // An index outside the list answers 0 without storing the callback.
  if (index < 0 || index >= DeviceCount()) return 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The callback is kept before the open can be refused, so any open with a valid index lets
    // control lines reach the service.
    callback_ = callback;
  }
  const Entry &entry = entries_[static_cast<size_t>(index)];
  // A slow entry waits 500 ms before opening or refusing.
  if (entry.slow) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (entry.fails) {
    ConsolePrint("test device %d [%s]: open refused\n", index, entry.name.c_str());
    return 0;
  }
  auto device = std::make_unique<Device>(Device{index});
  // The handle is the Device's address, so it is never 0 and differs between open devices; erasing
  // it from open_ destroys the Device.
  auto handle = static_cast<int64_t>(reinterpret_cast<intptr_t>(device.get()));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_[handle] = std::move(device);
  }
  ConsolePrint("test device %d [%s]: opened type %d roles [%s] server %s:%d\n", index,
               entry.name.c_str(), asrType, roles.c_str(), host.c_str(), port);
  return handle;
}

void TestDeviceHost::CloseDevice(int64_t handle) {
  int index = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(handle);
    if (it == open_.end()) return;
    index = it->second->index;
    open_.erase(it);
  }
  ConsolePrint("test device %d: closed\n", index);
}

int TestDeviceHost::SetSpeakerId(int64_t handle, uint16_t speakerId) {
  int index = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(handle);
    // An unknown handle answers -1; success answers 1.
    if (it == open_.end()) return -1;
    it->second->speakerId = speakerId;
    index = it->second->index;
  }
  ConsolePrint("test device %d: speaker id %04X\n", index, static_cast<unsigned>(speakerId));
  return 1;
}

void TestDeviceHost::RunControlLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A result line has six tab-separated fields (result, index, channel, speaker id in hex or "-",
  // and two more), and the last keeps any further tabs, as in "result\t0\t1\t-\tX\thi there".
  auto fields = Split(line, '\t', 6);
  long index = 0, channel = 0, speaker = 0, code = 0;
  const bool held_speaker = fields.size() == 6 && fields[3] == "-";
  if (fields[0] == "result" && fields.size() == 6 && ParseInt(fields[1], 10, &index) &&
      ParseInt(fields[2], 10, &channel) &&
      (held_speaker || (ParseInt(fields[3], 16, &speaker) && speaker >= 0 && speaker <= 0xFFFF))) {
    // If no open device has the index, the handle stays -1 and the callback still receives it.
    int64_t handle = -1;
    ASRResultCallback callback = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto &[h, device] : open_) {
        if (device->index != index) continue;
        // With "-", the speaker becomes 0 on CHANNEL_RIGHT and the id last set by SetSpeakerId on
        // any other channel.
        handle = h;
        // Only the first engine of a device holds the id.
        if (held_speaker) speaker = channel == CHANNEL_RIGHT ? 0 : device->speakerId;
      }
      callback = callback_;
    }
    if (callback == nullptr) {
      std::fprintf(stderr, "test device control: no device was ever opened\n");
      return;
    }
    std::string text(fields[5]);
    callback(handle, static_cast<int>(channel), static_cast<uint16_t>(speaker),
             std::string(fields[4]), text.c_str(), static_cast<int>(text.size()));
  } else if (fields[0] == "error" && fields.size() >= 3 && ParseInt(fields[1], 10, &code)) {
    // The error text is everything after the second tab, tabs included: "error\t-8\tclosed" sends
    // "closed" with code -8.
    std::string text(line.substr(fields[0].size() + fields[1].size() + 2));
    SendErrorMessage(text.c_str(), static_cast<int>(code));
  } else {
    std::fprintf(stderr, "test device control: bad command \"%.*s\"\n",
                 static_cast<int>(line.size()), line.data());
  }
}

void TestDeviceHost::ControlLoop() {
  // Opened read-write, so the FIFO never reports end of file between two writers.
  int fd = ::open(controlPath_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "test device control %s: %s\n", controlPath_.c_str(),
                 std::strerror(errno));
    return;
  }
  std::string pending;
  char buf[4096];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A write to wakeFd_ from the destructor ends the loop before any further read.
    if (fds[1].revents != 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t end;
    // Bytes after the last newline stay in pending until the rest of their line arrives.
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      RunControlLine(line);
    }
  }
  ::close(fd);
}

}  // namespace ASR
