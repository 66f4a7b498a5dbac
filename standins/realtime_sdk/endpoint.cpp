#include "standins/realtime_sdk/endpoint.h"

#include <algorithm>
#include <cctype>

namespace morvik::realtime_sdk {

namespace {

// Writes the reason only when error is non-null; the callers here return nullopt themselves.
bool Refuse(std::string *error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool IsTargetChar(char c) {
  // Printable ASCII without space, '#' and characters that never appear unencoded in a path.
  return c > 0x20 && c < 0x7F && c != '#' && c != '"' && c != '<' && c != '>' && c != '\\' &&
         c != '^' && c != '`' && c != '{' && c != '|' && c != '}';
}

}  // namespace

std::optional<Endpoint> ParseEndpoint(std::string_view url, std::string *error) {
  constexpr std::string_view kScheme = "wss://";
  if (url.size() < kScheme.size() ||
      !std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
      })) {
    Refuse(error, "the URL must start with wss://");
    return std::nullopt;
  }
  // The whole URL is searched, so a '#' anywhere, even inside the query, refuses it.
  if (url.find('#') != std::string_view::npos) {
    Refuse(error, "a fragment in the URL is not accepted");
    return std::nullopt;
  }
  std::string_view rest = url.substr(kScheme.size());
  size_t slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  std::string_view target = slash == std::string_view::npos ? "" : rest.substr(slash);

  Endpoint ep;
  std::string_view port;
  if (authority.find('@') != std::string_view::npos) {
    Refuse(error, "user information in the URL is not accepted");
    return std::nullopt;
  }
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      Refuse(error, "unclosed '[' in the host");
      return std::nullopt;
    }
    ep.host = std::string(authority.substr(1, close - 1));
    if (ep.host.empty() || !std::all_of(ep.host.begin(), ep.host.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        })) {
      Refuse(error, "bad IPv6 address in the host");
      return std::nullopt;
    }
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        Refuse(error, "unexpected text after ']'");
        return std::nullopt;
      }
      port = after.substr(1);
      if (port.empty()) port = "?";
    }
  } else {
    size_t colon = authority.find(':');
    ep.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) port = "?";
    }
    // Without brackets the host stops at the first ':', so "a:b:c" leaves port "b:c", refused
    // below.
    if (ep.host.empty() || !std::all_of(ep.host.begin(), ep.host.end(), IsNameChar)) {
      Refuse(error, "bad host name");
      return std::nullopt;
    }
  }
  if (port.empty()) {
    ep.port = "443";
  } else {
    unsigned value = 0;
    // At most five digits, then 1 to 65535; the port is rewritten from its value, so "08080"
    // becomes "8080", and "0" or "70000" are refused.
    bool digits = port.size() <= 5 && std::all_of(port.begin(), port.end(),
                                                  [](char c) { return c >= '0' && c <= '9'; });
    for (char c : port) value = digits ? value * 10 + static_cast<unsigned>(c - '0') : 0;
    if (!digits || value == 0 || value > 65535) {
      Refuse(error, "bad port");
      return std::nullopt;
    }
    ep.port = std::to_string(value);
  }
  if (!std::all_of(target.begin(), target.end(), IsTargetChar)) {
    Refuse(error, "bad character in the path");
    return std::nullopt;
  }
  ep.target = target.empty() ? "/" : std::string(target);
  // A target that starts with a query gets a leading '/', so "?x" becomes "/?x".
  if (ep.target.front() == '?') ep.target.insert(0, "/");
  bool v6 = ep.host.find(':') != std::string::npos;
  ep.host_header = (v6 ? "[" + ep.host + "]" : ep.host) + ":" + ep.port;
  return ep;
}

}  // namespace morvik::realtime_sdk
