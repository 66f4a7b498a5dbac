// Writers on several threads of one process: each write opens and locks the file on its
// own, so threads wait for each other as processes do.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile/private_profile.h"
#include "platform/profile/tests/profile_test_util.h"

namespace {

TEST(ProfileThreads, ThreadsWritingOneFileLoseNothing) {
  profile_test::TempFolder dir;
  const std::string path = dir.File("routeConfig.ini");
  constexpr int kThreads = 4;
  constexpr int kWrites = 50;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        const std::string section = "device " + std::to_string(t);
        if (!platform::WriteProfileString(path, section, "k" + std::to_string(i), "v")) ++failures;
        // Reads run alongside and always see a whole file.
        if (platform::ReadProfileSectionNames(path).empty()) ++failures;
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(platform::ReadProfileSection(path, "device " + std::to_string(t)).size(),
              static_cast<size_t>(kWrites));
  }
}

}  // namespace
