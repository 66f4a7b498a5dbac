// What a connection's owner plugs into the transport: the handler of a session's events,
// the factory that makes handlers, and the completion handler of sent or dropped messages.
// Every call here runs on the loop thread.
#pragma once

#include <cstdint>

#include "message.h"
#include "message_decoder.h"

namespace network {

// One per session; passed to every handler call.
struct HandlerContext {
  HandlerContext() : decoder(new DefaultMessageDecoder()) {}
  ~HandlerContext() { delete decoder; }
  HandlerContext(const HandlerContext &) = delete;
  HandlerContext &operator=(const HandlerContext &) = delete;

  // Replaces the decoder; the previous one is deleted.
  void SetDecoder(MessageDecoder *d) {
    delete decoder;
    decoder = d;
  }

  int worker_slot = -1;  // kept for the worker mode
  SessionId session_id = kInvalidSessionId;
  char local_address[32] = {};
  uint16_t local_port = 0;
  char peer_host[32] = {};
  uint16_t peer_port = 0;
  MessageDecoder *decoder;  // owned
};

class EventHandler {
 public:
  virtual ~EventHandler() = default;
  // The session is up. Replies may be queued in `replies`. 0 on success.
  virtual int OnConnect(HandlerContext *context, MessageList *replies) = 0;
  // The context's decoder holds one frame. 0 on success.
  virtual int OnMessage(HandlerContext *context, MessageList *replies) = 0;
  virtual void OnError(MessageList *replies) = 0;
  virtual void OnTimeout() = 0;
  // The session is closing; its socket is closed right after.
  virtual void OnClose() = 0;
};

// Receives every message that was sent or dropped.
class CompletionHandler {
 public:
  virtual ~CompletionHandler() = default;
  virtual void OnComplete(Message *message) = 0;
};

class DefaultCompletionHandler : public CompletionHandler {
 public:
  void OnComplete(Message *message) override { delete message; }
};

class HandlerFactory {
 public:
  virtual ~HandlerFactory() = default;
  virtual EventHandler *CreateHandler() = 0;
  virtual CompletionHandler *CreateCompletionHandler() { return new DefaultCompletionHandler(); }
};

}  // namespace network
