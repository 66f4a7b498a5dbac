// Whole writes to a pipe whose reader may stop reading, in a way another thread can end.
// The descriptor is non-blocking; a write that finds the pipe full waits for room in poll,
// together with a wake-up that GiveUpStalled signals, so no write sits in the kernel where
// nothing could reach it.
//
// Until GiveUpStalled runs, a write waits for the reader as long as it takes. After it, a
// write that has made no progress for the grace time is given up, and from then on every
// write that finds the pipe full is given up at once (the reader has stalled); what the
// pipe has room for still goes through. A write given up part way leaves its first part in
// the pipe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform {

class PipeWriter {
 public:
  enum class Result { kWritten, kFailed, kGivenUp };

  PipeWriter();
  ~PipeWriter();
  PipeWriter(const PipeWriter &) = delete;
  PipeWriter &operator=(const PipeWriter &) = delete;

  // Writes all of data to fd (made non-blocking with SetNonBlocking), continuing after
  // partial writes and interrupted calls. kFailed with errno set on an error (EPIPE when
  // the reader has closed its end). Several threads may write at once.
  Result Write(int fd, const void *data, size_t size);

  // From now on writes that the reader does not take are given up (see above). Any thread;
  // never blocks. Only the first call counts.
  void GiveUpStalled(std::chrono::milliseconds grace);

 private:
  // Milliseconds a blocked write may still wait; 0 when it is to give up now, -1 without
  // limit.
  int WaitLimit(std::chrono::steady_clock::time_point last_progress);

  int wake_fd_ = -1;
  std::atomic<bool> asked_{false};           // GiveUpStalled has been called
  std::atomic<bool> giving_up_{false};       // ... and the two values below are set
  std::atomic<int64_t> giving_up_since_{0};  // steady clock, nanoseconds
  std::atomic<int64_t> grace_{0};            // nanoseconds
  std::atomic<bool> stalled_{false};
};

// Makes the descriptor's reads and writes non-blocking. False with errno on failure.
bool SetNonBlocking(int fd);

}  // namespace platform
