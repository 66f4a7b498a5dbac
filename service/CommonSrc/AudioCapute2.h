// One microphone's capture: opens a capture device (platform/audio) at a given rate and
// channel count, keeps ten buffers queued on it, and hands each recorded buffer to the
// capture thread, which waits for the device's messages in Read.
//
// The capture thread of a device runs
//     while (!stop) { if (capture.Read(data, &n) == 1) push n bytes; sleep 5 ms; }
// and the thread that opens and closes the device calls Init (with the capture thread's id,
// from CurrentThreadId), Open, and at the end Close, which may run while the capture thread
// waits in Read: Close wakes it (Read answers -1), so closing never waits for the device.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/capture_device.h"
#include "platform/audio/capture_queue.h"

namespace ASR {

class AudioCapute2 {
 public:
  static constexpr uint32_t kBufferCount = 10;
  // Read's answer when the device has reported that it closed itself and the closed
  // handler returned (the service's handler ends the process instead).
  static constexpr int kReadDeviceClosed = 0;

  AudioCapute2();
  // Closes the device when it is still open.
  virtual ~AudioCapute2();
  AudioCapute2(const AudioCapute2 &) = delete;
  AudioCapute2 &operator=(const AudioCapute2 &) = delete;

  // Stores the capture thread's id (0: any thread may Read), the device index, the format and
  // the size of each buffer. -1 when already initialised, for more than two channels or a
  // rate above 96000; else 1.
  virtual int Init(uint32_t threadId, uint32_t deviceId, uint32_t rate, uint32_t channels,
                   uint32_t bits, uint32_t bufferBytes);
  // Opens the device and queues the ten buffers on it; recording starts. -1 when not
  // initialised, already open, or the device cannot record the format (the reason is printed).
  virtual int Open();
  // On the capture thread: waits for the device's next message. 1 with a recorded buffer
  // copied to `dst` (room for bufferBytes) and its length in *len (either may be null); -1
  // for "opened", for the wake-up of Close, and at once when no device is open or it has
  // closed; kReadDeviceClosed when the device reports that it closed itself.
  virtual int Read(void *dst, int *len);
  // Stops and closes the device and frees the buffers; wakes a Read in progress. Harmless on
  // a closed object. 1.
  virtual int Close();

  // Called by Read, on the capture thread, when the device reports that it closed itself
  // (unplugged, or a file device at its end with eof=close). The service's handler writes
  // error line -8 and ends the process.
  void SetDeviceClosedHandler(std::function<void()> handler);
  // Bytes the open device dropped because all ten buffers were waiting for the reader.
  uint64_t DroppedBytes();

  // The capture devices as the system lists them now, for the settings and the pipes: their
  // number, and the name of device `deviceId` in code page 936 ("" for an unknown index).
  // A device list that cannot be read counts as no device; why is printed.
  static int DeviceCount();
  static std::string DeviceName(uint32_t deviceId);
  // The calling thread's id as Init takes it.
  static uint32_t CurrentThreadId();

 private:
  void CloseLocked();

  uint32_t m_uThreadId = 0;
  uint32_t m_uDeviceId = 0;
  uint32_t m_uSampleRate = 0;
  uint32_t m_uChannels = 0;
  uint32_t m_uBitsPerSample = 0;
  uint32_t m_uPerSampleSize = 0;
  platform::CaptureQueue m_queue;  // the capture thread's device messages
  std::array<platform::CaptureBuffer, kBufferCount> m_pHeaders;
  std::unique_ptr<platform::CaptureDevice> m_hWaveIn;  // null when closed
  uint64_t m_uOpenCount = 0;                           // tags the buffers of the current opening
  bool m_bDeviceClosed = false;                        // the open device has closed itself
  bool m_bInit = false;
  std::function<void()> m_pfnClosed;
  std::mutex m_cs;  // guards everything above but the queue, which has its own lock
};

}  // namespace ASR
