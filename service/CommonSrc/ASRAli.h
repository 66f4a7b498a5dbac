// The cloud real-time engine (device types 5 and 6, engine kind 4): streams the channel's
// audio to the real-time recognition service over a secure WebSocket through the real-time
// SDK (class Nls, librealTimeSdk.so). Results arrive on the SDK's own thread and go
// straight to the result callback; Recognize only sends.
//
// The stream cannot be half open: when it does not start, the service writes error line
// -6 and ends (exit code 0); when the connection breaks while audio is sent, error line -6
// and exit code 1.
//
// Threads: Open and Close run under the adapter's lock; Recognize runs on the recognition
// worker without it; OnNlsResult runs on the SDK's thread. Every Nls object is created and
// deleted under one process-wide lock (SdkLock).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "service/CommonSrc/ASRXX.h"

class Nls;

namespace ASR {

class ASRAli : public ASRXX {
 public:
  static constexpr int kResultWaitSeconds = 15;  // how long closeNls waits for the last result
  static constexpr int kSendPieceBytes = 4096;

  // "wss://<host>:<port>/realtime"; an IPv6 address goes in brackets.
  static std::string Endpoint(const std::string &host, int port);
  // Guards the creation and the deletion of every Nls object of the process.
  static std::mutex &SdkLock();

  ASRAli(const char *host, int port);
  ~ASRAli() override;

  // Configures the stream (vocabulary id, fixed ids, sample rate, response mode,
  // credentials) and starts it. 1; -1 when already opened or when the SDK object could
  // not be created. A stream that does not start ends the service (error line -6).
  int Open(int64_t deviceHandle, int channelCode, const char *hostPort,
           ASRResultCallback callback) override;
  // Sends len bytes in pieces of at most 4096 bytes. 1; -1 when not opened. A broken
  // connection ends the service (error line -6, exit code 1).
  int Recognize(void *data, int len, void *outBuf, int *outLen) override;
  // Ends the stream after its last result. 1 when it ended cleanly, 0 otherwise, -1 when
  // not opened.
  int Close() override;

  // The SDK's result handler: the text from its first '{' on goes to the callback; a text
  // without '{' is dropped.
  void OnNlsResult(std::string text);

 private:
  std::unique_ptr<Nls> m_pNls;  // null when its creation failed
  std::mutex m_csAli;           // Open and Close
};

}  // namespace ASR
