/*
 * Initialises the pthread read-write lock, using the glibc non-portable kind attribute for writer
 * preference.
 */
#include "rw_lock.h"

int RwLock::Init(Preference preference) {
  if (preference == Preference::kReaders) return pthread_rwlock_init(&lock_, nullptr);
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  int rc = pthread_rwlock_init(&lock_, &attr);
  // Destroying the attribute after init leaves the initialised lock unaffected.
  pthread_rwlockattr_destroy(&attr);
  return rc;
}

int RwLock::Destroy() {
  return pthread_rwlock_destroy(&lock_);
}
