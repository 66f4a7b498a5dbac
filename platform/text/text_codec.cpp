#include "platform/text/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <memory>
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

  // What a double-byte character (lead 0x81..0xFE, any trail byte) converts to: 0 not asked
  // yet, kInvalidPair when iconv refuses it (or it needs more than three bytes), else its
  // UTF-8 bytes in the low 24 bits (first byte lowest) and their count in the top 8.
  static constexpr uint32_t kInvalidPair = 0xFFFFFFFFu;
  uint32_t &Pair(unsigned char lead, unsigned char trail) {
    if (!pairs_) pairs_ = std::make_unique<uint32_t[]>(126 * 256);  // zeroed
    return pairs_[static_cast<size_t>(lead - 0x81) * 256 + trail];
  }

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
  std::unique_ptr<uint32_t[]> pairs_;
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
// by one byte (one whole UTF-8 character for UTF-8 input) and '?' is written, or, when
// exact, the conversion fails.
std::optional<std::string> ConvertOrFail(iconv_t cd, std::string_view in, bool utf8_input,
                                         bool exact) {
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
    if (exact) return std::nullopt;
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

std::string Convert(iconv_t cd, std::string_view in, bool utf8_input) {
  return *ConvertOrFail(cd, in, utf8_input, false);
}

// iconv's answer for one double-byte character, in the form ThreadConverters::Pair keeps.
uint32_t ConvertPair(iconv_t cd, unsigned char lead, unsigned char trail) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  char out[8];
  char *src = in;
  size_t src_left = 2;
  char *dst = out;
  size_t dst_left = sizeof out;
  const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  const size_t n = static_cast<size_t>(dst - out);
  if (rc == static_cast<size_t>(-1) || src_left != 0 || n == 0 || n > 3) {
    return ThreadConverters::kInvalidPair;
  }
  uint32_t packed = static_cast<uint32_t>(n) << 24;
  for (size_t i = 0; i < n; ++i) packed |= uint32_t{static_cast<unsigned char>(out[i])} << (8 * i);
  return packed;
}

// Code page 936 text made of ASCII and valid double-byte characters, converted one character
// at a time with each character's UTF-8 remembered by the thread: the same text iconv gives
// (the encoding has no state), at a fraction of its cost. Writes to `dst`, which has room for
// RegularCp936Room(in.size()) bytes, and returns the end of what it wrote; null at the first
// byte that is anything else (iconv then converts the whole text). The thread's converters
// are looked up at the first double-byte character, so ASCII text never needs them.
constexpr size_t RegularCp936Room(size_t size) {
  // A double-byte character takes at most three bytes in UTF-8, a single byte one; each
  // character is written as three bytes and the pointer moved by what it takes.
  return size / 2 * 3 + 3;
}
char *ConvertRegularCp936(std::string_view in, char *dst) {
  ThreadConverters *converters = nullptr;
  const auto *p = reinterpret_cast<const unsigned char *>(in.data());
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      *dst++ = static_cast<char>(b);
      ++i;
      continue;
    }
    if (b == 0x80 || b == 0xFF || i + 1 == n) return nullptr;
    if (converters == nullptr) converters = &Converters();
    uint32_t &packed = converters->Pair(b, p[i + 1]);
    if (packed == 0) packed = ConvertPair(converters->ToUtf8(), b, p[i + 1]);
    if (packed == ThreadConverters::kInvalidPair) return nullptr;
    dst[0] = static_cast<char>(packed);
    dst[1] = static_cast<char>(packed >> 8);
    dst[2] = static_cast<char>(packed >> 16);
    dst += packed >> 24;
    i += 2;
  }
  return dst;
}

}  // namespace

std::string Cp936ToUtf8(std::string_view gbk) {
  std::string out;
  Cp936ToUtf8(gbk, out);
  return out;
}

void Cp936ToUtf8(std::string_view gbk, std::string &utf8) {
  // Short texts (names, spellings, the fields of records) are converted on the stack and
  // copied once, into memory the string mostly has already.
  constexpr size_t kShort = 64;
  if (gbk.size() <= kShort) {
    char buffer[RegularCp936Room(kShort)];
    if (const char *end = ConvertRegularCp936(gbk, buffer)) {
      utf8.assign(buffer, static_cast<size_t>(end - buffer));
      return;
    }
  } else {
    utf8.resize(RegularCp936Room(gbk.size()));
    if (const char *end = ConvertRegularCp936(gbk, utf8.data())) {
      utf8.resize(static_cast<size_t>(end - utf8.data()));
      return;
    }
  }
  utf8 = Convert(Converters().ToUtf8(), gbk, false);
}

bool IsValidCp936(std::string_view gbk) {
  const auto *p = reinterpret_cast<const unsigned char *>(gbk.data());
  const size_t n = gbk.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    // 0x80 alone is the euro sign.
    if (b <= 0x80) {
      ++i;
      continue;
    }
    if (b == 0xFF || i + 1 == n) return false;
    uint32_t &packed = Converters().Pair(b, p[i + 1]);
    if (packed == 0) packed = ConvertPair(Converters().ToUtf8(), b, p[i + 1]);
    if (packed == ThreadConverters::kInvalidPair) return false;
    i += 2;
  }
  return true;
}

namespace internal {

std::string Cp936ToUtf8WithIconv(std::string_view gbk) {
  return Convert(Converters().ToUtf8(), gbk, false);
}

}  // namespace internal

std::string Utf8ToCp936(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Convert(Converters().ToGbk(), utf8, true);
}

std::optional<std::string> Utf8ToCp936Exact(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return ConvertOrFail(Converters().ToGbk(), utf8, true, true);
}

}  // namespace platform
