// Helpers for the profile tests: a fresh folder per test and file bytes in either
// encoding.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/text/text_codec.h"
#include "platform/text/utf16_codec.h"
#include "tests/support/temp_dir.h"

namespace profile_test {

struct TempFolder : morvik_test::TempDir {
  TempFolder() : morvik_test::TempDir("profile") {}
};

inline void WriteBytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Code page 936 bytes of UTF-8 text.
inline std::string Gbk(const std::string &utf8) {
  return platform::Utf8ToCp936(utf8);
}

// UTF-16LE bytes of UTF-8 text, with the byte-order mark.
inline std::string Utf16(const std::string &utf8) {
  return std::string("\xFF\xFE", 2) + platform::UnitsToUtf16LeBytes(platform::Utf8ToUtf16(utf8));
}

inline ino_t Inode(const std::string &path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

}  // namespace profile_test
