// Calls that must fail before any connection is made.
#include <gtest/gtest.h>

#include <stdexcept>

#include "realtime_sdk/nls.h"

namespace {

// The credentials only need to be non-empty and free of control characters to pass the parameter
// checks.
void Configure(Nls &nls) {
  nls.setApp_key("123456789-standin-app");
  nls.authorize("STANDINKEYID0001", "standinsecret0123456789abcdefg");
}

// Before startNls, sendAsr returns -1 for valid audio and closeNls reports false, while a negative
// length or null data throws invalid_argument instead.
TEST(NlsApi, NoStreamBeforeStart) {
  Nls nls("wss://127.0.0.1:1/realtime", 15);
  EXPECT_EQ(nls.sendAsr("\1\2", 2), -1);
  EXPECT_FALSE(nls.closeNls());
  EXPECT_THROW(nls.sendAsr("\1\2", -1), std::invalid_argument);
  EXPECT_THROW(nls.sendAsr(nullptr, 2), std::invalid_argument);
}

// Each case must make startNls fail and leave sendAsr at -1. The last case relies on nothing
// answering on loopback port 1.
TEST(NlsApi, StartRefusesWhatCannotWork) {
  struct Case {
    const char *name;
    const char *url;
    bool configured;
    const char *user_id;
  } cases[] = {
      {"plain ws:// is not offered", "ws://127.0.0.1:1/realtime", true, "111"},
      {"not a URL", "realtime", true, "111"},
      {"no credentials", "wss://127.0.0.1:1/realtime", false, "111"},
      {"line feed in a field", "wss://127.0.0.1:1/realtime", true, "1\n11"},
      {"nothing listens", "wss://127.0.0.1:1/realtime", true, "111"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Nls nls(c.url, 15);
    if (c.configured) Configure(nls);
    nls.setUserId(c.user_id);
    EXPECT_FALSE(nls.startNls());
    EXPECT_EQ(nls.sendAsr("\1\2", 2), -1);
  }
}

}  // namespace
