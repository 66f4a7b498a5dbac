// Conversion between the program's UTF-8 and the code page 936 (GBK) byte format that
// files, pipes and peers use. The one place where such conversion happens.
//
// Any thread: each thread converts with iconv handles of its own, opened on its first
// conversion and closed when it ends.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Converts GBK bytes to UTF-8. Bytes that are not valid GBK become '?'.
std::string Cp936ToUtf8(std::string_view gbk);

// Converts UTF-8 to GBK bytes. Characters that GBK cannot hold, and bytes that are not
// valid UTF-8, become '?'.
std::string Utf8ToCp936(std::string_view utf8);

}  // namespace platform
