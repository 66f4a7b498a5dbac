/*
 * Runs a capture device on a thread of its own. Start launches the thread, which runs Run: it
 * reads the source one period at a time into a local vector and copies the bytes into the owner's
 * queued buffers through Deliver. mutex_ guards queued_, stopping_ and ended_, and AddBuffer, the
 * thread and the destructor all share it. buffer_added_ wakes a lossless Deliver that is waiting
 * for a buffer. Filled buffers go back through HandBackFront. When the source stops delivering,
 * FlushPartial hands back a partly filled front buffer.
 */
#include "platform/audio/capture_device.h"

#include <algorithm>
#include <cstring>

namespace platform {

CaptureDevice::CaptureDevice(std::unique_ptr<CaptureSource> source, const CaptureFormat &format,
                             CaptureListener *listener)
    : source_(std::move(source)), format_(format), listener_(listener) {}

CaptureDevice::~CaptureDevice() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stopping_ is set under the lock before the notify and the Interrupt. A Deliver waiting for a
    // buffer and a Read blocked in the source both wake, see the flag and return before the join.
    stopping_ = true;
  }
  buffer_added_.notify_all();
  source_->Interrupt();
  if (thread_.joinable()) thread_.join();
}

bool CaptureDevice::AddBuffer(CaptureBuffer *buffer) {
  // A buffer must hold at least one frame; stereo 16-bit needs 4 bytes.
  if (buffer == nullptr || buffer->data.size() < format_.FrameBytes()) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_ || stopping_) return false;
    buffer->recorded = 0;
    queued_.push_back(buffer);
  }
  buffer_added_.notify_all();
  return true;
}

void CaptureDevice::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second Start, or one made while destruction is under way, does nothing.
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread([this] { Run(); });
}

void CaptureDevice::Run() {
  const uint32_t frame_bytes = format_.FrameBytes();
  std::vector<uint8_t> period(static_cast<size_t>(source_->PeriodFrames()) * frame_bytes);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    CaptureSource::Result result = source_->Read(period.data());
    // Frames are delivered before the status is checked, so the last frames of a kIdle or kEnd
    // result still reach a buffer.
    if (result.frames > 0) Deliver(period.data(), static_cast<size_t>(result.frames) * frame_bytes);
    if (result.status == CaptureSource::Status::kFrames) continue;

    // The source has finished: what is in the buffer being filled goes out as it is.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    FlushPartial();
    // kIdle also flushes and ends the thread, but it sets no ended_ and posts no kClosed, so
    // AddBuffer still accepts buffers.
    if (result.status == CaptureSource::Status::kEnd) {
      ended_ = true;
      listener_->OnCaptureEvent(CaptureEvent::kClosed, nullptr);
    }
    return;
  }
}

void CaptureDevice::Deliver(const uint8_t *bytes, size_t size) {
  const uint32_t frame_bytes = format_.FrameBytes();
  std::unique_lock<std::mutex> lock(mutex_);
  while (size > 0) {
    if (queued_.empty()) {
      if (!source_->Lossless()) {
        dropped_ += size;
        return;
      }
      // A lossless source blocks here until AddBuffer queues a buffer or the destructor sets
      // stopping_; a lossy one counts the remaining bytes as dropped.
      buffer_added_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
      if (stopping_) return;
    }
    CaptureBuffer *buffer = queued_.front();
    // Rounds the buffer down to whole frames: 1001 bytes with 2-byte frames gives 1000, so
    // recorded always stays a multiple of the frame size.
    const size_t usable = buffer->data.size() - buffer->data.size() % frame_bytes;
    const size_t n = std::min(size, usable - buffer->recorded);
    std::memcpy(buffer->data.data() + buffer->recorded, bytes, n);
    buffer->recorded += static_cast<uint32_t>(n);
    bytes += n;
    size -= n;
    if (buffer->recorded == usable) HandBackFront();
  }
}

void CaptureDevice::HandBackFront() {
  CaptureBuffer *buffer = queued_.front();
  queued_.pop_front();
  listener_->OnCaptureEvent(CaptureEvent::kData, buffer);
}

void CaptureDevice::FlushPartial() {
  if (!queued_.empty() && queued_.front()->recorded > 0) HandBackFront();
}

}  // namespace platform
