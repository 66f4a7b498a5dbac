// Audio capture devices: the Linux stand-in for the wave-input devices the service records
// from. A device records 16-bit PCM frames into buffers its owner hands it and reports
// through a listener: "opened" once when it opens, "data" for each buffer it hands back, and
// "closed" when the device ends by itself (unplugged, broken, or a file device told to close
// at its end). When the owner falls behind and no buffer is free, the device drops what it
// records and counts the bytes, as a sound card does; a lossless source (a file device
// running as fast as it is read) waits for a buffer instead.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

struct CaptureFormat {
  uint32_t sample_rate = 16000;
  uint32_t channels = 1;
  uint32_t bits_per_sample = 16;

  uint32_t FrameBytes() const { return channels * bits_per_sample / 8; }
};

// A block of memory a device records into. The owner allocates `data` and keeps the buffer
// alive while the device holds it (from AddBuffer until it comes back with kData, or until
// the device is destroyed).
struct CaptureBuffer {
  std::vector<uint8_t> data;
  uint32_t recorded = 0;  // bytes recorded, whole frames; set before the buffer comes back
  uint64_t tag = 0;       // the owner's; the device never touches it
};

enum class CaptureEvent {
  kOpened,  // the device has opened (posted once, on the opening thread)
  kData,    // a buffer comes back with `recorded` bytes (full, or the last one before an end)
  kClosed,  // the device has ended by itself; nothing follows
  kWake,    // posted by a queue's owner to wake its reader (CaptureQueue::Wake), never by a device
};

// Receives a device's messages. kData and kClosed arrive on the device's thread; the
// listener must not call back into the device from there.
class CaptureListener {
 public:
  virtual ~CaptureListener() = default;
  virtual void OnCaptureEvent(CaptureEvent event, CaptureBuffer *buffer) = 0;
};

// Where a device's frames come from (an ALSA PCM or a WAV file). Read runs only on the
// device's thread; Interrupt may be called from any thread.
class CaptureSource {
 public:
  enum class Status {
    kFrames,  // `frames` frames were read (0 when interrupted)
    kIdle,    // the source delivers nothing more but stays open; `frames` are its last
    kEnd,     // the device has gone; `frames` are its last
  };
  struct Result {
    Status status = Status::kFrames;
    uint32_t frames = 0;
  };

  virtual ~CaptureSource() = default;
  // Frames one Read delivers at most (one period).
  virtual uint32_t PeriodFrames() const = 0;
  // Waits for the next period and copies it to `dst` (PeriodFrames() frames of room).
  virtual Result Read(uint8_t *dst) = 0;
  // Wakes a blocked Read; every later Read returns at once with no frames.
  virtual void Interrupt() = 0;
  // True when the device should wait for a free buffer rather than drop frames.
  virtual bool Lossless() const { return false; }
};

// One open capture device: a thread that reads its source period by period and fills the
// buffers its owner queues, in order.
class CaptureDevice {
 public:
  CaptureDevice(std::unique_ptr<CaptureSource> source, const CaptureFormat &format,
                CaptureListener *listener);
  // Stops recording and waits for the device's thread. Once it returns the listener hears
  // nothing more from this device and no buffer is touched again.
  ~CaptureDevice();
  CaptureDevice(const CaptureDevice &) = delete;
  CaptureDevice &operator=(const CaptureDevice &) = delete;

  // Queues an empty buffer (its `recorded` is reset). False when the buffer cannot hold one
  // frame or the device has ended.
  bool AddBuffer(CaptureBuffer *buffer);
  // Starts recording (once).
  void Start();
  // Bytes recorded while no buffer was free.
  uint64_t DroppedBytes() const { return dropped_.load(); }
  const CaptureFormat &format() const { return format_; }

 private:
  void Run();
  void Deliver(const uint8_t *bytes, size_t size);
  void HandBackFront();
  void FlushPartial();

  const std::unique_ptr<CaptureSource> source_;
  const CaptureFormat format_;
  CaptureListener *const listener_;
  std::atomic<uint64_t> dropped_{0};

  std::mutex mutex_;
  std::condition_variable buffer_added_;
  std::deque<CaptureBuffer *> queued_;  // front is being filled
  bool stopping_ = false;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace platform
