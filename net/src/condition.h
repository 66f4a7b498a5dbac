// A condition variable bound to a RecursiveMutex that its user locks around the wait.
// Deadlines run on CLOCK_MONOTONIC, so a change of the wall clock neither shortens nor
// stretches a wait. A wake-up may be spurious: callers re-check their predicate and wait
// again for the remaining time.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "recursive_mutex.h"

class Condition {
 public:
  explicit Condition(RecursiveMutex &mutex);
  ~Condition();
  Condition(const Condition &) = delete;
  Condition &operator=(const Condition &) = delete;

  // The caller holds the bound mutex (locked once) for every wait.
  void Wait();
  // 0 when woken, ETIMEDOUT when the time ran out.
  int TimedWait(int seconds);
  int TimedWaitMs(int64_t ms);

  // Any thread.
  void Signal();
  void Broadcast();

 private:
  RecursiveMutex *mutex_;
  pthread_cond_t cond_;
};
