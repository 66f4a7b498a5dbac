// The abstract engine base. An engine recognises one channel of one device: the capture
// thread pushes that channel's samples into the engine's ring (PushAudio), and the engine's
// recognition worker takes fixed-size chunks from the ring, silences chunks under the
// device's minimum volume, hands each chunk to the engine's Recognize and appends it to the
// role's MP3 recording.
//
// Life cycle: constructed -> Open -> opened -> Start(role) -> started (worker, ring,
// recording) -> Stop -> opened -> Close -> closed -> destroyed. Start, PushAudio, Stop and
// SetOpt answer -1 when the engine is not opened.
//
// An engine kind derives from ASRXX and fills in three operations, each under a lock of
// its own (the worker calls Recognize while the capture thread keeps pushing):
//   Open       connect to the recogniser; store m_llDeviceHandle, m_nChannelCode and
//              m_pfnCallback and set m_bOpened (MarkOpened does all four); 1 or -1.
//   Recognize  send one chunk; hand every result text to DeliverResult (and, when outBuf
//              is given, also copy it there); 1 or -1. A failure does not stop the worker.
//   Close      end the recogniser's session and clear m_bOpened; the engine's answer.
// Its constructor passes the chunk size (ChunkSizeFor), and its destructor calls Stop()
// before anything Recognize uses goes away.
//
// Recordings go to the service's audio folder (State().audioFolder); the volume gate takes
// the device's minimum from the device table (MinVolume; 0 until LoadMinVolumes has run).
//
// Lock order: the state lock (Start, PushAudio, Stop, SetOpt), then the ring lock, then
// the device-map lock (for the minimum volume). Stop waits for the worker while
// holding the state lock; the worker never takes it. The worker sends its error lines
// (-2, -4) after releasing the ring lock, so a front end that does not read cannot stall
// the capture thread's pushes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/CommonSrc/AudioRing.h"
#include "service/CommonSrc/EngineCallback.h"
#include "service/CommonSrc/Mp3Recorder.h"

namespace ASR {

class ASRXX {
 public:
  static constexpr uint32_t kChunkBytes = 8192;       // 256 ms
  static constexpr uint32_t kCloudChunkBytes = 4096;  // 128 ms, the cloud engine's
  static constexpr uint64_t kKeptOnOverrun = 32000;   // the last second survives an overrun

  // The chunk size of the engines of a device type (m_nASRType): the cloud real-time
  // engine's (types 5 and 6) is 4096 bytes, the others' 8192.
  static uint32_t ChunkSizeFor(int asrType);

  virtual ~ASRXX();
  ASRXX(const ASRXX &) = delete;
  ASRXX &operator=(const ASRXX &) = delete;

  virtual int Open(int64_t deviceHandle, int channelCode, const char *hostPort,
                   ASRResultCallback callback) = 0;
  // Opens the role's recording (<audio folder>/<first start time>-<role>.mp3, appended
  // to) and starts the ring and the worker. -1 when not opened or already started; the
  // negated system error when the worker cannot start.
  virtual int Start(const char *role);
  // Copies 1 to 96000 bytes into the ring. -1 when not opened or not started, for null
  // data, or a length of 0 or above 96000.
  virtual int PushAudio(const void *data, uint32_t len);
  // Ends the worker, frees the ring and closes the recording with the encoder's last
  // frames. The engine stays opened. 1, or -1 when not opened.
  virtual int Stop();
  virtual int Close() = 0;
  virtual int Recognize(void *data, int len, void *outBuf, int *outLen) = 0;
  // ASR_OPT_SPEAKER_ID with a value sets the speaker id the results carry; other options
  // are ignored. 1, or -1 when not opened.
  virtual int SetOpt(int option, const uint16_t *value, int len);

  // Waits until the worker has recognised and recorded every byte pushed so far (a last
  // piece shorter than a chunk included) or until `deadline`; pushing may go on meanwhile.
  // True when it caught up (also when the engine is not started). Not while the engine
  // starts or stops.
  bool FinishPending(std::chrono::steady_clock::time_point deadline);

  uint32_t ChunkSize() const { return m_uChunkSize; }
  bool IsOpened() const { return m_bOpened; }
  // The recording's path (UTF-8), empty when the recording could not be opened.
  std::string SoundPath() const;
  // The file name of the recording, "<first start time>-<role>.mp3".
  std::string Mp3Name() const;
  // Bytes pushed since Start.
  uint64_t BytesPushed();
  // True on the engine's recognition worker (inside Recognize and the result callback).
  bool OnWorkerThread() const;

 protected:
  explicit ASRXX(uint32_t chunkSize);

  // For a derived Open: stores the device handle, channel code and callback and marks the
  // engine opened.
  void MarkOpened(int64_t deviceHandle, int channelCode, ASRResultCallback callback);
  // Hands a result text (code page 936, NUL-terminated) to the callback with this engine's
  // device handle, channel code, speaker id and recording path. The callback's answer, or
  // 0 without a callback.
  int DeliverResult(const char *text);

  int64_t m_llDeviceHandle = 0;
  int m_nChannelCode = CHANNEL_MONO;
  ASRResultCallback m_pfnCallback = nullptr;  // null when opened without one
  std::atomic<uint16_t> m_usSpeakerId{0};     // 0 until set; the cloud engine's Open resets it
  std::atomic<bool> m_bOpened{false};

 private:
  void RecognitionWorker();
  // Bytes the worker takes next from `pos`: a chunk, a last shorter piece while
  // FinishPending waits, or 0. Caller holds m_csRing.
  uint32_t NextPieceLocked(uint64_t pos) const;
  void SetSoundPath(std::string path);

  const uint32_t m_uChunkSize;
  std::string m_strMp3Name;     // guarded by m_csPath
  std::string m_strSoundPath;   // guarded by m_csPath
  mutable std::mutex m_csPath;  // result callbacks may run on an SDK's threads
  Mp3Recorder m_recorder;       // the worker's while it runs, else m_csState's
  std::thread m_hWorker;        // guarded by m_csState
  std::atomic<std::thread::id> m_uWorkerId;
  std::atomic<bool> m_bStop{false};
  AudioRing m_ring;                  // guarded by m_csRing
  uint64_t m_uDone = 0;              // ring position up to which the worker has finished; m_csRing
  uint64_t m_uDrainTo = 0;           // FinishPending's goal, 0 when none is waiting; m_csRing
  std::condition_variable m_cvDone;  // m_uDone has moved
  std::mutex m_csRing;               // the ring, its total and the two positions above
  std::mutex m_csState;
};

}  // namespace ASR
