// The real-time speech SDK: one recognition stream to the cloud service over a secure
// WebSocket (wss://). The service configures an Nls object, starts the stream, sends audio
// and closes it; results arrive on the SDK's own thread through `resultCallback`.
//
// Every call may be made from any thread. Failures that the caller must act on:
//  - startNls answers false (connection, certificate, host name, refusal, or 10 s passed);
//  - sendAsr throws std::runtime_error once, on the first call after the connection broke;
//  - closeNls answers false when the stream did not end cleanly.
// Nothing is ever thrown on the SDK's own thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#define REALTIME_SDK_API __attribute__((visibility("default")))

class REALTIME_SDK_API Nls {
 public:
  // Receives each result text: one JSON object
  //   {"begin_time":B,"end_time":E,"sentence_id":N,"status_code":S,"text":"..."}
  // in code page 936; status_code 1 is a partial result, 0 the final one of its sentence,
  // end_time is -1 on partial results. Assigning is safe while results arrive; results that
  // arrive while no function is set are dropped. A function that throws loses that result.
  class REALTIME_SDK_API ResultCallback {
   public:
    ResultCallback();
    ~ResultCallback();
    ResultCallback(const ResultCallback &) = delete;
    ResultCallback &operator=(const ResultCallback &) = delete;

    ResultCallback &operator=(std::function<void(std::string)> fn);
    explicit operator bool() const;
    // A copy of the function currently set (empty when none).
    std::function<void(std::string)> get() const;

   private:
    mutable std::mutex mutex_;
    std::function<void(std::string)> fn_;
  };

  // url: "wss://host[:port]/path" (port 443 when not given). resultWaitSeconds: how long
  // closeNls waits for the service's last result (15 when not positive).
  Nls(std::string url, int resultWaitSeconds);
  ~Nls();
  Nls(const Nls &) = delete;
  Nls &operator=(const Nls &) = delete;

  // Stream parameters; they take effect at the next startNls.
  void setVocaId(std::string vocabularyId);
  void setUserId(std::string userId);
  void setOrgId(std::string orgId);
  void setSampleRate(int sampleRate);
  void setResponseMode(int responseMode);  // 0 partial and final results, 1 final only
  void setApp_key(std::string appKey);
  // The access key signs the start of every stream; the secret itself is never sent.
  void authorize(std::string accessKeyId, std::string accessKeySecret);

  // Connects, verifies the server (system certificate store, or the CA file named by
  // SONIVEX_CA_FILE) and starts the stream. Gives up after 10 seconds. true: the stream runs.
  bool startNls();
  // Sends audio (16-bit little-endian PCM at the sample rate) on the running stream.
  // Answers 0 when queued, -1 when no stream runs. Throws std::invalid_argument for a
  // negative length or null data, std::runtime_error on the first call after the
  // connection broke or when the service has not taken audio for 10 seconds.
  int sendAsr(const char *data, int len);
  // Ends the stream: the service answers the audio sent so far, the SDK waits for its last
  // result (delivered before this returns) and closes the connection. true: every result
  // arrived and the stream ended cleanly.
  bool closeNls();

  ResultCallback resultCallback;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
