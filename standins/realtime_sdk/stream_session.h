// One recognition stream to the service: a WebSocket over TLS, run by a thread of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "standins/realtime_sdk/endpoint.h"

namespace morvik::realtime_sdk {

class StreamSession {
 public:
  // Receives each result line (UTF-8) on the session's thread.
  using ResultSink = std::function<void(std::string line)>;

  // Limits that protect the caller and the SDK from the service.
  static constexpr size_t kMaxMessage = 64 * 1024;       // largest message read
  static constexpr size_t kMaxFrame = 32 * 1024;         // largest audio message sent
  static constexpr size_t kMaxQueuedAudio = 1 << 20;     // audio waiting to be sent
  static constexpr std::chrono::seconds kSendStall{10};  // longest wait for queue room
  static constexpr std::chrono::seconds kCloseLimit{3};  // closing handshake

  StreamSession(Endpoint endpoint, std::string start_message, ResultSink sink);
  // Cuts a stream that is still open and waits for the thread.
  ~StreamSession();
  StreamSession(const StreamSession &) = delete;
  StreamSession &operator=(const StreamSession &) = delete;

  // Connects, sends the start message and waits for the service's answer, all within limit.
  // true: the stream runs. Otherwise *error says why and the session is finished.
  bool Start(std::chrono::milliseconds limit, std::string *error);

  // Queues audio. 0 queued, -1 when the stream does not run. Throws std::runtime_error on
  // the first call after the stream broke, and when no room comes free within kSendStall.
  int Send(const char *data, size_t len);

  // Asks the service to finish, waits up to `wait` for its last result, closes and joins.
  // true when the service finished the stream.
  bool Finish(std::chrono::milliseconds wait);

 private:
  struct Io;
  std::unique_ptr<Io> io_;
};

}  // namespace morvik::realtime_sdk
