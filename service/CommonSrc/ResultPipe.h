// The two pipes of the service: the result pipe it writes lines to and the message pipe it
// reads commands from. One writer lock serialises every line (result and error lines), so
// lines never interleave and each is written whole, however the pipe splits the writes.
#pragma once

#include <mutex>
#include <string>

namespace ASR {

class ResultPipe {
 public:
  enum class WriteStatus { kWritten, kNoPipe, kFailed };

  // Takes over an open descriptor (or -1 for none).
  void SetHandle(int fd);
  int Handle();

  // Writes one line whole under the writer lock. Without an open pipe nothing is written.
  // On failure the pipe is closed when close_on_failure is set (so no further line is
  // attempted), and *failed_handle gets the descriptor it had.
  WriteStatus Write(const std::string &line, bool close_on_failure, int *failed_handle = nullptr);

 private:
  std::mutex mutex_;
  int fd_ = -1;  // guarded by mutex_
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
