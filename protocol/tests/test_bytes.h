// Byte-string helpers for the protocol tests: hex text in, hex text out.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace protocol_test {

// "08 1f 12" (spaces optional) -> the bytes.
inline std::string Unhex(std::string_view hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else if (c == ' ') {
      continue;
    } else {
      throw std::invalid_argument("bad hex digit");
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

// The bytes as lower-case hex pairs separated by single spaces.
inline std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02x" : " %02x", c);
    out += buf;
  }
  return out;
}

// Hex of a text, for writing names into expected byte strings.
inline std::string HexOf(std::string_view text) {
  return Hex(text);
}

}  // namespace protocol_test
