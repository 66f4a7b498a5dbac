// Conversion between the program's UTF-8 and the code page 936 (GBK) byte format that
// files, pipes and peers use. The one place where such conversion happens.
//
// Any thread: each thread converts with iconv handles of its own, opened on its first
// conversion and closed when it ends, and remembers what each double-byte character it met
// converted to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Converts GBK bytes to UTF-8. Bytes that are not valid GBK become '?'.
std::string Cp936ToUtf8(std::string_view gbk);
// The same conversion into `utf8`, replacing what it held: for callers that convert many
// short texts, whose strings keep their memory from one conversion to the next. `gbk` must
// not point into `utf8`.
void Cp936ToUtf8(std::string_view gbk, std::string &utf8);

namespace internal {
// The same conversion done by iconv over the whole text, without the thread's memory of
// characters it converted before (for tests that compare the two).
std::string Cp936ToUtf8WithIconv(std::string_view gbk);
}  // namespace internal

// True when every byte of the text is ASCII or part of a double-byte GBK character, so that
// Cp936ToUtf8 puts no '?' in place of anything.
bool IsValidCp936(std::string_view gbk);

// Converts UTF-8 to GBK bytes. Characters that GBK cannot hold, and bytes that are not
// valid UTF-8, become '?'.
std::string Utf8ToCp936(std::string_view utf8);

// Converts UTF-8 to GBK bytes; nothing when a character has no GBK form or the input is not
// valid UTF-8, for callers that must not send a '?' in place of what the user chose.
std::optional<std::string> Utf8ToCp936Exact(std::string_view utf8);

}  // namespace platform
