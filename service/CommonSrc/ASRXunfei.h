// Engine 0: recognition through the vendor speech SDK (MscSdk, libmsc.so). The engine logs
// in once when it opens and recognises one utterance per SDK session: the first chunk
// after Open, or after the SDK's end-point detection has ended an utterance, begins a
// session with a 44-byte WAVE header, so the SDK sees every utterance as its own WAVE
// stream. Every result text (plain text in code page 936) goes unchanged to the result
// callback and, when the caller gives a buffer with its size, into that buffer.
//
// Life cycle: constructed -> Open (logged in, no session) -> in session (from the next
// chunk) -> end point (the session's results collected, the session ended) -> in session
// again with the next chunk ... -> Close (the open session finished, logged out).
//
// Open, Recognize and Close take the engine's own lock; every SDK call of the engine runs
// under it, on the recognition worker (Recognize) or the thread that closes the device.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "service/CommonSrc/ASRXX.h"
#include "service/CommonSrc/MscLibrary.h"

namespace ASR {

class ASRXunfei : public ASRXX {
 public:
  static constexpr size_t kWaveHeaderBytes = 44;
  // What every session's audio is declared as: 16 kHz, 16-bit, mono PCM.
  static constexpr char kSessionParams[] =
      "sub = iat, domain = iat, language = zh_ch, accent = mandarin, sample_rate = 16000, "
      "result_type = plain, result_encoding = gb2312";

  // `sdk` null: the process's libmsc.so, loaded by the first Open.
  explicit ASRXunfei(std::shared_ptr<MscSdk> sdk = nullptr);
  ~ASRXunfei() override;

  // Logs in with the app id XunfeiAppId. 1, or -1 when already opened, when the SDK cannot
  // be loaded, the app id is not set (or holds other than letters and digits), or the
  // login fails ("MSPLogin failed , Error code %d.\n"). hostPort is not used.
  int Open(int64_t deviceHandle, int channelCode, const char *hostPort,
           ASRResultCallback callback) override;

  // Writes one chunk of 16 kHz 16-bit mono PCM to the current session (beginning one when
  // there is none) and hands out the results that are ready; a chunk that reaches an end
  // point gets its own result first, then the session's remaining ones, and the next chunk
  // begins a new session. With data null: ends the current utterance (when a session is
  // open) and hands out its remaining results. 1, or -1 when not opened, for a negative len,
  // or when an SDK call fails (the printed text names it; the next chunk goes on, in a new
  // session when the failed one could not begin).
  //
  // outBuf has no size here, so nothing is copied into it; *outLen (when given) is set to 0.
  int Recognize(void *data, int len, void *outBuf, int *outLen) override;
  // The same, with every result text also copied into outBuf (when given), one after the
  // other without separators or NUL, never more than outSize bytes: a text that does not
  // fit is cut at a character and nothing more is copied. *outLen (when given) is the
  // number of bytes copied, set at every answer (0 when nothing was copied).
  int Recognize(void *data, int len, void *outBuf, int outSize, int *outLen);

  // Finishes an open session (its results go to the callback only) and logs out. 1, or -1
  // when not opened.
  int Close() override;

  // The header that begins every session's audio: RIFF/WAVE, PCM, 1 channel, 16000 Hz,
  // 32000 bytes per second, block 2, 16 bits, both size fields 0.
  static const std::array<unsigned char, kWaveHeaderBytes> &WaveHeader();
  // "appid = <app id>, work_dir = ."
  static std::string LoginText(const std::string &appId);

 private:
  class ResultBuffer;

  // Recognize under m_csXunfei, with the caller's buffer.
  int RecognizeLocked(void *data, int len, ResultBuffer &out);
  // Begins a session and writes the WAVE header; on a failure the session is ended again,
  // so the next chunk tries afresh. 1 or -1. Under m_csXunfei.
  int BeginSession();
  // Writes the session's last (empty) audio, collects its remaining results into `out`
  // and the callback, and ends the session. Under m_csXunfei, with a session open.
  void FinishSession(ResultBuffer &out);

  std::shared_ptr<MscSdk> m_sdk;
  std::string m_sessionId;    // the SDK's id of the open session
  bool m_bInSession = false;  // the next chunk goes to m_sessionId
  std::mutex m_csXunfei;      // Open, Recognize and Close
};

}  // namespace ASR
