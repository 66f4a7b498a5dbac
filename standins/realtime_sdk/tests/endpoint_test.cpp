/*
 * Checks ParseEndpoint. Accepted wss URLs split into host, port, Host header and request target,
 * with the default port 443 and target "/" filled in when absent. Refused ones return nothing and
 * leave a non-empty error.
 */
#include "standins/realtime_sdk/endpoint.h"

#include <gtest/gtest.h>

namespace morvik::realtime_sdk {
namespace {

// The scheme is matched without regard to case. An IPv6 host loses its brackets in host but keeps
// them in host_header, leading zeros in the port are dropped, and a query with no path gets "/"
// before it.
TEST(Endpoint, ReadsTheServiceAddresses) {
  struct Case {
    const char *url;
    const char *host, *port, *host_header, *target;
  } cases[] = {
      {"wss://h:80/realtime", "h", "80", "h:80", "/realtime"},
      {"wss://127.0.0.1:8443/realtime", "127.0.0.1", "8443", "127.0.0.1:8443", "/realtime"},
      {"WSS://cloud.example.com/realtime", "cloud.example.com", "443", "cloud.example.com:443",
       "/realtime"},
      {"wss://[::1]:9000/a/b?x=1", "::1", "9000", "[::1]:9000", "/a/b?x=1"},
      {"wss://h", "h", "443", "h:443", "/"},
      {"wss://h:0080?q", "h", "80", "h:80", "/?q"},
  };
  for (const Case &c : cases) {
    std::string error;
    auto ep = ParseEndpoint(c.url, &error);
    ASSERT_TRUE(ep) << c.url << ": " << error;
    EXPECT_EQ(ep->host, c.host) << c.url;
    EXPECT_EQ(ep->port, c.port) << c.url;
    EXPECT_EQ(ep->host_header, c.host_header) << c.url;
    EXPECT_EQ(ep->target, c.target) << c.url;
  }
}

// Refused are other schemes, a missing host, a port that is empty, 0, above 65535 or not digits,
// user info, a fragment, spaces, broken brackets, and a CR LF that could add a header line.
TEST(Endpoint, RefusesWhatItCannotVerifyOrSend) {
  const char *bad[] = {
      "ws://h:80/realtime", "https://h/realtime", "wss://",          "wss://:80/x",
      "wss://h:/x",         "wss://h:0/x",        "wss://h:65536/x", "wss://h:8x/x",
      "wss://u:p@h/x",      "wss://h/x#frag",     "wss://h h/x",     "wss://h/a b",
      "wss://[::1/x",       "wss://[zz]/x",       "wss://[::1]x/y",  "wss://h/\r\nX: y",
  };
  for (const char *url : bad) {
    std::string error;
    EXPECT_FALSE(ParseEndpoint(url, &error)) << url;
    EXPECT_FALSE(error.empty()) << url;
  }
}

}  // namespace
}  // namespace morvik::realtime_sdk
