/*
 * Maps socket numbers to sessions through up to 64 lazily allocated pages of 1024 slots, so
 * sockets 0 to 65535 fit; socket 2050 lands in page 2, slot 2. Put stores a session and reports
 * the slot's generation, and Find reads both. Remove empties the slot and advances the generation
 * so that ids built from the old value stop matching. Clear deletes every remaining session,
 * closes its socket and frees the pages.
 */
#include "session_manager.h"

#include <unistd.h>

#include <cstdlib>

#include "logger.h"
#include "session.h"

namespace network {

int SessionTable::Put(int socket, Session *session) {
  if (!ValidSocket(socket)) return -1;
  Slot *&page = pages_[socket / kSlotsPerPage];
  if (page == nullptr) {
    // calloc zeroes the page, so every new slot starts with no session and generation 0.
    page = static_cast<Slot *>(calloc(kSlotsPerPage, sizeof(Slot)));
    if (page == nullptr) return -1;
  }
  Slot &slot = page[socket % kSlotsPerPage];
  slot.session = session;
  ++count_;
  LOG_DEBUG("after put, current session count: %d", count_);
  return slot.generation;
}

Session *SessionTable::Find(int socket, uint16_t *generation) const {
  *generation = 0;
  if (!ValidSocket(socket)) return nullptr;
  const Slot *page = pages_[socket / kSlotsPerPage];
  if (page == nullptr) return nullptr;
  const Slot &slot = page[socket % kSlotsPerPage];
  *generation = slot.generation;
  return slot.session;
}

Session *SessionTable::Remove(int socket, uint16_t *generation) {
  *generation = 0;
  if (!ValidSocket(socket)) return nullptr;
  Slot *page = pages_[socket / kSlotsPerPage];
  if (page == nullptr) return nullptr;
  Slot &slot = page[socket % kSlotsPerPage];
  Session *session = slot.session;
  *generation = slot.generation;
  if (session == nullptr) return nullptr;
  slot.session = nullptr;
  ++slot.generation;
  // Socket 0 with generation 0xFFFF is the invalid id; never hand it to a real session.
  if (socket == 0 && slot.generation == 0xFFFF) slot.generation = 0;
  --count_;
  LOG_DEBUG("after remove, current session count: %d", count_);
  return session;
}

void SessionTable::Clear() {
  for (Slot *&page : pages_) {
    if (page == nullptr) continue;
    for (int i = 0; i < kSlotsPerPage; ++i) {
      if (Session *s = page[i].session) {
        // The socket number is read before delete, since the session cannot be asked once it is
        // gone.
        int fd = s->socket();
        delete s;
        if (fd >= 0) close(fd);
        --count_;
      }
    }
    free(page);
    page = nullptr;
  }
  count_ = 0;
}

}  // namespace network
