/*
 * NextTryInterval grows the reconnect back-off. ConnectEventData keeps the status under
 * status_mutex_ and refuses any move out of SHUTDOWN; moves to CONNECTED or SHUTDOWN wake every
 * waiter on the connect condition. The destructor closes a socket still waiting on the connect
 * event, clears the sessions, and then deletes the factories and the completion handler.
 * WaitBackoff uses the injected wait when one is set and otherwise waits on the stop event, which
 * lets a stop cut the back-off short.
 */
#include "connect_event_data.h"

#include <event2/event.h>

#include <cstdio>

#include "logger.h"
#include "os_socket.h"

namespace network {

int NextTryInterval(int interval) {
  // Computed in 64 bits so that a large interval does not overflow. For example, 500 gives 750 and
  // then 1125; 200000 gives 300000, and 300000 gives 450000, which is capped at 300000.
  const int64_t next = static_cast<int64_t>(interval) * 3 / 2;
  return next > MAX_TRY_INTERVAL ? MAX_TRY_INTERVAL : static_cast<int>(next);
}

ConnectEventData::ConnectEventData() : connect_condition_(status_mutex_) {}

ConnectEventData::~ConnectEventData() {
  if (connect_event_assigned_) {
    // A socket that connected but never became a session (the client stopped first) is
    // still ours to close.
    const bool pending = event_pending(&connect_event_, EV_WRITE, nullptr) != 0;
    event_del(&connect_event_);
    // The socket's descriptor is taken from the event it was registered with.
    if (pending) os_socket_close(event_get_fd(&connect_event_));
  }
  // Sessions go first: deleting them may still hand messages to the completion handler.
  sessions()->Clear();
  // These objects are owned here and deleted only after the sessions that may still use them.
  delete handler_factory_;
  delete channel_factory_;
  delete completion_handler_;
}

bool ConnectEventData::SetStatus(ConnectStatus status) {
  MutexLock lock(status_mutex_);
  // A repeated SHUTDOWN is accepted and broadcasts again.
  if (status_ == CONNECT_STATUS_SHUTDOWN && status != CONNECT_STATUS_SHUTDOWN) {
    LOG_DEBUG("tcpclient (%p) stays %s, %s refused", static_cast<void *>(this), StatusDesc(status_),
              StatusDesc(status));
    return false;
  }
  status_ = status;
  LOG_DEBUG("tcpclient (%p) current connect_event_data status: %s", static_cast<void *>(this),
            StatusDesc(status));
  // Waiters for a connection also learn at once that none will come.
  if (status == CONNECT_STATUS_CONNECTED || status == CONNECT_STATUS_SHUTDOWN) {
    connect_condition_.Broadcast();
  }
  return true;
}

ConnectStatus ConnectEventData::status() {
  MutexLock lock(status_mutex_);
  return status_;
}

const char *ConnectEventData::StatusDesc(int status) {
  switch (status) {
    case CONNECT_STATUS_INITED:
      return "CONNECT_STATUS_INITED";
    case CONNECT_STATUS_CONNECTING:
      return "CONNECT_STATUS_CONNECTING";
    case CONNECT_STATUS_CONNECTED:
      return "CONNECT_STATUS_CONNECTED";
    case CONNECT_STATUS_RECONNECTED:
      return "CONNECT_STATUS_RECONNECTED";
    case CONNECT_STATUS_SHUTDOWN:
      return "CONNECT_STATUS_SHUTDOWN";
    default:
      LOG_DEBUG("StatusDesc found unknown status %d", status);
      return "UNKOWN_STATUS";
  }
}

void ConnectEventData::SetPeer(const char *host, uint16_t port) {
  // Copies at most 31 characters plus the terminator; a null host is stored as empty.
  snprintf(peer_host_, sizeof peer_host_, "%s", host != nullptr ? host : "");
  peer_port_ = port;
}

bool ConnectEventData::WaitBackoff(int ms) {
  AssertInLoopThread();
  // An injected wait replaces the stop event completely.
  if (backoff_wait_) return backoff_wait_(ms);
  return stop_event_.Wait(ms);
}

}  // namespace network
