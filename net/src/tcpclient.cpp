/*
 * Drives one outgoing connection around a ConnectEventData made by Init. Run takes over the
 * calling thread as the loop thread, connects, and runs the event loop until the status reaches
 * SHUTDOWN, reconnecting whenever it falls back to INITED. From other threads, Send and
 * WaitConnected wait on the status mutex and connect condition for CONNECTED. Send, Stop and
 * ResetOnTimeout reach the loop by posting message lists or through DisconnectProc and the stop
 * event. The current session is read under the session mutex.
 */
#include "tcpclient.h"

#include <event2/event.h>

#include <sys/socket.h>

#include <cstdio>

#include "event_helper.h"
#include "logger.h"
#include "session.h"
#include "timestamp.h"

using network::ConnectEventData;
using network::EventHelper;

namespace {

// How long Send waits for a connection before it gives up with -1.
constexpr int kSendConnectWaitMs = 2000;

// Strips const so that pointers can be logged with %p.
void *P(const void *p) {
  return const_cast<void *>(p);
}

}  // namespace

TcpClient::TcpClient() = default;

TcpClient::~TcpClient() {
  Destroy();
}

void TcpClient::Init(const char *host, uint16_t port, network::HandlerFactory *factory) {
  // Host text longer than 31 characters is cut, and a null host becomes empty.
  snprintf(host_, sizeof host_, "%s", host != nullptr ? host : "");
  data_ = new ConnectEventData();
  data_->set_handler_factory(factory);
  data_->SetPeer(host_, port);
  data_->set_worker_mode(false);
  LOG_DEBUG("tcpclient (%p) connect_event_data status: %s", P(data_),
            ConnectEventData::StatusDesc(data_->status()));
}

void TcpClient::SetRetryCount(int count) {
  // Other values, including 0 and negatives below -1, are passed on as they are.
  if (data_ != nullptr) data_->set_retry_count(count == -1 ? 0x7FFFFFFF : count);
}

void TcpClient::SetBackoffWait(ConnectEventData::BackoffWait wait) {
  if (data_ != nullptr) data_->set_backoff_wait(std::move(wait));
}

network::ConnectStatus TcpClient::status() {
  return data_ == nullptr ? network::CONNECT_STATUS_SHUTDOWN : data_->status();
}

network::ConnectStatus TcpClient::WaitConnected(int64_t ms) {
  if (data_ == nullptr) return network::CONNECT_STATUS_SHUTDOWN;
  MutexLock lock(data_->status_mutex());
  const int64_t deadline = MonotonicMs() + ms;
  // The status is checked again after each wake, and the wait shrinks to what is left of the
  // deadline; with ms of 0 or less the current status comes back at once.
  for (;;) {
    const network::ConnectStatus s = data_->status();
    if (s == network::CONNECT_STATUS_CONNECTED || s == network::CONNECT_STATUS_SHUTDOWN) return s;
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return s;
    data_->connect_condition().TimedWaitMs(left);
  }
}

int TcpClient::Run() {
  if (data_ == nullptr || !data_->ok()) {
    LOG_ERROR("tcpclient is not inited!");
    return -1;
  }
  // From here on this thread is the loop thread.
  data_->MoveToCurrentThread();
  if (data_->completion_handler() == nullptr) {
    data_->set_completion_handler(data_->handler_factory()->CreateCompletionHandler());
  }
  if (data_->channel_factory() == nullptr) {
    data_->set_channel_factory(new network::DefaultChannelFactory());
  }
  int r = EventHelper::Connect(data_);
  // A failed first attempt gets a second chance through ReConnect; only if that also fails does
  // Run give up.
  if (r != 0) r = EventHelper::ReConnect(data_);
  if (r != 0) {
    LOG_DEBUG("tcpclient (%p) connect failed.", P(data_));
    // Nothing can revive the client once its first round of attempts is over.
    data_->SetStatus(network::CONNECT_STATUS_SHUTDOWN);
    return r;
  }
  LOG_NOTICE("tcpclient (%p) connect successfully.", P(data_));
  // INITED means the connection was dropped, so it is made again here; any other status short of
  // SHUTDOWN runs one pass of the event loop.
  for (;;) {
    const network::ConnectStatus s = data_->status();
    if (s == network::CONNECT_STATUS_SHUTDOWN) break;
    if (s == network::CONNECT_STATUS_INITED) {
      EventHelper::ReConnect(data_);
    } else {
      event_base_loop(data_->base(), EVLOOP_ONCE);
    }
  }
  network::Session *current = nullptr;
  {
    MutexLock lock(data_->session_mutex());
    current = data_->current_session();
  }
  // The pointer is taken under the lock, but DoError runs outside it and ends the last session
  // once the loop has stopped.
  if (current != nullptr) EventHelper::DoError(current);
  LOG_NOTICE("tcpclient (%p) exited from event loop.", P(data_));
  return 0;
}

int TcpClient::Send(const void *bytes, int count, network::SessionId *queued_on) {
  if (data_ == nullptr || data_->status() == network::CONNECT_STATUS_SHUTDOWN) {
    LOG_WARN("tcpclient (%p) has already stoped.", P(data_));
    return -1;
  }
  {
    MutexLock lock(data_->status_mutex());
    const int64_t deadline = MonotonicMs() + kSendConnectWaitMs;
    for (;;) {
      const network::ConnectStatus s = data_->status();
      if (s == network::CONNECT_STATUS_CONNECTED) break;
      const int64_t left = deadline - MonotonicMs();
      if (s == network::CONNECT_STATUS_SHUTDOWN || left <= 0) {
        LOG_ERROR("tcpclient (%p) waite for connect timeout", P(data_));
        return -1;
      }
      data_->connect_condition().TimedWaitMs(left);
    }
  }
  MutexLock lock(data_->session_mutex());
  network::Session *session = data_->current_session();
  LOG_NOTICE("tcpclient (%p) sessin(%p) send data %d bytes.", P(data_), P(session), count);
  // These checks come after the wait, so a call with no bytes still waits for a connection and
  // only then gets -3.
  if (count <= 0 || bytes == nullptr || session == nullptr) {
    LOG_ERROR("tcpclient (%p) send invalid data.", P(data_));
    return -3;
  }
  // The status is read again because it can change between the wait and taking the session lock.
  const bool connected = data_->status() == network::CONNECT_STATUS_CONNECTED;
  const int r = network::SendNowOrQueue(session, bytes, count, connected);
  if (r < 0) return -1;
  if (r == 0) {
    // The loop sends what was queued once an empty list for the session wakes it.
    auto *wake = new network::MessageList(session->id());
    if (data_->Post(wake) != 0) {
      delete wake;
      LOG_ERROR("tcpclient (%p) cannot wake its loop; the connection is dropped.", P(data_));
      // Queued bytes would otherwise wait for an unrelated event; the end of the connection
      // frees them and tells the request.
      shutdown(session->socket(), SHUT_RDWR);
      return -1;
    }
  }
  if (queued_on != nullptr) *queued_on = session->id();
  return 0;
}

void TcpClient::Stop() {
  if (data_ == nullptr) return;
  // A repeated Stop still sets the stop event, so a back-off wait that is still running ends at
  // once.
  if (data_->status() == network::CONNECT_STATUS_SHUTDOWN) {
    LOG_WARN("tcpclient (%p) has already stoped, do nothing", P(data_));
    data_->stop_event().Set();
    return;
  }
  EventHelper::DisconnectProc(data_);
  // Ends a back-off wait at once.
  data_->stop_event().Set();
}

void TcpClient::ResetOnTimeout() {
  if (data_ == nullptr) return;
  MutexLock lock(data_->session_mutex());
  network::Session *session = data_->current_session();
  if (session == nullptr) return;
  if (!data_->SetStatus(network::CONNECT_STATUS_RECONNECTED)) return;
  const network::SessionId id = session->id();
  auto *list = new network::MessageList(id);
  if (data_->Post(list) != 0) delete list;
  LOG_NOTICE("Because time out reInit socket. session(%d.%d) will disconnected.",
             network::SessionSocket(id), network::SessionGeneration(id));
}

void TcpClient::Destroy() {
  if (data_ == nullptr) return;
  Stop();
  delete data_;
  data_ = nullptr;
}
