/*
 * Frees what a session owns; its events are removed before anything they reach is freed.
 */
#include "session.h"

#include <event2/event.h>

namespace network {

Session::Session(SessionId id, int socket) : id_(id), socket_(socket) {}

Session::~Session() {
  CancelEvents();
  for (Message *m : send_queue_) delete m;
  delete handler_;
  delete channel_;
}

void Session::CancelEvents() {
  // Events never given to event_assign are not passed to event_del.
  if (!events_assigned_) return;
  event_del(&read_event_);
  event_del(&write_event_);
  read_armed_ = write_armed_ = false;
}

}  // namespace network
