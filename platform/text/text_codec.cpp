#include "platform/text/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace platform {
namespace {

// The converter handles of one thread, opened on first use and closed when the thread ends.
// iconv handles carry state and must not be shared between threads; opening one costs far
// more than a short conversion, so each thread keeps its own.
class ThreadConverters {
 public:
  ThreadConverters() = default;
  ~ThreadConverters() {
    for (iconv_t cd : {to_utf8_, to_gbk_}) {
      if (cd != kNone) iconv_close(cd);
    }
  }
  ThreadConverters(const ThreadConverters &) = delete;
  ThreadConverters &operator=(const ThreadConverters &) = delete;

  iconv_t ToUtf8() { return Get(to_utf8_, "UTF-8", "GBK"); }
  iconv_t ToGbk() { return Get(to_gbk_, "GBK", "UTF-8"); }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

  static iconv_t Get(iconv_t &cd, const char *to, const char *from) {
    if (cd == kNone) {
      cd = iconv_open(to, from);
      if (cd == kNone) {
        throw std::runtime_error(std::string("iconv_open failed for ") + from + " -> " + to);
      }
    }
    return cd;
  }

  iconv_t to_utf8_ = kNone;
  iconv_t to_gbk_ = kNone;
};

ThreadConverters &Converters() {
  thread_local ThreadConverters converters;
  return converters;
}

// Both encodings keep bytes below 0x80 as they are.
bool IsAscii(std::string_view in) {
  for (unsigned char c : in) {
    if (c >= 0x80) return false;
  }
  return true;
}

// One conversion with iconv; on an unconvertible or invalid sequence the input advances
// by `skip_unit` bytes (one whole UTF-8 character for UTF-8 input) and '?' is written.
std::string Convert(iconv_t cd, std::string_view in, bool utf8_input) {
  // A handle is reused: start from the initial shift state whatever the last call left.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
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
  return out;
}

}  // namespace

std::string Cp936ToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  return Convert(Converters().ToUtf8(), gbk, false);
}

std::string Utf8ToCp936(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Convert(Converters().ToGbk(), utf8, true);
}

}  // namespace platform
