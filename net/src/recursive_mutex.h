// Recursive mutex and its scoped lock. The same thread may lock a RecursiveMutex again
// while it holds it; every Lock needs its Unlock.
#pragma once

#include <pthread.h>

class RecursiveMutex {
 public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex &) = delete;
  RecursiveMutex &operator=(const RecursiveMutex &) = delete;

  // Any thread.
  void Lock() { pthread_mutex_lock(&mutex_); }
  void Unlock() { pthread_mutex_unlock(&mutex_); }
  pthread_mutex_t *native() { return &mutex_; }

 private:
  pthread_mutexattr_t attr_;
  pthread_mutex_t mutex_;
};

class MutexLock {
 public:
  explicit MutexLock(RecursiveMutex &mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() { mutex_.Unlock(); }
  MutexLock(const MutexLock &) = delete;
  MutexLock &operator=(const MutexLock &) = delete;

 private:
  RecursiveMutex &mutex_;
};
