#include "service/CommonSrc/ResultPipe.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/pipe/named_pipe.h"
#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/ResultLines.h"

namespace ASR {
namespace {

std::atomic<int> g_messagePipe{-1};

}  // namespace

void ResultPipe::SetHandle(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = fd;
}

int ResultPipe::Handle() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_;
}

ResultPipe::WriteStatus ResultPipe::Write(const std::string &line, bool close_on_failure,
                                          int *failed_handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return WriteStatus::kNoPipe;
  if (platform::WriteWhole(fd_, line.data(), line.size())) return WriteStatus::kWritten;
  if (failed_handle != nullptr) *failed_handle = fd_;
  if (close_on_failure) {
    int saved = errno;
    ::close(fd_);
    fd_ = -1;
    errno = saved;
  }
  return WriteStatus::kFailed;
}

ResultPipe &TheResultPipe() {
  static ResultPipe pipe;
  return pipe;
}

int MessagePipeHandle() {
  return g_messagePipe.load();
}

void SetMessagePipeHandle(int fd) {
  g_messagePipe.store(fd);
}

void CloseMessagePipe() {
  int fd = g_messagePipe.exchange(-1);
  if (fd >= 0) ::close(fd);
}

bool SendErrorMessage(const char *text, int code) {
  std::string line = BuildErrorLine(text != nullptr ? text : "", code);
  if (TheResultPipe().Write(line, false) != ResultPipe::WriteStatus::kWritten) return false;
  ConsolePrint("error send sucessful errro %s\n", ToConsole(line).c_str());
  return true;
}

}  // namespace ASR
