/*
 * Captures audio from one platform capture device through a fixed set of reusable buffers. Init
 * stores the format once. Open opens the device, hands it every buffer tagged with the current
 * opening count, and starts it. The device reports through m_queue; Read waits on that queue,
 * copies one filled buffer out and gives the buffer back. m_uOpenCount rises at every Open and
 * every close, so a message or buffer left over from an earlier opening is answered with -1 and
 * left untouched.
 */
#include "service/CommonSrc/AudioCapute2.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/audio/capture_devices.h"
#include "platform/text/text_codec.h"

namespace ASR {

namespace {

platform::CaptureDeviceList ListDevices() {
  platform::CaptureDeviceList list = platform::ListCaptureDevices();
  if (!list.error.empty()) std::fprintf(stderr, "%s\n", list.error.c_str());
  return list;
}

}  // namespace

AudioCapute2::AudioCapute2() = default;

AudioCapute2::~AudioCapute2() {
  Close();
}

int AudioCapute2::Init(uint32_t threadId, uint32_t deviceId, uint32_t rate, uint32_t channels,
                       uint32_t bits, uint32_t bufferBytes) {
  std::lock_guard<std::mutex> lock(m_cs);
  // A second Init answers -1 even after Close, because CloseLocked leaves m_bInit set. More than
  // two channels or a rate above 96000 is refused.
  if (m_bInit || channels > 2 || rate > 96000) return -1;
  m_uThreadId = threadId;
  m_uDeviceId = deviceId;
  m_uSampleRate = rate;
  m_uChannels = channels;
  m_uBitsPerSample = bits;
  m_uPerSampleSize = bufferBytes;
  m_bInit = true;
  return 1;
}

int AudioCapute2::Open() {
  std::lock_guard<std::mutex> lock(m_cs);
  if (!m_bInit || m_hWaveIn) return -1;
  const platform::CaptureFormat format{m_uSampleRate, m_uChannels, m_uBitsPerSample};
  std::printf(
      "nChannels=%d, nSamplesPerSec=%d, nAvgBytesPerSec=%d, nBlockAlign=%d, wBitsPerSample=%d, "
      "m_uPerSampleSize=%d \n",
      static_cast<int>(m_uChannels), static_cast<int>(m_uSampleRate),
      static_cast<int>(m_uBitsPerSample * m_uChannels * m_uSampleRate / 8),
      static_cast<int>(m_uBitsPerSample * m_uChannels / 8), static_cast<int>(m_uBitsPerSample),
      static_cast<int>(m_uPerSampleSize));
  std::string error;
  m_queue.Clear();
  m_hWaveIn = platform::OpenCaptureDevice(m_uDeviceId, format, &m_queue, &error);
  if (!m_hWaveIn) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::printf("设备不支持设定的输入格式\n");
    return -1;
  }
  ++m_uOpenCount;
  m_bDeviceClosed = false;
  for (platform::CaptureBuffer &header : m_pHeaders) {
    header.data.assign(m_uPerSampleSize, 0);
    header.tag = m_uOpenCount;
    // Each buffer holds bufferBytes, Init's last argument. If the device refuses one, everything
    // opened so far is closed again and Open answers -1.
    if (!m_hWaveIn->AddBuffer(&header)) {
      std::fprintf(stderr, "capture buffers of %u bytes cannot hold one frame\n", m_uPerSampleSize);
      CloseLocked();
      return -1;
    }
  }
  m_hWaveIn->Start();
  return 1;
}

int AudioCapute2::Read(void *dst, int *len) {
  uint64_t opening;
  {
    std::lock_guard<std::mutex> lock(m_cs);
    if (!m_bInit || !m_hWaveIn || m_bDeviceClosed) return -1;
    // When Init was given a nonzero thread id, only that kernel thread, as CurrentThreadId reports
    // it, may read.
    if (m_uThreadId != 0 && CurrentThreadId() != m_uThreadId) return -1;
    opening = m_uOpenCount;
  }
  // Waits without the lock, so that Close can run and wake this thread.
  const platform::CaptureQueue::Message message = m_queue.Wait();
  std::unique_lock<std::mutex> lock(m_cs);
  switch (message.event) {
    case platform::CaptureEvent::kOpened:
      std::printf("打开录音设备 \n");
      return -1;
    case platform::CaptureEvent::kClosed: {
      if (!m_hWaveIn || m_uOpenCount != opening) return -1;  // from a device closed meanwhile
      std::printf("关闭录音设备 \n");
      m_bDeviceClosed = true;
      // The handler is copied and then called after unlocking, so it may call Close or other
      // locking methods here without deadlock.
      std::function<void()> handler = m_pfnClosed;
      lock.unlock();
      if (handler) handler();
      return kReadDeviceClosed;
    }
    case platform::CaptureEvent::kData: {
      // A buffer of an earlier opening (Close freed it meanwhile) is not touched.
      if (!m_hWaveIn || message.buffer->tag != m_uOpenCount) return -1;
      platform::CaptureBuffer *header = message.buffer;
      // dst must have room for the recorded bytes, at most bufferBytes. A null dst or len just
      // drops the data, and the buffer is returned to the device either way.
      if (dst != nullptr) std::memcpy(dst, header->data.data(), header->recorded);
      if (len != nullptr) *len = static_cast<int>(header->recorded);
      m_hWaveIn->AddBuffer(header);
      return 1;
    }
    case platform::CaptureEvent::kWake:
      break;
  }
  return -1;
}

int AudioCapute2::Close() {
  std::lock_guard<std::mutex> lock(m_cs);
  CloseLocked();
  return 1;
}

void AudioCapute2::CloseLocked() {
  // Destroying the device stops its thread: no buffer is touched after this.
  m_hWaveIn.reset();
  // Raising the count makes any message still in flight count as from an earlier opening.
  ++m_uOpenCount;
  for (platform::CaptureBuffer &header : m_pHeaders) {
    std::vector<uint8_t>().swap(header.data);
    header.recorded = 0;
  }
  m_bDeviceClosed = false;
  m_queue.Clear();
  // The wake lets a Read blocked in m_queue.Wait return -1.
  m_queue.Wake();
}

void AudioCapute2::SetDeviceClosedHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(m_cs);
  m_pfnClosed = std::move(handler);
}

uint64_t AudioCapute2::DroppedBytes() {
  std::lock_guard<std::mutex> lock(m_cs);
  return m_hWaveIn ? m_hWaveIn->DroppedBytes() : 0;
}

int AudioCapute2::DeviceCount() {
  return static_cast<int>(ListDevices().devices.size());
}

std::string AudioCapute2::DeviceName(uint32_t deviceId) {
  platform::CaptureDeviceList list = ListDevices();
  // An id past the end of the list gives an empty name. Names come back converted from UTF-8 to
  // code page 936.
  if (deviceId >= list.devices.size()) return "";
  return platform::Utf8ToCp936(list.devices[deviceId].name);
}

uint32_t AudioCapute2::CurrentThreadId() {
  return static_cast<uint32_t>(syscall(SYS_gettid));
}

}  // namespace ASR
