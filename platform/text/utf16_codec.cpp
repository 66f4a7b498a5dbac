/*
 * Converts between UTF-8 bytes and UTF-16 code units one code point at a time: DecodeUtf8 reads
 * one UTF-8 sequence, and AppendUtf8 or AppendUtf16 writes one code point. Malformed input never
 * stops a conversion, because each bad UTF-8 byte or lone surrogate becomes U+FFFD. The UTF-8
 * checks reuse the same decoder, so they accept exactly the text that converts without
 * replacement.
 */
#include "platform/text/utf16_codec.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// From U+10000 up the code point becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
// top ten bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
void AppendUtf16(std::u16string &out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Decodes one UTF-8 sequence at in[at]; sets `length` to the bytes it takes (1 for an
// invalid byte, which decodes to U+FFFD).
char32_t DecodeUtf8(std::string_view in, size_t at, size_t &length) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
  const uint8_t lead = byte(at);
  // Every rejection below returns with this length, so callers advance one byte and each byte of a
  // bad sequence becomes its own U+FFFD.
  length = 1;
  if (lead < 0x80) return lead;
  size_t need;
  char32_t cp;
  char32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  // Requires at < in.size(). A sequence cut short by the end of the text is refused without
  // reading past it.
  if (in.size() - at - 1 < need) return kReplacement;
  for (size_t i = 1; i <= need; ++i) {
    const uint8_t b = byte(at + i);
    if ((b & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
  }
  // E0 80 80 decodes to 0 and is refused as overlong; ED A0 80 decodes to 0xD800 and is refused as
  // a surrogate.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  length = need + 1;
  return cp;
}

}  // namespace

size_t Utf8SequenceLength(std::string_view text, size_t at) {
  size_t length = 1;
  const char32_t cp = DecodeUtf8(text, at, length);
  // U+FFFD itself is three bytes long; a replacement for a bad byte takes one.
  return cp == kReplacement && length == 1 ? 0 : length;
}

// ASCII is stepped over without decoding; anywhere else, a stray continuation byte or a cut-off
// sequence makes the text invalid.
bool IsValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (static_cast<uint8_t>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// U+4E2D, for example, needs three bytes: E4, then B8 from bits 6 to 11, then AD from the low six
// bits.
void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // Three bytes per unit always suffice, since a surrogate pair yields four bytes from two units.
  out.reserve(utf16.size() * 3);
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    char32_t cp = unit;
    // Only a high surrogate directly followed by a low one combines, and both units are consumed.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{utf16[i + 1]} - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    size_t length = 1;
    AppendUtf16(out, DecodeUtf8(utf8, at, length));
    at += length;
  }
  return out;
}

std::u16string Utf16LeBytesToUnits(std::string_view bytes) {
  // Integer division drops a trailing odd byte; the first byte of each pair is the low eight bits.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return units;
}

std::string UnitsToUtf16LeBytes(std::u16string_view units) {
  std::string bytes(units.size() * 2, '\0');
  for (size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return bytes;
}

}  // namespace platform
