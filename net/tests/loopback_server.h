// A scriptable frame server on loopback for the transport's tests. One thread accepts and
// serves one connection at a time; each request frame takes the next scripted action (the
// default echoes the frame). Counters can be waited on; nothing here needs sleeps.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/testing/loopback_listener.h"

namespace nettest {

struct Action {
  enum Kind {
    kEcho,        // the request frame back, unchanged
    kReply,       // `body` as one frame
    kSplitReply,  // `body` as one frame, written in pieces of `piece` bytes, `delay_ms` apart
    kZeroLength,  // a frame of length 0
    kOversized,   // a length field above the limit, then `body` as filler
    kClose,       // close the connection without a reply
    kSilence,     // no reply; keep the connection open
    kTwoFrames,   // `body` twice, in one write
  };
  Kind kind = kEcho;
  std::string body;
  size_t piece = 1;
  int delay_ms = 0;
};

class LoopbackServer {
 public:
  // Listens on `port` of 127.0.0.1 (0: any free port).
  explicit LoopbackServer(int port = 0);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer &) = delete;
  LoopbackServer &operator=(const LoopbackServer &) = delete;

  int port() const { return listener_.port(); }
  // Queues actions for the next requests, in order.
  void Script(std::vector<Action> actions);
  // Closes the current connection (if any) at once.
  void DropConnection();

  int connections();
  int requests();
  std::vector<std::string> bodies();  // request bodies received, in order
  // Waits until `pred` holds (checked under the server's lock); false after `ms`.
  bool WaitFor(const std::function<bool()> &pred, int ms = 10000);
  bool WaitForRequests(int n, int ms = 10000) {
    return WaitFor([&] { return requests_ >= n; }, ms);
  }
  bool WaitForConnections(int n, int ms = 10000) {
    return WaitFor([&] { return connections_ >= n; }, ms);
  }
  // Waits until the peer has ended `n` connections (an orderly end of stream read here).
  bool WaitForPeerCloses(int n, int ms = 10000) {
    return WaitFor([&] { return peer_closes_ >= n; }, ms);
  }

 private:
  void Serve();
  void ServeConnection(int fd);
  bool Perform(int fd, const std::string &frame, const Action &a);

  LoopbackListener listener_;
  int wake_[2] = {-1, -1};
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Action> script_;
  int connections_ = 0;
  int requests_ = 0;
  int peer_closes_ = 0;
  int current_fd_ = -1;
  bool stopping_ = false;
  std::vector<std::string> bodies_;
  std::thread thread_;
};

// The 4-byte big-endian length followed by the body.
std::string Frame(const std::string &body);

}  // namespace nettest
