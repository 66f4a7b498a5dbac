/*
 * Carries device messages from device threads to one capture thread. OnCaptureEvent appends to the
 * deque under the mutex and signals the condition variable. Wait and WaitFor take from the front,
 * so messages come out in the order they were posted. Wake posts through that same path, and Clear
 * and Pending work on the same deque under the same lock.
 */
#include "platform/audio/capture_queue.h"

namespace platform {

void CaptureQueue::OnCaptureEvent(CaptureEvent event, CaptureBuffer *buffer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({event, buffer});
  }
  // The predicate in Wait and WaitFor rechecks the deque, so a spurious wakeup, or a notify that
  // comes before anyone waits, does no harm.
  posted_.notify_one();
}

CaptureQueue::Message CaptureQueue::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  posted_.wait(lock, [this] { return !messages_.empty(); });
  Message message = messages_.front();
  messages_.pop_front();
  return message;
}

bool CaptureQueue::WaitFor(std::chrono::milliseconds timeout, Message *message) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!posted_.wait_for(lock, timeout, [this] { return !messages_.empty(); })) return false;
  *message = messages_.front();
  messages_.pop_front();
  return true;
}

void CaptureQueue::Wake() {
  OnCaptureEvent(CaptureEvent::kWake, nullptr);
}

void CaptureQueue::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
}

size_t CaptureQueue::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}

}  // namespace platform
