#include "event_callback.h"

#include <event2/event.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "connect_event_data.h"
#include "event_helper.h"
#include "logger.h"
#include "session.h"
#include "socket_helper.h"

namespace network {
namespace {

// The session of a read or write event, or null when the event ended it instead: a session
// whose request timed out is closed on its next event.
Session *LiveSession(void *arg) {
  auto *session = static_cast<Session *>(arg);
  session->owner()->AssertInLoopThread();
  if (session->owner()->status() == CONNECT_STATUS_RECONNECTED) {
    EventHelper::DoError(session);
    return nullptr;
  }
  return session;
}

}  // namespace

void EventCallback::OnConnectCallback(int fd, short /*what*/, void *arg) {
  DEBUG_TRACE_SCOPE("network::EventCallback::OnConnectCallback");
  auto *data = static_cast<ConnectEventData *>(arg);
  data->AssertInLoopThread();
  SetNonBlocking(fd);
  uint16_t generation = 0;
  data->sessions()->Find(fd, &generation);
  const SessionId id = MakeSessionId(fd, generation);
  auto *session = new Session(id, fd);
  HandlerContext *ctx = session->context();
  ctx->session_id = id;
  snprintf(ctx->local_address, sizeof ctx->local_address, "%s", data->local_address());
  ctx->local_port = data->local_port();
  snprintf(ctx->peer_host, sizeof ctx->peer_host, "%s", data->peer_host());
  ctx->peer_port = data->peer_port();
  {
    MutexLock lock(data->session_mutex());
    data->set_current_session(session);
  }
  LOG_NOTICE("session %p (%d.%d) is created, fd is %d.", static_cast<void *>(session), fd,
             generation, fd);
  LOG_DEBUG("tcpclient (%p) connect_event_data status: %s", static_cast<void *>(data),
            ConnectEventData::StatusDesc(data->status()));
  data->sessions()->Put(fd, session);
  session->set_handler(data->handler_factory()->CreateHandler());
  session->set_channel(data->channel_factory()->CreateChannel());
  session->set_owner(data);
  event_assign(session->read_event(), data->base(), fd, EV_READ, &OnReadCallback, session);
  event_assign(session->write_event(), data->base(), fd, EV_WRITE, &OnWriteCallback, session);
  session->set_events_assigned();
  EventHelper::StartProc(session);
}

bool EventCallback::DecodeAll(Session *session) {
  for (;;) {
    const int r = session->context()->decoder->Decode(session->input());
    if (r == 1) return true;
    if (r < 0) {
      LOG_ERROR("session(%d.%d) frame decode error, will error process.",
                SessionSocket(session->id()), SessionGeneration(session->id()));
      EventHelper::DoError(session);
      return false;
    }
    EventHelper::WorkProc(session);
  }
}

void EventCallback::OnReadCallback(int /*fd*/, short /*what*/, void *arg) {
  DEBUG_TRACE_SCOPE("network::EventCallback::OnReadCallback");
  Session *session = LiveSession(arg);
  if (session == nullptr) return;
  const int sock = SessionSocket(session->id());
  const int gen = SessionGeneration(session->id());
  // The read event stays armed for the life of the session: it fires while the socket has
  // bytes, so a read that took less than it could has emptied the socket and the next
  // bytes bring the next call. Only a read that filled its space reads on at once.
  int n = 0;
  do {
    n = session->channel()->Read(session);
    // Every whole frame is handed on at once, and a length above the limit drops the
    // connection before more of it is read.
    if (n > 0 && !DecodeAll(session)) return;
  } while (n >= Channel::kReadSpace);
  if (n > 0) return;
  if (n == 0) {
    LOG_NOTICE("session %p (%d.%d) read 0, os_socket_errno %d, %s", static_cast<void *>(session),
               sock, gen, 0, "");
    LOG_ERROR("session(%d.%d) read error, peer is closed", sock, gen);
    EventHelper::DoError(session);
    return;
  }
  const int e = -n;
  if (e == EINTR || e == EAGAIN || e == EWOULDBLOCK) return;
  LOG_ERROR("read data failure, os_socket_errno %d, %s", e, SocketErrorText(e));
  LOG_ERROR("session(%d.%d) read error %d, will error process.", sock, gen, e);
  EventHelper::DoError(session);
}

void EventCallback::OnWriteCallback(int fd, short /*what*/, void *arg) {
  DEBUG_TRACE_SCOPE("network::EventCallback::OnWriteCallback");
  Session *session = LiveSession(arg);
  if (session == nullptr) return;
  const int sock = SessionSocket(session->id());
  const int gen = SessionGeneration(session->id());
  session->set_write_armed(false);
  int n = 0;
  bool more = false;
  {
    std::lock_guard<std::mutex> write_lock(session->write_mutex());
    if (!session->send_queue().empty()) {
      n = session->channel()->WriteQueued(session);
      LOG_DEBUG("session %p (%d.%d) put %d bytes to send.", static_cast<void *>(session), sock, gen,
                n);
      more = !session->send_queue().empty();
    }
  }
  if (n < 0) {
    const int e = -n;
    LOG_DEBUG("write data failure, os_socket_errno %d, %s", e, SocketErrorText(e));
    LOG_ERROR("session(%d.%d) write error %d", sock, gen, e);
    EventHelper::DoError(session);
    return;
  }
  // Would block (0) or partly sent: try again on the next write event.
  if (more) ArmSessionEvents(session, kArmWrite, fd);
  DecodeAll(session);
}

}  // namespace network
