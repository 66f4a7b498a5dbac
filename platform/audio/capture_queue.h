// The message queue of a capture thread: devices post their messages to it from their own
// threads, and the capture thread waits on it for the next one, the way a thread waits on
// its message queue for a wave-input device's messages.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/audio/capture_device.h"

namespace platform {

class CaptureQueue : public CaptureListener {
 public:
  struct Message {
    CaptureEvent event = CaptureEvent::kWake;
    CaptureBuffer *buffer = nullptr;  // kData only
  };

  // Posts a device message (any thread).
  void OnCaptureEvent(CaptureEvent event, CaptureBuffer *buffer) override;
  // Blocks until a message arrives and takes it.
  Message Wait();
  // As Wait, but gives up after `timeout`; false when nothing came.
  bool WaitFor(std::chrono::milliseconds timeout, Message *message);
  // Posts kWake, so that a waiting (or the next) Wait returns.
  void Wake();
  // Drops every pending message.
  void Clear();
  size_t Pending() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Message> messages_;
};

}  // namespace platform
