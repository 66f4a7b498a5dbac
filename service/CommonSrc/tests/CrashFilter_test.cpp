/*
 * Death tests for the crash filter. Each child installs the filter and points standard output at
 * standard error, where EXPECT_EXIT looks. It then faults by reading a no-access page or by
 * aborting, and must still die by that same signal after printing the fault address and registers.
 */
#include "service/CommonSrc/CrashFilter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The filter prints to standard output; the death test watches standard error.
void CrashReadingFrom(volatile int *address) {
  ASR::InstallCrashFilter();
  dup2(STDERR_FILENO, STDOUT_FILENO);
  std::printf("reading %d\n", *address);
}

TEST(CrashFilterDeathTest, PrintsTheFaultAndEndsBySignal) {
  // A PROT_NONE page makes the read fault at a known address, which the expected text embeds in
  // hex.
  void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Error   address   %lx/nCPU   register:/neax   ",
                reinterpret_cast<unsigned long>(page));
  EXPECT_EXIT(CrashReadingFrom(static_cast<volatile int *>(page)),
              ::testing::KilledBySignal(SIGSEGV), expected);
  munmap(page, 4096);
}

TEST(CrashFilterDeathTest, AbortIsReportedToo) {
  EXPECT_EXIT(
      {
        ASR::InstallCrashFilter();
        dup2(STDERR_FILENO, STDOUT_FILENO);
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "CPU   register:/neax   [0-9a-f]+   ebx   ");
}

}  // namespace
