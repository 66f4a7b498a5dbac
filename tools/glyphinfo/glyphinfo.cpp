// glyphinfo: prints what the character tables know about characters.
//
//   glyphinfo DATA_DIR TEXT...
//
// DATA_DIR is the folder holding hzpy.dat (for example <build>/data/morvik6/zi). For every
// character of every TEXT argument (UTF-8) one line is printed, tab-separated: the
// character, its code point as U+XXXX, and its readings as "xing2;hang2" (empty when it
// has none). Exit status: 0 on success, 1 when hzpy.dat does not load, 2 on a usage error
// or a TEXT that is not valid UTF-8.
#include <cstdio>
#include <string>
#include <vector>

#include "chardata/uHZ_PY.h"

namespace {

// Decodes UTF-8 into code points with their bytes; false on malformed input.
bool SplitCharacters(const std::string &text, std::vector<std::pair<uint32_t, std::string>> &out) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return false;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.emplace_back(cp, text.substr(i, len));
    i += len;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: glyphinfo DATA_DIR TEXT...\n");
    return 2;
  }
  std::vector<std::pair<uint32_t, std::string>> chars;
  for (int a = 2; a < argc; ++a) {
    if (!SplitCharacters(argv[a], chars)) {
      std::fprintf(stderr, "glyphinfo: argument %d is not valid UTF-8\n", a - 1);
      return 2;
    }
  }
  std::string path = std::string(argv[1]) + "/hzpy.dat";
  chardata::THZPY pinyin(path, false);
  if (pinyin.ItemCount() == 0) {
    std::fprintf(stderr, "glyphinfo: cannot load %s\n", path.c_str());
    return 1;
  }
  for (const auto &[cp, bytes] : chars) {
    std::printf("%s\tU+%04X\t%s\n", bytes.c_str(), static_cast<unsigned>(cp),
                pinyin.GetPinyinText(cp, U';').c_str());
  }
  return 0;
}
