/*
 * Passes pointers from any thread to the loop thread of one event base. Post pushes onto the
 * PointerRing under the mutex and writes one byte to the socket pair when the ring goes from empty
 * to one item; the persistent read event then runs OnNotify, which empties the socket and hands
 * each item to the consumer. Create must come before any Post, and Destroy removes the event
 * before dropping what is left.
 */
#include "notify_queue.h"

#include <event2/event.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "logger.h"
#include "os_socket.h"

namespace network {

PointerRing::PointerRing(uint32_t bound) : bound_(bound) {
  uint64_t cap = kDefaultCapacity;
  if (bound != 0) {
    // A bound is rounded up to a power of two, e.g. 1000 gives capacity 1024; a bound above 2^31
    // falls back to the default capacity, and the ring then refuses to grow.
    cap = 1;
    while (cap < bound) cap <<= 1;
    if (cap > 0x80000000ull) cap = kDefaultCapacity;
  }
  capacity_ = static_cast<uint32_t>(cap);
  items_ = static_cast<void **>(calloc(capacity_, sizeof(void *)));
}

PointerRing::~PointerRing() {
  free(items_);
}

int PointerRing::Push(void *item) {
  if (bound_ != 0 && count_ >= bound_) return -1;
  if (count_ == capacity_) {
    if (bound_ != 0 || capacity_ >= 0x80000000u) return -1;
    void **grown = static_cast<void **>(calloc(size_t{capacity_} * 2, sizeof(void *)));
    if (grown == nullptr) return -1;
    // Items are copied oldest first, e.g. capacity 4 with read_ 2 moves slots 2, 3, 0, 1 to 0..3,
    // which is why read_ resets to 0 and write_ to count_.
    for (uint32_t i = 0; i < count_; ++i) grown[i] = items_[(read_ + i) % capacity_];
    free(items_);
    items_ = grown;
    capacity_ *= 2;
    read_ = 0;
    write_ = count_;
  }
  items_[write_] = item;
  ++count_;
  write_ = (write_ + 1) % capacity_;
  return 0;
}

void *PointerRing::Pop() {
  if (count_ == 0) return nullptr;
  void *item = items_[read_];
  // The slot is cleared so the ring keeps no pointer to an item already handed out.
  items_[read_] = nullptr;
  read_ = (read_ + 1) % capacity_;
  --count_;
  return item;
}

NotifyQueue *NotifyQueue::Create(event_base *base, uint32_t bound, Consumer consumer, void *arg) {
  auto *ring = new (std::nothrow) PointerRing(bound);
  if (ring == nullptr) return nullptr;
  if (!ring->ok()) {
    delete ring;
    return nullptr;
  }
  int fds[2];
  if (os_socketpair(fds) != 0) {
    const int e = errno;
    LOG_ERROR("notify queue socketpair failed, errno %d, %s", e, strerror(e));
    delete ring;
    return nullptr;
  }
  auto *q = new (std::nothrow) NotifyQueue();
  if (q == nullptr) {
    delete ring;
    os_socket_close(fds[0]);
    os_socket_close(fds[1]);
    return nullptr;
  }
  q->write_fd_ = fds[0];
  q->read_fd_ = fds[1];
  q->ring_ = ring;
  q->consumer_ = consumer;
  q->arg_ = arg;
  // The loop must never block on the wake-up socket.
  fcntl(q->read_fd_, F_SETFL, fcntl(q->read_fd_, F_GETFL) | O_NONBLOCK);
  event_assign(&q->read_event_, base, q->read_fd_, EV_READ | EV_PERSIST, &NotifyQueue::OnNotify, q);
  event_add(&q->read_event_, nullptr);
  return q;
}

void NotifyQueue::Destroy(NotifyQueue *q, void (*drop)(void *item)) {
  if (q == nullptr) return;
  // The event is removed first so OnNotify cannot run while the remaining items are dropped.
  event_del(&q->read_event_);
  pthread_mutex_lock(&q->mutex_);
  while (void *item = q->ring_->Pop()) {
    if (drop != nullptr) drop(item);
  }
  pthread_mutex_unlock(&q->mutex_);
  delete q->ring_;
  os_socket_close(q->write_fd_);
  os_socket_close(q->read_fd_);
  pthread_mutex_destroy(&q->mutex_);
  delete q;
}

int NotifyQueue::Post(void *item) {
  pthread_mutex_lock(&mutex_);
  int r = ring_->Push(item);
  // Three posts before the loop wakes send one byte: only the push that makes the count 1 writes.
  if (r == 0 && ring_->count() == 1) {
    const char wake = 0;
    // Sent under the mutex: the loop drains the ring under it too, so no wake-up is lost.
    if (send(write_fd_, &wake, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
      ++wakeups_;
    } else {
      const int e = errno;
      LOG_ERROR("notify queue wake-up failed, errno %d, %s", e, strerror(e));
    }
  }
  pthread_mutex_unlock(&mutex_);
  return r;
}

uint32_t NotifyQueue::Count() {
  pthread_mutex_lock(&mutex_);
  uint32_t n = ring_->count();
  pthread_mutex_unlock(&mutex_);
  return n;
}

uint64_t NotifyQueue::wakeups_sent() {
  pthread_mutex_lock(&mutex_);
  uint64_t n = wakeups_;
  pthread_mutex_unlock(&mutex_);
  return n;
}

void NotifyQueue::OnNotify(int fd, short /*what*/, void *arg) {
  auto *q = static_cast<NotifyQueue *>(arg);
  char sink[64];
  // The read end is non-blocking, so draining stops at the first short read or EAGAIN instead of
  // stalling the loop.
  while (recv(fd, sink, sizeof sink, 0) == static_cast<ssize_t>(sizeof sink)) {
  }
  pthread_mutex_lock(&q->mutex_);
  while (void *item = q->ring_->Pop()) {
    // The consumer runs without the mutex, so it may post again.
    pthread_mutex_unlock(&q->mutex_);
    q->consumer_(item, q->arg_);
    pthread_mutex_lock(&q->mutex_);
  }
  pthread_mutex_unlock(&q->mutex_);
}

}  // namespace network
