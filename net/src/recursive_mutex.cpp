/*
 * Sets up a recursive pthread mutex; its attribute object lives as long as the mutex.
 */
#include "recursive_mutex.h"

RecursiveMutex::RecursiveMutex() {
  pthread_mutexattr_init(&attr_);
  pthread_mutexattr_settype(&attr_, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attr_);
}

RecursiveMutex::~RecursiveMutex() {
  pthread_mutex_destroy(&mutex_);
  pthread_mutexattr_destroy(&attr_);
}
