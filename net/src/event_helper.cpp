/*
 * Drives a client connection's life on the loop thread. Connect makes one TCP attempt and adds a
 * write event whose callback builds the session, and ReConnect repeats attempts with a growing
 * back-off. StartProc tells the handler the session is up and dispatches its first replies, and
 * WorkProc hands each decoded frame to the handler and dispatches what it queued. DoError and
 * DoTimeout both end a session through EndSession, which hands back unsent messages, removes the
 * session from the table and leaves ErrorProc to notify the handler, close the socket and delete
 * it. DisconnectProc runs on a request thread: it sets SHUTDOWN and posts a list to wake the loop.
 */
#include "event_helper.h"

#include <event2/event.h>

#include <cstring>
#include <mutex>

#include "connect_event_data.h"
#include "event_callback.h"
#include "logger.h"
#include "os_socket.h"
#include "session.h"
#include "socket_helper.h"

namespace network {
namespace {

// Drops const so a pointer can be passed to the %p log calls.
void *P(const void *p) {
  return const_cast<void *>(p);
}

// The order matters. Events are cancelled before the queue is drained, so no write callback sends
// a message already handed to the completion handler. The table entry is removed before ErrorProc
// deletes the session, so later lists naming this socket and generation are dropped by
// DispatchMessageList instead of reaching freed memory.
void EndSession(Session *session) {
  if (session == nullptr) {
    LOG_WARN("session is NULL, return direct.");
    return;
  }
  session->owner()->AssertInLoopThread();
  session->CancelEvents();
  {
    std::lock_guard<std::mutex> write_lock(session->write_mutex());
    auto &queue = session->send_queue();
    CompletionHandler *done = session->owner()->completion_handler();
    // Messages go back newest first; from here the completion handler owns each one (the default
    // handler deletes it).
    while (!queue.empty()) {
      Message *m = queue.back();
      queue.pop_back();
      done->OnComplete(m);
    }
  }
  uint16_t generation = 0;
  session->owner()->sessions()->Remove(session->socket(), &generation);
  EventHelper::ErrorProc(session);
}

}  // namespace

int EventHelper::Connect(ConnectEventData *data) {
  DEBUG_TRACE_SCOPE("network::EventHelper::Connect");
  data->AssertInLoopThread();
  int fd = -1;
  auto stopped = [data] { return data->status() == CONNECT_STATUS_SHUTDOWN; };
  int r = ConnectTcp(data->peer_host(), data->peer_port(), &fd, 1, stopped);
  // The lambda lets ConnectTcp see a stop during its single attempt. A socket number the session
  // table cannot hold is closed, since the session could never be stored under it.
  if (r == 0 && !SessionTable::ValidSocket(fd)) {
    LOG_ERROR("socket %d does not fit the session table", fd);
    os_socket_close(fd);
    r = -1;
  }
  // A socket that connects after a stop is not used.
  if (r == 0 && !data->SetStatus(CONNECT_STATUS_CONNECTING)) {
    os_socket_close(fd);
    r = -1;
  }
  if (r == 0) {
    sockaddr_in local{};
    // The local address is needed for the log line below and is copied into the session's context
    // by OnConnectCallback. If it cannot be read, the socket is closed and the status goes back to
    // INITED.
    if (GetLocalAddress(fd, &local) == 0) {
      uint8_t bytes[4];
      memcpy(bytes, &local.sin_addr.s_addr, 4);
      FormatIpAddress(bytes, data->local_address(), 32);
      data->set_local_port(ntohs(local.sin_port));
    } else {
      os_socket_close(fd);
      data->SetStatus(CONNECT_STATUS_INITED);
      r = -1;
    }
  }
  LOG_NOTICE("tcpclient (%p) connect %s:%d ==> %s:%d", P(data), data->local_address(),
             data->local_port(), data->peer_host(), data->peer_port());
  if (r == 0) {
    // The connect event is reused across attempts, so an earlier assignment is deleted first;
    // libevent does not allow assigning an event that is still added. Writability on the new
    // socket then runs OnConnectCallback.
    if (data->connect_event_assigned()) event_del(data->connect_event());
    event_assign(data->connect_event(), data->base(), fd, EV_WRITE,
                 &EventCallback::OnConnectCallback, data);
    data->set_connect_event_assigned();
    event_add(data->connect_event(), nullptr);
  }
  return r;
}

int EventHelper::ReConnect(ConnectEventData *data) {
  DEBUG_TRACE_SCOPE("network::EventHelper::ReConnect");
  data->AssertInLoopThread();
  const int retries = data->retry_count();
  LOG_DEBUG("tcpclient (%p) reconnect count is %d", P(data), retries);
  int r = -1;
  int i = 1;
  bool ended = false;
  // Example with retry_count 3: attempts run at i = 1, 2 and 3, and each failure waits the current
  // interval and then grows it. If the third attempt fails with no stop, ended stays false and the
  // status becomes SHUTDOWN. With retry_count 0 no attempt is made, and -1 is returned with status
  // SHUTDOWN.
  for (; i <= retries; ++i) {
    r = Connect(data);
    if (r == 0) {
      LOG_NOTICE("tcpclient (%p) reconnect successfully after trying %d times.", P(data), i);
      data->set_reconnect_interval(kFirstTryInterval);
      ended = true;
      break;
    }
    if (data->status() == CONNECT_STATUS_SHUTDOWN) {
      LOG_NOTICE("tcpclient (%p) statsu is set to shutdown after trying %d times.", P(data), i);
      ended = true;
      break;
    }
    // A true result means a stop arrived during the wait, so the interval is reset for the next
    // run.
    if (data->WaitBackoff(data->reconnect_interval())) {
      LOG_DEBUG("tcpclient (%p) receive stop call after %d times.", P(data), i);
      data->set_reconnect_interval(kFirstTryInterval);
      ended = true;
      break;
    }
    const int next = NextTryInterval(data->reconnect_interval());
    if (next == MAX_TRY_INTERVAL) {
      LOG_DEBUG("tcpclient (%p) reconnect next sleep is MAX_TRY_INTERVAL %d ms", P(data),
                MAX_TRY_INTERVAL);
    }
    data->set_reconnect_interval(next);
  }
  if (!ended) {
    LOG_WARN("tcpclient (%p) exit after reconnect %d times.", P(data), retries);
    LOG_DEBUG("connect_event_data status: %s", ConnectEventData::StatusDesc(data->status()));
    data->SetStatus(CONNECT_STATUS_SHUTDOWN);
    data->set_reconnect_interval(kFirstTryInterval);
  }
  return r;
}

void EventHelper::StartProc(Session *session) {
  DEBUG_TRACE_SCOPE("network::EventHelper::StartProc");
  ConnectEventData *data = session->owner();
  data->AssertInLoopThread();
  // The channel is bound to the socket before OnConnect, so any reply can be written at once.
  session->channel()->SetFd(session->socket());
  auto *list = new MessageList(session->id());
  // When OnConnect fails, whatever it queued is discarded, and an empty list is dispatched
  // instead; that still arms the session's read event.
  if (session->handler()->OnConnect(session->context(), list) != 0) {
    delete list;
    list = new MessageList(session->id());
  }
  session->ClearFlags();
  DispatchMessageList(list, data);
  // A stop or a time-out reset that came in meanwhile wins over the new connection.
  MutexLock lock(data->status_mutex());
  if (data->status() == CONNECT_STATUS_CONNECTING) data->SetStatus(CONNECT_STATUS_CONNECTED);
}

void EventHelper::DisconnectProc(ConnectEventData *data) {
  DEBUG_TRACE_SCOPE("network::EventHelper::DisconnectProc");
  if (data == nullptr) {
    LOG_WARN("Function failure for arg = NULL.");
    return;
  }
  // SHUTDOWN first: a session made after this point sees it before the loop blocks again,
  // and one made before it is woken by the list posted below.
  data->SetStatus(CONNECT_STATUS_SHUTDOWN);
  // The id is read under session_mutex because ErrorProc clears current_session under the same
  // mutex on the loop thread.
  SessionId id = kInvalidSessionId;
  bool had_session = false;
  {
    MutexLock lock(data->session_mutex());
    if (Session *s = data->current_session()) {
      id = s->id();
      had_session = true;
    }
  }
  if (had_session) {
    auto *list = new MessageList(id);
    // An empty list for the session makes the loop run DispatchMessageList for it. If Post refuses
    // the list, it still belongs to us and is deleted here.
    if (data->Post(list) != 0) delete list;
    LOG_NOTICE("Set Event shutdown and notify new writemessag. session(%d.%d) will disconnected.",
               SessionSocket(id), SessionGeneration(id));
  }
}

void EventHelper::DoError(Session *session) {
  DEBUG_TRACE_SCOPE("network::EventHelper::DoError");
  EndSession(session);
}

// A time-out ends the session along the same path as an error.
void EventHelper::DoTimeout(Session *session) {
  DEBUG_TRACE_SCOPE("network::EventHelper::DoTimeout");
  EndSession(session);
}

void EventHelper::ErrorProc(Session *session) {
  DEBUG_TRACE_SCOPE("network::EventHelper::ErrorProc");
  if (session == nullptr) {
    LOG_WARN("session is NULL, return direct.");
    return;
  }
  ConnectEventData *data = session->owner();
  data->AssertInLoopThread();
  const int sock = SessionSocket(session->id());
  const int gen = SessionGeneration(session->id());
  // The connection is marked gone before its handler hears of it, so a request woken by
  // the handler cannot queue its next frame on this dying session.
  session->CancelEvents();
  {
    MutexLock lock(data->session_mutex());
    if (data->current_session() == session) data->set_current_session(nullptr);
  }
  // Reconnect only when no stop is in force and the switch to INITED is accepted. The
  // short-circuit keeps a SHUTDOWN status from being overwritten.
  const bool reconnect =
      data->status() != CONNECT_STATUS_SHUTDOWN && data->SetStatus(CONNECT_STATUS_INITED);
  {
    // Replies that OnError queues are never dispatched; the list lives only for this call.
    MessageList list(session->id());
    session->handler()->OnError(&list);
  }
  LOG_INFO("session %p (%d.%d) error, will close.", P(session), sock, gen);
  session->handler()->OnClose();
  // The socket is closed after OnClose, as the handler contract says. The session is deleted last,
  // and only sock and gen, copied earlier, are used after that.
  os_socket_close(session->socket());
  delete session;
  LOG_DEBUG("connect_event_data status: %s", ConnectEventData::StatusDesc(data->status()));
  if (reconnect) {
    LOG_NOTICE("tcpclient (%p) session(%d.%d) now reconnect.", P(data), sock, gen);
  } else {
    LOG_NOTICE("tcpclient (%p) session(%d.%d) now shutdown.", P(data), sock, gen);
  }
}

void EventHelper::WorkProc(Session *session) {
  DEBUG_TRACE_SCOPE("network::EventHelper::WorkProc");
  session->owner()->AssertInLoopThread();
  auto *list = new MessageList(session->id());
  if (session->handler()->OnMessage(session->context(), list) != 0) {
    LOG_WARN("On Message failure.");
    // A failed OnMessage that queued nothing still gets a reply frame: a 4-byte network-order
    // length of 1 followed by the single byte '0'.
    if (list->empty()) {
      const uint32_t one = htonl(1);
      LOG_DEBUG("OnMessage failuer len:%d net_len:%d", 1, static_cast<int>(one));
      Buffer *b = list->CurrentOrNew()->payload();
      b->Append(&one, 4);
      b->Append("0", 1);
    }
  }
  if (list->empty()) {
    // Nothing to send (the usual case: the handler queues no reply). The read event is
    // armed for good, and a frame the request thread queued comes with a wake-up list of
    // its own: the send queue and its mutex, which the request thread is about to take for
    // its next frame, are left alone.
    ArmSessionEvents(session, kArmRead, -1);
    delete list;
    return;
  }
  DispatchMessageList(list, session->owner());
}

}  // namespace network
