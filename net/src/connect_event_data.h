// The state of one outgoing connection: its event base (through EventBaseData), the
// factories, the current session, the status with its mutex and condition, and the stop
// event that ends a reconnect back-off.
#pragma once

#include <event2/event_struct.h>

#include <cstdint>
#include <functional>

#include "channel.h"
#include "condition.h"
#include "event_base_data.h"
#include "event_handler.h"
#include "jevent.h"
#include "recursive_mutex.h"

namespace network {

enum ConnectStatus : int {
  CONNECT_STATUS_INITED = -1,      // no connection; the loop reconnects
  CONNECT_STATUS_CONNECTING = 0,   // socket connected, session not yet started
  CONNECT_STATUS_CONNECTED = 1,    // session started, handler told
  CONNECT_STATUS_RECONNECTED = 2,  // a request timed out; the session's next event closes it
  CONNECT_STATUS_SHUTDOWN = 3,     // stopped, or attempts used up; final
};

constexpr int kFirstTryInterval = 500;
constexpr int MAX_TRY_INTERVAL = 300000;
constexpr int kDefaultRetryCount = 15;

// The wait that follows the failed attempt with the given interval: 1.5 times it, cut to a
// whole number, capped at MAX_TRY_INTERVAL.
int NextTryInterval(int interval);

class ConnectEventData : public EventBaseData {
 public:
  // Waits `ms` milliseconds between connect attempts; true when the wait was ended by a
  // stop. The default waits on the stop event.
  using BackoffWait = std::function<bool(int ms)>;

  ConnectEventData();
  ~ConnectEventData() override;

  // Any thread. Moves to `status` and logs the change. Nothing leaves SHUTDOWN: such a
  // move is refused and false returned. CONNECTED and SHUTDOWN signal the connect
  // condition.
  bool SetStatus(ConnectStatus status);
  // Any thread.
  ConnectStatus status();
  static const char *StatusDesc(int status);

  // Set up before the loop thread starts; read by the loop thread afterwards.
  HandlerFactory *handler_factory() const { return handler_factory_; }
  void set_handler_factory(HandlerFactory *f) { handler_factory_ = f; }
  ChannelFactory *channel_factory() const { return channel_factory_; }
  void set_channel_factory(ChannelFactory *f) { channel_factory_ = f; }
  CompletionHandler *completion_handler() const { return completion_handler_; }
  void set_completion_handler(CompletionHandler *h) { completion_handler_ = h; }
  void SetPeer(const char *host, uint16_t port);
  const char *peer_host() const { return peer_host_; }
  uint16_t peer_port() const { return peer_port_; }
  int retry_count() const { return retry_count_; }
  void set_retry_count(int count) { retry_count_ = count; }
  void set_backoff_wait(BackoffWait wait) { backoff_wait_ = std::move(wait); }
  // Loop thread: the wait between two attempts.
  bool WaitBackoff(int ms);

  // Loop thread.
  struct event *connect_event() {
    return &connect_event_;
  }
  bool connect_event_assigned() const { return connect_event_assigned_; }
  void set_connect_event_assigned() { connect_event_assigned_ = true; }
  char *local_address() { return local_address_; }
  uint16_t local_port() const { return local_port_; }
  void set_local_port(uint16_t port) { local_port_ = port; }
  int reconnect_interval() const { return reconnect_interval_; }
  void set_reconnect_interval(int ms) { reconnect_interval_ = ms; }

  // The current session is read and written under the session mutex.
  RecursiveMutex &session_mutex() { return session_mutex_; }
  Session *current_session() { return current_session_; }
  void set_current_session(Session *s) { current_session_ = s; }

  // Status mutex, connect condition (signalled on CONNECTED) and stop event.
  RecursiveMutex &status_mutex() { return status_mutex_; }
  Condition &connect_condition() { return connect_condition_; }
  JEvent &stop_event() { return stop_event_; }

 private:
  HandlerFactory *handler_factory_ = nullptr;
  ChannelFactory *channel_factory_ = nullptr;
  CompletionHandler *completion_handler_ = nullptr;
  struct event connect_event_ {};
  bool connect_event_assigned_ = false;
  Session *current_session_ = nullptr;
  RecursiveMutex session_mutex_;
  char peer_host_[32] = {};
  uint16_t peer_port_ = 0;
  char local_address_[32] = {};
  uint16_t local_port_ = 0;
  int reconnect_interval_ = kFirstTryInterval;
  RecursiveMutex status_mutex_;
  Condition connect_condition_;
  JEvent stop_event_;
  ConnectStatus status_ = CONNECT_STATUS_INITED;
  int retry_count_ = kDefaultRetryCount;
  BackoffWait backoff_wait_;
};

}  // namespace network
