// One role's MP3 recording: a LAME encoder (16 kHz in, 2 channels joint stereo, 64 kbit/s,
// quality 2) whose output is appended to a file. The engine's one channel goes to both
// MP3 channels.
//
// Encoded bytes go to the file with write(2) as they come, so a process that ends
// abruptly loses at most what the encoder still holds; Close flushes that too.
//
// Used by one thread at a time (the engine hands it from the starting thread to its
// worker and back through thread start and join).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ASR {

class Mp3Recorder {
 public:
  static constexpr int kSampleRate = 16000;
  static constexpr int kBitRate = 64;  // kbit/s
  static constexpr int kQuality = 2;
  static constexpr size_t kOutputBytes = 32000;  // room for the frames of one chunk

  Mp3Recorder() = default;
  ~Mp3Recorder();
  Mp3Recorder(const Mp3Recorder &) = delete;
  Mp3Recorder &operator=(const Mp3Recorder &) = delete;

  // Opens `path` for appending (created when missing) and sets up the encoder. False, with
  // the reason in *error, when the file cannot be opened or the encoder refuses its
  // parameters; nothing is open then.
  bool Open(const std::string &path, std::string *error);
  bool IsOpen() const { return m_fd >= 0; }

  // Encodes `count` samples (at most 8192) as both channels and appends the frames that
  // come out. False when the encoder or the write fails; the recording stays open (a full
  // disk may have room again for the next chunk).
  bool Encode(const int16_t *samples, size_t count);

  // Flushes the encoder's last frames into the file and closes both. Harmless when closed.
  void Close();

  // Bytes written to the file since Open.
  uint64_t BytesWritten() const { return m_uWritten; }

 private:
  bool WriteAll(const unsigned char *data, size_t len);

  void *m_hLame = nullptr;  // lame_t
  int m_fd = -1;
  uint64_t m_uWritten = 0;
};

}  // namespace ASR
