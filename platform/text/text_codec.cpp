#include "platform/text/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace platform {
namespace {

// One conversion with iconv; on an unconvertible or invalid sequence the input advances
// by one byte (one whole UTF-8 character for UTF-8 input) and '?' is written, or, when
// exact, the conversion fails.
std::optional<std::string> Convert(const char *to, const char *from, std::string_view in,
                                   bool utf8_input, bool exact = false) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("iconv_open failed for ") + from + " -> " + to);
  }
  std::string out;
  out.reserve(in.size() * 2 + 4);
  char *src = const_cast<char *>(in.data());
  size_t src_left = in.size();
  char buf[1024];
  while (src_left > 0) {
    char *dst = buf;
    size_t dst_left = sizeof(buf);
    size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    int err = errno;
    out.append(buf, static_cast<size_t>(dst - buf));
    if (rc != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    if (exact) {
      iconv_close(cd);
      return std::nullopt;
    }
    // EILSEQ or EINVAL (truncated sequence at the end): skip one character.
    size_t skip = 1;
    if (utf8_input) {
      unsigned char lead = static_cast<unsigned char>(*src);
      size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      // Skip the whole character only when its continuation bytes are really there.
      for (size_t i = 1; i < len && i < src_left; ++i) {
        if ((static_cast<unsigned char>(src[i]) & 0xC0) != 0x80) break;
        skip = i + 1;
      }
    }
    if (skip > src_left) skip = src_left;
    src += skip;
    src_left -= skip;
    out.push_back('?');
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset shift state
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string Cp936ToUtf8(std::string_view gbk) {
  return *Convert("UTF-8", "GBK", gbk, false);
}

std::string Utf8ToCp936(std::string_view utf8) {
  return *Convert("GBK", "UTF-8", utf8, true);
}

std::optional<std::string> Utf8ToCp936Exact(std::string_view utf8) {
  return Convert("GBK", "UTF-8", utf8, true, true);
}

}  // namespace platform
