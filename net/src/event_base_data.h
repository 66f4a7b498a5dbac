// An event base with its session table and notify queue, and the loop-side steps that
// hand posted message lists to sessions.
#pragma once

#include <atomic>
#include <thread>

#include "message.h"
#include "notify_queue.h"
#include "session_manager.h"

struct event_base;

namespace network {

class Session;

// Event flags of ArmSessionEvents.
constexpr int kArmRead = 2;
constexpr int kArmWrite = 4;

class EventBaseData {
 public:
  // Any thread; the object then belongs to the thread that runs its loop (the making thread
  // until MoveToCurrentThread says otherwise).
  EventBaseData();
  // After the loop has ended: deletes every session left, the notify queue (and the lists
  // still in it) and the event base.
  virtual ~EventBaseData();
  EventBaseData(const EventBaseData &) = delete;
  EventBaseData &operator=(const EventBaseData &) = delete;

  bool ok() const { return base_ != nullptr && notify_ != nullptr; }
  event_base *base() const { return base_; }
  SessionTable *sessions() { return &sessions_; }
  // Any thread: the only way into the loop from outside.
  NotifyQueue *notify() const { return notify_; }
  // Any thread. Hands `list` to the loop; 0, or -1 when refused (the list is then still
  // the caller's).
  int Post(MessageList *list);

  // The thread about to run the loop takes the object over.
  void MoveToCurrentThread() { loop_thread_.store(std::this_thread::get_id()); }
  bool IsInLoopThread() const { return loop_thread_.load() == std::this_thread::get_id(); }
  // Every step of the loop calls this: a step run on another thread races the loop over
  // the sessions and their events. Such a call is logged, and ends the process in builds
  // with assertions enabled.
  void AssertInLoopThread() const {
    if (!IsInLoopThread()) AbortNotInLoopThread();
  }

  bool worker_mode() const { return worker_mode_; }
  void set_worker_mode(bool on) { worker_mode_ = on; }

 private:
  void AbortNotInLoopThread() const;

  event_base *base_;
  std::atomic<std::thread::id> loop_thread_{std::this_thread::get_id()};
  SessionTable sessions_;
  NotifyQueue *notify_ = nullptr;
  // Sessions would hand their steps to task queues in worker mode; this system runs every
  // step inline on the loop thread and keeps only the flag.
  bool worker_mode_ = true;
};

// Loop thread. Queues the list's messages on their sessions and arms their events; lists
// and messages naming a session that no longer exists are logged and deleted. Deletes the
// list.
void DispatchMessageList(MessageList *list, EventBaseData *data);
// Loop thread. Sends what the session has queued, as far as the socket takes it now, and
// arms the write event for the rest.
void StartWriting(Session *session);
// Request thread, holding the owner's session mutex while `session` is its current session
// (which keeps it and its socket alive). Frames of the request thread go into the session's
// send queue here rather than through the notify queue, so they keep their order with one
// another. With `write_now` (the session is CONNECTED, so the loop has set up its channel)
// and nothing queued before them, the bytes are written straight to the socket, which
// spares the hand-off to the loop thread. 1 when all went out; 0 when the rest (or all)
// was queued and the loop must be woken (post an empty list for the session) to send it;
// -1 when the bytes cannot be queued (out of memory; a connection that took part of them
// is shut down).
int SendNowOrQueue(Session *session, const void *bytes, int count, bool write_now);
// Loop thread. Adds the session's read (kArmRead) and/or write (kArmWrite) event unless it
// is armed already. `socket` -1 keeps the socket the event has. The write event is single-shot;
// the read event, once added, stays armed until the session's events are cancelled.
void ArmSessionEvents(Session *session, int flags, int socket);

}  // namespace network
