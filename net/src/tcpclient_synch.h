// The synchronous request client: one framed protobuf request out, the parsed reply back,
// with a time-out, over one TCP connection that a loop thread of its own keeps up.
//
// Threads. The client is used by one request thread at a time (its renter): the
// constructor, ResetMessages, Request and the destructor run there, and so do reads and
// writes of `usable`, `request` and `response`. Everything of the connection runs on the
// client's loop thread, which the request thread reaches through the notify queue and the
// stop event; the one exception is the request frame, which the request thread writes to
// the socket itself when nothing is queued before it. After sending, the request thread
// watches for the outcome for a short while before it sleeps on the reply event: both
// spare a thread hand-off on a fast round trip. The response is written by the loop thread only
// while a request is waiting for it; once Request has returned (whatever the outcome) the loop
// thread no longer touches it, so a late reply can never land in a message the caller already owns
// again.
//
// Result codes of Request:
//   0 the reply arrived and parsed into the response
//   1 the request does not serialise (missing required field, too large), or the reply
//     does not parse
//   2 no connection or no reply within the time-out (also: the loop thread never started)
//   3 the transport refused the frame
//   4 the connection failed or closed while waiting, or its connect attempts are used up
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "jevent.h"
#include "recursive_mutex.h"
#include "tcpclient.h"

namespace google::protobuf {
class Message;
}

struct SynchClientOptions {
  // Reconnect attempts; -1 stands for 0x7FFFFFFF.
  int retry_count = -1;
  // The wait between connect attempts; empty for the real one.
  network::ConnectEventData::BackoffWait backoff_wait;
  // false leaves the client without a loop thread, as when the thread cannot be created.
  bool start_loop = true;
};

class SynchRequestClient {
 public:
  // Longest time-out: its milliseconds still fit a signed 32-bit value.
  static constexpr int kMaxTimeoutSeconds = 2147483;
  // How long a request watches for its reply before it sleeps on the wait.
  static constexpr int kReplySpinMicroseconds = 100;

  enum Result { kOk = 0, kParseFailed = 1, kTimeout = 2, kSendRefused = 3, kConnectionLost = 4 };

  // Request thread. Starts connecting in the background at once.
  SynchRequestClient(const char *host, int port, const SynchClientOptions &options = {});
  virtual ~SynchRequestClient();
  SynchRequestClient(const SynchRequestClient &) = delete;
  SynchRequestClient &operator=(const SynchRequestClient &) = delete;

  // Request thread. Sends `request` and waits up to `timeout_seconds` in all (for the
  // connection of a first request, then for the reply), which is parsed into `response`.
  // One of the result codes above.
  int RequestMessage(const google::protobuf::Message *request, google::protobuf::Message *response,
                     int timeout_seconds);

  // Request thread. Stops the loop, waits for its thread to end and frees the connection.
  // Idempotent; the destructor calls it.
  void Shutdown();

  const std::string &host() const { return host_; }
  int port() const { return port_; }
  TcpClient *client() { return client_; }

  // Set on construction and by whoever gives the client back; cleared while a request is
  // being sent.
  std::atomic<bool> usable{true};

  // Called by the handler, on the loop thread only.
  void OnConnected();
  // A frame arrived on `session`.
  void OnReplyFrame(network::SessionId session, const uint8_t *data, size_t length);
  // `session` failed or closed.
  void OnConnectionEnd(network::SessionId session, int result);

 private:
  static void *EventHandlerProc(void *arg);
  void OnLoopEnded();
  // Under lock_: records `result` for the waiting request, if any, and wakes it.
  void Finish(int result);
  // Request thread. Watches for the outcome on this core for a short while; true when it
  // came.
  bool SpinForOutcome() const;

  JEvent reply_event_;
  // Set with the outcome, beside reply_event_, for the request thread's short spin.
  std::atomic<bool> outcome_ready_{false};
  JEvent connect_event_;
  RecursiveMutex lock_;
  int result_code_ = 0;
  // The response of the request now waiting; null when none waits. Guarded by lock_.
  google::protobuf::Message *pending_response_ = nullptr;
  // The session the waiting request's frame was queued on; kInvalidSessionId until Send
  // has told. Guarded by lock_.
  network::SessionId pending_session_ = network::kInvalidSessionId;
  // Sessions that ended lately, so that a frame queued on one of them is known to be lost.
  std::deque<network::SessionId> ended_sessions_;  // guarded by lock_
  bool loop_ended_ = false;                        // guarded by lock_
  TcpClient *client_ = nullptr;
  pthread_t thread_{};
  bool thread_started_ = false;
  std::string host_;
  int port_;
  bool first_request_ = true;
  // The request frame being sent, kept for the next request while it is no larger than
  // kKeptFrameBytes. Request thread only.
  static constexpr size_t kKeptFrameBytes = 256 * 1024;
  std::vector<uint8_t> frame_;
};

// The client over one message type M (a google::protobuf::Message) for both the request and
// the response. See tcpclient_user.h for the recogniser protocol's TcpClientUser.
template <class M>
class BasicTcpClientUser : public SynchRequestClient {
 public:
  BasicTcpClientUser(const char *host, int port, const SynchClientOptions &options = {})
      : SynchRequestClient(host, port, options) {}
  ~BasicTcpClientUser() override {
    // The loop must be gone before the messages it may still be writing.
    Shutdown();
    delete request;
    delete response;
  }

  // Request thread. Empties the request and the response (made on first use). They keep
  // their memory, so a stream of requests of one size allocates nothing for its messages.
  void ResetMessages() {
    if (request == nullptr) request = new M();
    if (response == nullptr) response = new M();
    request->Clear();
    response->Clear();
  }

  // Request thread, between requests. Deletes the messages, giving their memory back (after
  // a request far larger than those that follow); ResetMessages makes new ones.
  void DropMessages() {
    delete request;
    delete response;
    request = nullptr;
    response = nullptr;
  }

  // Request thread. Call ResetMessages first, then fill `request`.
  int Request(int timeout_seconds) { return RequestMessage(request, response, timeout_seconds); }

  M *request = nullptr;
  M *response = nullptr;
};
