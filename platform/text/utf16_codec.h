// Conversion between the program's UTF-8 and UTF-16 text (files with a UTF-16LE
// byte-order mark, wide-character records). Byte order is the caller's business: these
// work on code units.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Appends one code point as UTF-8 (the caller passes a valid one).
void AppendUtf8(std::string &out, char32_t codePoint);

// Converts UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Converts UTF-8 to UTF-16. Each byte that does not start a valid UTF-8 sequence
// (overlong forms, surrogates and values past U+10FFFF included) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

// Bytes taken by the well-formed UTF-8 character that starts at text[at] (1 for ASCII); 0
// when the bytes there are not one (overlong forms, surrogates, values past U+10FFFF, a
// sequence cut short).
size_t Utf8SequenceLength(std::string_view text, size_t at);

// True when the whole text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// Reads little-endian UTF-16 code units from bytes (a trailing odd byte is ignored), and
// writes them back.
std::u16string Utf16LeBytesToUnits(std::string_view bytes);
std::string UnitsToUtf16LeBytes(std::u16string_view units);

}  // namespace platform
