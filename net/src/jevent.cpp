/*
 * Builds a counting event on a pthread mutex and a condition variable bound to the monotonic
 * clock, so timed waits end at a deadline that changes to the wall clock do not move. Set and Wait
 * change the count under the mutex. Every method returns early when the state is null, which the
 * destructor leaves behind.
 */
#include "jevent.h"

#include <cerrno>
#include <ctime>

#include "timestamp.h"

JEvent::JEvent() : state_(new State) {
  pthread_mutex_init(&state_->mutex, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&state_->cond, &attr);
  pthread_condattr_destroy(&attr);
  state_->count = 0;
}

JEvent::~JEvent() {
  if (state_ == nullptr) return;
  pthread_mutex_destroy(&state_->mutex);
  pthread_cond_destroy(&state_->cond);
  delete state_;
  state_ = nullptr;
}

void JEvent::Set() {
  if (state_ == nullptr) return;
  pthread_mutex_lock(&state_->mutex);
  ++state_->count;
  pthread_cond_signal(&state_->cond);
  pthread_mutex_unlock(&state_->mutex);
}

void JEvent::Reset() {
  if (state_ == nullptr) return;
  pthread_mutex_lock(&state_->mutex);
  state_->count = 0;
  pthread_mutex_unlock(&state_->mutex);
}

bool JEvent::Wait(int ms) {
  if (state_ == nullptr) return true;
  pthread_mutex_lock(&state_->mutex);
  // Example: Wait(50) with a count of 0 sets a deadline 50 ms from now. A Set before then raises
  // the count to 1, the loop exits, and the decrement brings the count back to 0.
  if (ms < 0 || ms == kInfinite) {
    while (state_->count < 1) pthread_cond_wait(&state_->cond, &state_->mutex);
  } else if (state_->count < 1) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const timespec deadline = AddMilliseconds(now, ms);
    while (state_->count < 1) {
      // The count is checked again after ETIMEDOUT because a Set may have landed just as the wait
      // timed out; that signal is consumed rather than lost.
      if (pthread_cond_timedwait(&state_->cond, &state_->mutex, &deadline) == ETIMEDOUT &&
          state_->count < 1) {
        pthread_mutex_unlock(&state_->mutex);
        return false;
      }
    }
  }
  --state_->count;
  pthread_mutex_unlock(&state_->mutex);
  return true;
}
