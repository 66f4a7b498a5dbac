// The cross-thread inbox of an event base: a mutex-guarded ring of pointers and a one-byte
// wake-up over a socket pair, sent only when the ring turns non-empty.
#pragma once

#include <event2/event_struct.h>
#include <pthread.h>

#include <cstdint>

struct event_base;

namespace network {

// A ring of pointers. Bounded rings refuse a push when full; an unbounded ring (bound 0)
// doubles its capacity instead. Not thread-safe: NotifyQueue guards it.
class PointerRing {
 public:
  static constexpr uint32_t kDefaultCapacity = 1024;

  explicit PointerRing(uint32_t bound);
  ~PointerRing();
  PointerRing(const PointerRing &) = delete;
  PointerRing &operator=(const PointerRing &) = delete;

  bool ok() const { return items_ != nullptr; }
  // 0, or -1 when a bounded ring is full or the ring cannot grow.
  int Push(void *item);
  // The oldest item, or null when empty.
  void *Pop();
  uint32_t count() const { return count_; }
  uint32_t capacity() const { return capacity_; }

 private:
  uint32_t read_ = 0;
  uint32_t write_ = 0;
  uint32_t count_ = 0;
  uint32_t bound_;
  uint32_t capacity_;
  void **items_;
};

class NotifyQueue {
 public:
  using Consumer = void (*)(void *item, void *arg);

  // Makes the ring, the socket pair and the persistent read event on `base`; null when any
  // of them fails. Call on the thread that owns `base`, before its loop runs.
  static NotifyQueue *Create(event_base *base, uint32_t bound, Consumer consumer, void *arg);
  // Removes the read event, deletes what is still queued with `drop`, closes the sockets
  // and frees the queue. Loop thread (or after the loop has ended).
  static void Destroy(NotifyQueue *queue, void (*drop)(void *item));

  // Any thread. 0 queued, -1 refused.
  int Post(void *item);
  // Any thread.
  uint32_t Count();
  // Wake-up bytes sent so far (for tests and statistics).
  uint64_t wakeups_sent();

 private:
  NotifyQueue() = default;
  static void OnNotify(int fd, short what, void *arg);

  int write_fd_ = -1;
  int read_fd_ = -1;
  struct event read_event_ {};
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  Consumer consumer_ = nullptr;
  void *arg_ = nullptr;
  PointerRing *ring_ = nullptr;
  uint64_t wakeups_ = 0;
};

}  // namespace network
