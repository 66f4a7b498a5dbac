// First use of the process-wide binding from many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "asr_interface.h"
#include "qalvo_sdk.h"

namespace {

TEST(GetAsrInterface, ConcurrentFirstUseCreatesOneBinding) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<AsrInterface *> seen(kThreads, nullptr);
  std::vector<int> codes(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Start together, so that the creation itself is contended.
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      seen[i] = GetAsrInterface();
      int session = 0;
      codes[i] = Qalvo_SessionStart("freetalk", &session);
    });
  }
  for (std::thread &t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_NE(seen[i], nullptr);
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(codes[i], QALVO_ERR_NOT_INIT);
  }
}

}  // namespace
