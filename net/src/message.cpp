/*
 * Keeps a session's outgoing messages in order and tracks the one still being filled.
 */
#include "message.h"

namespace network {

Message *MessageList::Pop() {
  if (messages_.empty()) return nullptr;
  Message *m = messages_.front();
  messages_.pop_front();
  // Forgetting a popped current message makes the next CurrentOrNew start a fresh message.
  if (m == current_) current_ = nullptr;
  return m;
}

Message *MessageList::CurrentOrNew() {
  if (current_ == nullptr) {
    current_ = new Message(id_);
    messages_.push_back(current_);
  }
  return current_;
}

void MessageList::Clear() {
  for (Message *m : messages_) delete m;
  messages_.clear();
  current_ = nullptr;
}

}  // namespace network
