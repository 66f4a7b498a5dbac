// Read-write lock with explicit set-up and tear-down (its owner keeps it inside a larger
// object), and a scoped guard that takes it shared (mode 0) or exclusive (mode 1).
#pragma once

#include <pthread.h>

class RwLock {
 public:
  enum class Preference {
    kReaders,  // the platform default: new readers may overtake a waiting writer
    kWriters,  // a waiting writer blocks new readers, so a steady stream of readers
               // cannot starve it; a thread must then never take the read lock twice
  };

  RwLock() = default;
  RwLock(const RwLock &) = delete;
  RwLock &operator=(const RwLock &) = delete;

  // Result of the underlying call (0 on success).
  int Init(Preference preference = Preference::kReaders);
  int Destroy();

  // Any thread.
  void ReadLock() { pthread_rwlock_rdlock(&lock_); }
  void WriteLock() { pthread_rwlock_wrlock(&lock_); }
  void Unlock() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

class RwLockGuard {
 public:
  static constexpr int kRead = 0;
  static constexpr int kWrite = 1;

  RwLockGuard(RwLock &lock, int mode) : lock_(lock) {
    if (mode == kWrite) {
      lock_.WriteLock();
    } else {
      lock_.ReadLock();
    }
  }
  ~RwLockGuard() { lock_.Unlock(); }
  RwLockGuard(const RwLockGuard &) = delete;
  RwLockGuard &operator=(const RwLockGuard &) = delete;

 private:
  RwLock &lock_;
};
