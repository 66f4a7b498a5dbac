/*
 * Holds the process-wide result-pipe and message-pipe descriptors and writes whole lines to the
 * result pipe. ResultPipe::Write reads the descriptor under the writer mutex, hands the line to a
 * PipeWriter, and maps that writer's outcome to a WriteStatus. The message pipe is only an atomic
 * descriptor that can be set, read and closed.
 */
#include "service/CommonSrc/ResultPipe.h"

#include <glog/logging.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "service/CommonSrc/Console.h"
#include "service/CommonSrc/ResultLines.h"

namespace ASR {
namespace {

// -1 means there is no message pipe. CloseMessagePipe swaps in -1 before closing, so only one
// caller closes a given descriptor.
std::atomic<int> g_messagePipe{-1};

}  // namespace

void ResultPipe::SetHandle(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A write that waits for the front end must stay reachable by the shut-down.
  if (fd >= 0 && !platform::SetNonBlocking(fd)) {
    LOG(ERROR) << "result pipe: cannot make its writes non-blocking, errno " << errno;
  }
  fd_ = fd;
}

int ResultPipe::Handle() const {
  return fd_.load();
}

ResultPipe::WriteStatus ResultPipe::Write(const std::string &line, bool close_on_failure,
                                          int *failed_handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int fd = fd_.load();
  if (fd < 0) return WriteStatus::kNoPipe;
  switch (writer_.Write(fd, line.data(), line.size())) {
    case platform::PipeWriter::Result::kWritten:
      return WriteStatus::kWritten;
    // A given-up line leaves the pipe open and failed_handle untouched.
    case platform::PipeWriter::Result::kGivenUp:
      return WriteStatus::kGivenUp;
    case platform::PipeWriter::Result::kFailed:
      break;
  }
  if (failed_handle != nullptr) *failed_handle = fd;
  if (close_on_failure) {
    // errno is kept across close so the caller can still report why the write failed.
    int saved = errno;
    ::close(fd);
    fd_ = -1;
    errno = saved;
  }
  return WriteStatus::kFailed;
}

void ResultPipe::GiveUpStalledWrites(std::chrono::milliseconds grace) {
  writer_.GiveUpStalled(grace);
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
  // Passing false keeps the pipe open after a failed error line; the caller learns of the failure
  // only from the return value.
  if (TheResultPipe().Write(line, false) != ResultPipe::WriteStatus::kWritten) return false;
  ConsolePrint("error send sucessful errro %s\n", ToConsole(line).c_str());
  return true;
}

}  // namespace ASR
