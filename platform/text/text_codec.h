// Conversion between the program's UTF-8 and the code page 936 (GBK) byte format that
// files, pipes and peers use. The one place where such conversion happens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Converts GBK bytes to UTF-8. Bytes that are not valid GBK become '?'.
std::string Cp936ToUtf8(std::string_view gbk);

// Converts UTF-8 to GBK bytes. Characters that GBK cannot hold, and bytes that are not
// valid UTF-8, become '?'.
std::string Utf8ToCp936(std::string_view utf8);

// Converts UTF-8 to GBK bytes; nothing when a character has no GBK form or the input is not
// valid UTF-8, for callers that must not send a '?' in place of what the user chose.
std::optional<std::string> Utf8ToCp936Exact(std::string_view utf8);

}  // namespace platform
