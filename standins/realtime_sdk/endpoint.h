// The address of the real-time service: "wss://host[:port][/path]".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvik::realtime_sdk {

struct Endpoint {
  std::string host;         // name or address to connect to and to verify, no brackets
  std::string port;         // decimal, 1 to 65535
  std::string host_header;  // the Host header: "host:port", IPv6 addresses in brackets
  std::string target;       // path and query, "/" when the URL has none
};

// Accepts only wss:// (the stream is always encrypted); no user information, no fragment.
std::optional<Endpoint> ParseEndpoint(std::string_view url, std::string *error);

}  // namespace morvik::realtime_sdk
