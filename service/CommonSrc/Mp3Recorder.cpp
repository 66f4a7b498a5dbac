#include "service/CommonSrc/Mp3Recorder.h"

#include <fcntl.h>
#include <lame/lame.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace ASR {
namespace {

constexpr size_t kMaxSamples = 8192;

// LAME fills some process-wide tables while it sets up an encoder; several engines start
// from different threads (each device's opening, the benchmark's streams).
std::mutex &LameSetupMutex() {
  static std::mutex mutex;
  return mutex;
}

lame_t Lame(void *handle) {
  return static_cast<lame_t>(handle);
}

}  // namespace

Mp3Recorder::~Mp3Recorder() {
  Close();
}

bool Mp3Recorder::Open(const std::string &path, std::string *error) {
  Close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  lame_t lame;
  {
    std::lock_guard<std::mutex> lock(LameSetupMutex());
    lame = lame_init();
    if (lame != nullptr) {
      lame_set_num_channels(lame, 2);
      lame_set_in_samplerate(lame, kSampleRate);
      lame_set_out_samplerate(lame, kSampleRate);
      lame_set_brate(lame, kBitRate);
      lame_set_mode(lame, JOINT_STEREO);
      lame_set_quality(lame, kQuality);
      // No tag frame: it could only be filled in at the start of a fresh file, and a
      // recording is appended to across restarts.
      lame_set_bWriteVbrTag(lame, 0);
      if (lame_init_params(lame) < 0) {
        lame_close(lame);
        lame = nullptr;
      }
    }
  }
  if (lame == nullptr) {
    ::close(fd);
    *error = "the MP3 encoder refuses its parameters";
    return false;
  }
  m_hLame = lame;
  m_fd = fd;
  m_uWritten = 0;
  return true;
}

bool Mp3Recorder::Encode(const int16_t *samples, size_t count) {
  if (!IsOpen() || count > kMaxSamples) return false;
  unsigned char out[kOutputBytes];
  // LAME reads its input buffers only; its interface is older than const.
  auto *pcm = const_cast<short *>(reinterpret_cast<const short *>(samples));
  const int n = lame_encode_buffer(Lame(m_hLame), pcm, pcm, static_cast<int>(count), out,
                                   static_cast<int>(sizeof out));
  return n >= 0 && WriteAll(out, static_cast<size_t>(n));
}

void Mp3Recorder::Close() {
  if (m_hLame != nullptr) {
    if (m_fd >= 0) {
      unsigned char out[kOutputBytes];
      const int n = lame_encode_flush(Lame(m_hLame), out, static_cast<int>(sizeof out));
      if (n > 0) WriteAll(out, static_cast<size_t>(n));
    }
    lame_close(Lame(m_hLame));
    m_hLame = nullptr;
  }
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

bool Mp3Recorder::WriteAll(const unsigned char *data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(m_fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
    m_uWritten += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace ASR
