// One connected socket on an event base. Created by the connect callback, deleted by the
// error path; owned and touched by the loop thread, with one exception: the send queue, the
// written offset and writes to the socket are guarded by the write mutex, because a request
// thread may write a frame straight to the socket when nothing is queued before it (see
// SendNowOrQueue).
#pragma once

#include <event2/event_struct.h>

#include <cstddef>
#include <mutex>
#include <vector>

#include "buffer.h"
#include "channel.h"
#include "event_handler.h"
#include "message.h"

namespace network {

class ConnectEventData;

class Session {
 public:
  Session(SessionId id, int socket);
  // Cancels both events and deletes the handler, channel, buffers, context and every
  // message still queued. The socket is closed by whoever ends the session.
  virtual ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  SessionId id() const { return id_; }
  int socket() const { return socket_; }

  Channel *channel() const { return channel_; }
  void set_channel(Channel *channel) { channel_ = channel; }
  EventHandler *handler() const { return handler_; }
  void set_handler(EventHandler *handler) { handler_ = handler; }
  ConnectEventData *owner() const { return owner_; }
  void set_owner(ConnectEventData *owner) { owner_ = owner; }

  struct event *read_event() {
    return &read_event_;
  }
  struct event *write_event() {
    return &write_event_;
  }
  // The events have been given a socket and callback (event_assign).
  bool events_assigned() const { return events_assigned_; }
  void set_events_assigned() { events_assigned_ = true; }
  bool read_armed() const { return read_armed_; }
  void set_read_armed(bool armed) { read_armed_ = armed; }
  bool write_armed() const { return write_armed_; }
  void set_write_armed(bool armed) { write_armed_ = armed; }
  // Removes both events from the base.
  void CancelEvents();

  Buffer *input() { return &input_; }
  HandlerContext *context() { return &context_; }
  // Held around every use of the send queue and the written offset, and around writes.
  std::mutex &write_mutex() { return write_mutex_; }
  size_t written_offset() const { return written_offset_; }
  void set_written_offset(size_t offset) { written_offset_ = offset; }
  std::vector<Message *> &send_queue() { return send_queue_; }

  bool closing() const { return closing_; }
  void set_closing(bool closing) { closing_ = closing; }
  void ClearFlags() { closing_ = running_ = false; }

 private:
  SessionId id_;
  int socket_;
  Channel *channel_ = nullptr;
  EventHandler *handler_ = nullptr;
  ConnectEventData *owner_ = nullptr;
  struct event read_event_ {};
  struct event write_event_ {};
  bool events_assigned_ = false;
  Buffer input_;
  HandlerContext context_;
  std::mutex write_mutex_;
  size_t written_offset_ = 0;
  std::vector<Message *> send_queue_;
  bool closing_ = false;
  bool running_ = false;
  bool write_armed_ = false;
  bool read_armed_ = false;
};

}  // namespace network
