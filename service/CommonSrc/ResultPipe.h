// The two pipes of the service: the result pipe it writes lines to and the message pipe it
// reads commands from. One writer lock serialises every line (result and error lines), so
// lines never interleave and each is written whole, however the pipe splits the writes.
// The writer lock is the only lock held while a line waits for the front end to read.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "platform/pipe/pipe_writer.h"

namespace ASR {

class ResultPipe {
 public:
  // kGivenUp: the front end did not read the line in time while the service shuts down
  // (GiveUpStalledWrites); the pipe stays open.
  enum class WriteStatus { kWritten, kNoPipe, kFailed, kGivenUp };

  // Takes over an open descriptor (or -1 for none) and makes its writes non-blocking.
  void SetHandle(int fd);
  int Handle() const;

  // Writes one line whole under the writer lock. Without an open pipe nothing is written.
  // On failure the pipe is closed when close_on_failure is set (so no further line is
  // attempted), and *failed_handle gets the descriptor it had.
  WriteStatus Write(const std::string &line, bool close_on_failure, int *failed_handle = nullptr);

  // From now on a line the front end does not take within `grace` is given up, and so is
  // every later line that finds the pipe full. Any thread; never waits.
  void GiveUpStalledWrites(std::chrono::milliseconds grace);

 private:
  std::mutex mutex_;
  std::atomic<int> fd_{-1};  // changed under mutex_
  platform::PipeWriter writer_;
};

// The process-wide pipes.
ResultPipe &TheResultPipe();
int MessagePipeHandle();
void SetMessagePipeHandle(int fd);
void CloseMessagePipe();

// Builds the error line for a UTF-8 text and a code and writes it to the result pipe.
// After a successful write prints it; a failed write is ignored. Returns whether the line
// was written. Takes no device-map lock.
bool SendErrorMessage(const char *text, int code);

}  // namespace ASR
