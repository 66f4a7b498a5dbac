#include "jevent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "condition.h"
#include "recursive_mutex.h"
#include "timestamp.h"

namespace {

// A script of operations on one event: 'S' set, 'R' reset, 'W' wait 0 ms expecting true,
// 'w' wait 0 ms expecting false.
struct Script {
  const char *ops;
};

TEST(JEvent, CountsSignalsAndResetsThem) {
  const Script scripts[] = {
      {"SSSWWWw"},  // three sets let exactly three waits through
      {"w"},        // nothing set
      {"SRw"},      // reset discards an unconsumed signal
      {"SRSWw"},    // a set after the reset still counts
      {"SWSWw"},   {"SSRRw"},
  };
  for (const auto &script : scripts) {
    JEvent event;
    for (const char *op = script.ops; *op != '\0'; ++op) {
      switch (*op) {
        case 'S':
          event.Set();
          break;
        case 'R':
          event.Reset();
          break;
        case 'W':
          EXPECT_TRUE(event.Wait(0)) << script.ops << " at " << (op - script.ops);
          break;
        case 'w':
          EXPECT_FALSE(event.Wait(0)) << script.ops << " at " << (op - script.ops);
          break;
      }
    }
  }
}

TEST(JEvent, TimedWaitRunsOutNoEarlierThanAsked) {
  JEvent event;
  event.Set();
  event.Reset();
  int64_t start = MonotonicMs();
  EXPECT_FALSE(event.Wait(100));
  int64_t elapsed = MonotonicMs() - start;
  EXPECT_GE(elapsed, 100);
  EXPECT_LT(elapsed, 10000);
}

TEST(JEvent, InfiniteWaitsReturnWhenSetFromAnotherThread) {
  for (int timeout : {-1, JEvent::kInfinite}) {
    JEvent event;
    JEvent started;
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
      started.Set();
      EXPECT_TRUE(event.Wait(timeout));
      returned = true;
    });
    ASSERT_TRUE(started.Wait(10000));
    // The waiter may or may not have entered its wait yet; either way one Set releases it.
    event.Set();
    waiter.join();
    EXPECT_TRUE(returned);
  }
}

TEST(JEvent, OneSetReleasesExactlyOneOfManyWaiters) {
  JEvent event;
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (event.Wait(JEvent::kInfinite)) ++released;
    });
  }
  for (int i = 0; i < 4; ++i) event.Set();
  for (auto &t : waiters) t.join();
  EXPECT_EQ(released, 4);
  EXPECT_FALSE(event.Wait(0));  // every signal was consumed exactly once
}

TEST(Condition, TimedWaitTimesOutAndWakes) {
  RecursiveMutex mutex;
  Condition cond(mutex);
  {
    MutexLock lock(mutex);
    EXPECT_EQ(cond.TimedWaitMs(20), ETIMEDOUT);
  }
  bool ready = false;
  std::thread signaller([&] {
    MutexLock lock(mutex);
    ready = true;
    cond.Signal();
  });
  {
    MutexLock lock(mutex);
    int64_t deadline = MonotonicMs() + 10000;
    while (!ready && MonotonicMs() < deadline) cond.TimedWaitMs(deadline - MonotonicMs());
    EXPECT_TRUE(ready);
  }
  signaller.join();
}

TEST(RecursiveMutex, SameThreadMayLockAgain) {
  RecursiveMutex mutex;
  // True when another thread can take the mutex right now.
  auto free_for_others = [&mutex] {
    bool got = false;
    std::thread other([&] {
      got = pthread_mutex_trylock(mutex.native()) == 0;
      if (got) mutex.Unlock();
    });
    other.join();
    return got;
  };
  {
    MutexLock outer(mutex);
    {
      MutexLock inner(mutex);  // a plain mutex would deadlock here
      EXPECT_FALSE(free_for_others());
    }
    // One Unlock for two Locks: the mutex is still held.
    EXPECT_FALSE(free_for_others());
  }
  EXPECT_TRUE(free_for_others());
}

}  // namespace
