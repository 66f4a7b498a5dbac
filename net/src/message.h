// Outgoing frames and the lists in which they travel from any thread to the loop thread.
#pragma once

#include <cstdint>
#include <deque>

#include "buffer.h"

namespace network {

// Low 16 bits: the socket; high 16 bits: the generation of the socket's slot in the
// session table. Log lines print it as "(socket.generation)".
using SessionId = uint32_t;

constexpr int kMaxSessionSocket = 65535;
constexpr SessionId MakeSessionId(int socket, uint16_t generation) {
  return (static_cast<uint32_t>(generation) << 16) | (static_cast<uint32_t>(socket) & 0xFFFFu);
}
constexpr int SessionSocket(SessionId id) {
  return static_cast<int>(id & 0xFFFFu);
}
constexpr int SessionGeneration(SessionId id) {
  return static_cast<int>(id >> 16);
}
// Socket 0 with generation 0xFFFF.
constexpr SessionId kInvalidSessionId = MakeSessionId(0, 0xFFFF);

// One outgoing frame. Built on any thread, then owned by the loop thread once posted.
class Message {
 public:
  explicit Message(SessionId id) : id_(id) {}
  virtual ~Message() { delete payload_; }
  Message(const Message &) = delete;
  Message &operator=(const Message &) = delete;

  // The payload, created on first use.
  Buffer *payload() {
    if (payload_ == nullptr) payload_ = new Buffer();
    return payload_;
  }
  size_t Length() const { return payload_ == nullptr ? 0 : payload_->Length(); }
  SessionId id() const { return id_; }
  bool sent() const { return sent_; }
  void set_sent(bool sent) { sent_ = sent; }

 private:
  Buffer *payload_ = nullptr;
  SessionId id_;
  bool sent_ = false;
};

// The unit handed to the loop: messages for one session. An empty list is a plain
// wake-up for its session. Owned by one thread at a time.
class MessageList {
 public:
  explicit MessageList(SessionId id) : id_(id) {}
  ~MessageList() { Clear(); }
  MessageList(const MessageList &) = delete;
  MessageList &operator=(const MessageList &) = delete;

  SessionId id() const { return id_; }
  // The first message, taken out; null when empty.
  Message *Pop();
  // The current message, or a new message for the list's id appended and made current.
  Message *CurrentOrNew();
  void Push(Message *message) { messages_.push_back(message); }
  // Deletes every message.
  void Clear();
  size_t size() const { return messages_.size(); }
  bool empty() const { return messages_.empty(); }

 private:
  SessionId id_;
  Message *current_ = nullptr;
  std::deque<Message *> messages_;
};

}  // namespace network
