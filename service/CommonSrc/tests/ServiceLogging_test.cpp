/*
 * Checks that ASR::LogFolder puts logs in Sonivex/log under XDG_STATE_HOME, dropping a trailing
 * slash, and falls back to HOME/.local/state when that variable is null or empty.
 */
#include "service/CommonSrc/ServiceLogging.h"

#include <gtest/gtest.h>

#include "service/CommonSrc/tests/settings_test_util.h"

namespace {

TEST(ServiceLogging, LogFolderFollowsTheStateHome) {
  struct Case {
    const char *state, *home, *folder;
  };
  const Case cases[] = {
      {"/st", "/h", "/st/Sonivex/log"},
      {"/st/", "/h", "/st/Sonivex/log"},
      {nullptr, "/h", "/h/.local/state/Sonivex/log"},
      {"", "/h", "/h/.local/state/Sonivex/log"},
  };
  for (const auto &c : cases) {
    settings_test::ScopedEnv state("XDG_STATE_HOME", c.state), home("HOME", c.home);
    EXPECT_EQ(ASR::LogFolder(), c.folder);
  }
}

}  // namespace
