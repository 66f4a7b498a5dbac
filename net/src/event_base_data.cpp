#include "event_base_data.h"

#include <event2/event.h>

#include <sys/socket.h>
#include <sys/uio.h>

#include <cassert>
#include <mutex>
#include <vector>

#include "connect_event_data.h"
#include "event_callback.h"
#include "logger.h"
#include "session.h"

namespace network {
namespace {

void DispatchItem(void *item, void *arg) {
  DispatchMessageList(static_cast<MessageList *>(item), static_cast<EventBaseData *>(arg));
}

void DropItem(void *item) {
  delete static_cast<MessageList *>(item);
}

}  // namespace

EventBaseData::EventBaseData() : base_(event_base_new()) {
  if (base_ != nullptr) notify_ = NotifyQueue::Create(base_, 0, &DispatchItem, this);
  if (!ok()) LOG_ERROR("event base data creation failed");
}

EventBaseData::~EventBaseData() {
  sessions_.Clear();
  NotifyQueue::Destroy(notify_, &DropItem);
  if (base_ != nullptr) event_base_free(base_);
}

void EventBaseData::AbortNotInLoopThread() const {
  LOG_ERROR("event base data (%p) used off its loop thread", static_cast<const void *>(this));
  assert(false && "a step of the event loop ran off the loop thread");
}

int EventBaseData::Post(MessageList *list) {
  if (notify_ == nullptr) return -1;
  return notify_->Post(list);
}

void DispatchMessageList(MessageList *list, EventBaseData *data) {
  data->AssertInLoopThread();
  const SessionId lid = list->id();
  const int lsock = SessionSocket(lid);
  const int lgen = SessionGeneration(lid);
  if (lid == kInvalidSessionId) {
    LOG_WARN("session(%d.%d) is invalid.", lsock, lgen);
    delete list;
    return;
  }
  uint16_t gen = 0;
  Session *session = data->sessions()->Find(lsock, &gen);
  if (session == nullptr || gen != lgen) {
    LOG_WARN("session(%d.%d) is invalid, session(%p) ", lsock, lgen, static_cast<void *>(session));
    delete list;
    return;
  }
  if (session->owner() != nullptr && session->owner()->status() == CONNECT_STATUS_RECONNECTED) {
    ArmSessionEvents(session, kArmWrite, -1);
  }
  ArmSessionEvents(session, kArmRead, -1);
  // The list's own session comes first: what its request thread queued (SendNowOrQueue)
  // is sent from here.
  std::vector<Session *> queued{session};
  while (Message *m = list->Pop()) {
    const int msock = SessionSocket(m->id());
    const int mgen = SessionGeneration(m->id());
    if (m->Length() == 0) {
      LOG_NOTICE("session(%d.%d) message length is 0", msock, mgen);
      delete m;
      continue;
    }
    uint16_t g = 0;
    Session *target = data->sessions()->Find(msock, &g);
    if (target != nullptr && g == mgen) {
      if (m->id() == lid || !target->closing()) {
        {
          std::lock_guard<std::mutex> write_lock(target->write_mutex());
          target->send_queue().push_back(m);
        }
        if (target != session) queued.push_back(target);
      } else {
        LOG_NOTICE("invalid session(%d.%d) state(closed) found", msock, mgen);
        delete m;
      }
    } else {
      LOG_NOTICE("session(%d.%d) is invalid, session(%p) ", msock, mgen,
                 static_cast<void *>(target));
      delete m;
    }
  }
  delete list;
  for (Session *target : queued) StartWriting(target);
}

void StartWriting(Session *session) {
  session->owner()->AssertInLoopThread();
  if (session->write_armed()) return;
  {
    std::lock_guard<std::mutex> write_lock(session->write_mutex());
    if (session->send_queue().empty()) return;
    // The socket is nearly always writable: sending at once saves a turn of the loop. What
    // does not go out now (would block, partial, or an error the write callback will report)
    // waits for the write event. A session being reset is left to its write event as well.
    if (session->owner() == nullptr || session->owner()->status() != CONNECT_STATUS_RECONNECTED) {
      if (session->channel()->WriteQueued(session) > 0 && session->send_queue().empty()) return;
    }
  }
  ArmSessionEvents(session, kArmWrite, -1);
}

int SendNowOrQueue(Session *session, const void *bytes, int count, bool write_now) {
  std::lock_guard<std::mutex> write_lock(session->write_mutex());
  int n = 0;
  // Frames queued earlier go first, from the loop.
  if (write_now && session->send_queue().empty()) {
    iovec iov{const_cast<void *>(bytes), static_cast<size_t>(count)};
    n = session->channel()->WriteV(&iov, 1);
    if (n == count) return 1;
    // Would block or failed: the whole frame waits for the loop, whose write reports an
    // error as any failed write does.
    if (n < 0) n = 0;
  }
  auto *m = new Message(session->id());
  if (m->payload()->Append(static_cast<const uint8_t *>(bytes) + n, count - n) != 0) {
    delete m;
    // Part of the frame is on the wire and the rest cannot follow: the peer would read
    // the next frame's bytes as this one's, so the connection is ended instead.
    if (n > 0) shutdown(session->socket(), SHUT_RDWR);
    return -1;
  }
  session->send_queue().push_back(m);
  return 0;
}

void ArmSessionEvents(Session *session, int flags, int socket) {
  session->owner()->AssertInLoopThread();
  const int fd = socket >= 0 ? socket : session->socket();
  event_base *base = session->owner()->base();
  if ((flags & kArmWrite) != 0 && !session->write_armed()) {
    session->set_write_armed(true);
    event_assign(session->write_event(), base, fd, EV_WRITE, &EventCallback::OnWriteCallback,
                 session);
    event_add(session->write_event(), nullptr);
  }
  if ((flags & kArmRead) != 0 && !session->read_armed()) {
    // Persistent: once added, the read event stays until the session ends, so a reply costs
    // no re-arming (and no read that only finds the socket empty).
    session->set_read_armed(true);
    event_assign(session->read_event(), base, fd, EV_READ | EV_PERSIST,
                 &EventCallback::OnReadCallback, session);
    event_add(session->read_event(), nullptr);
  }
  session->set_events_assigned();
}

}  // namespace network
