// The session table of one event base: sockets map to sessions through pages of slots,
// each slot carrying a generation that moves on whenever its session is removed, so an id
// that names an old session on a reused socket number is recognised as stale.
#pragma once

#include <cstdint>

namespace network {

class Session;

// Loop thread only.
class SessionTable {
 public:
  static constexpr int kPages = 64;
  static constexpr int kSlotsPerPage = 1024;

  SessionTable() = default;
  ~SessionTable() { Clear(); }
  SessionTable(const SessionTable &) = delete;
  SessionTable &operator=(const SessionTable &) = delete;

  static bool ValidSocket(int socket) { return socket >= 0 && socket < kPages * kSlotsPerPage; }

  // Stores the session in the socket's slot; gives the slot's generation, or -1 for a
  // socket outside the table.
  int Put(int socket, Session *session);
  // The session in the socket's slot (or null) and the slot's generation (0 when the page
  // does not exist yet).
  Session *Find(int socket, uint16_t *generation) const;
  // Takes the session out of the slot and moves the generation on; gives the session (null
  // when the page does not exist) and the generation it had.
  Session *Remove(int socket, uint16_t *generation);
  // Deletes (and closes the socket of) every session left and frees the pages.
  void Clear();
  int count() const { return count_; }

 private:
  struct Slot {
    uint16_t generation;
    Session *session;
  };
  int count_ = 0;
  Slot *pages_[kPages] = {};
};

}  // namespace network
