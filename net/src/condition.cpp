/*
 * Wraps a pthread condition variable whose timed waits use CLOCK_MONOTONIC. Waits pass the bound
 * RecursiveMutex's native handle, and timed waits turn a relative time into an absolute deadline
 * from the current monotonic time.
 */
#include "condition.h"

#include <ctime>

#include "timestamp.h"

Condition::Condition(RecursiveMutex &mutex) : mutex_(&mutex) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&cond_, &attr);
  pthread_condattr_destroy(&attr);
}

Condition::~Condition() {
  pthread_cond_destroy(&cond_);
}

void Condition::Wait() {
  pthread_cond_wait(&cond_, mutex_->native());
}

int Condition::TimedWait(int seconds) {
  // The value is widened before multiplying, so large second counts do not overflow an int.
  return TimedWaitMs(static_cast<int64_t>(seconds) * 1000);
}

int Condition::TimedWaitMs(int64_t ms) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // A negative time is treated as 0, which gives a deadline of now.
  timespec deadline = AddMilliseconds(now, ms < 0 ? 0 : ms);
  return pthread_cond_timedwait(&cond_, mutex_->native(), &deadline);
}

void Condition::Signal() {
  pthread_cond_signal(&cond_);
}

void Condition::Broadcast() {
  pthread_cond_broadcast(&cond_);
}
