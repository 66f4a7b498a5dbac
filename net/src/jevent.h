// A counting event: every Set adds one signal, every successful Wait consumes one.
#pragma once

#include <pthread.h>

#include <cstdint>

class JEvent {
 public:
  // Waits with this time-out (or any negative one) never time out.
  static constexpr int kInfinite = 0x7FFFFFFF;

  JEvent();
  virtual ~JEvent();
  JEvent(const JEvent &) = delete;
  JEvent &operator=(const JEvent &) = delete;

  // Any thread. Adds one signal and wakes one waiter.
  void Set();
  // Any thread. Discards signals no wait has consumed yet.
  void Reset();
  // Any thread. True when a signal was consumed, false when `ms` milliseconds passed first
  // (the count is then unchanged). Spurious wake-ups do not end the wait early.
  bool Wait(int ms);

 private:
  struct State {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int32_t count;
  };
  State *state_;
};
