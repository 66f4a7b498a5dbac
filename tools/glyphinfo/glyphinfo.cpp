// glyphinfo: prints what the character tables know about characters.
//
//   glyphinfo DATA_DIR TEXT...
//
// DATA_DIR is the folder holding the character data files (for example
// <build>/data/morvik6/zi): hzpy.dat, and hzbh.dat, hzbs.dat and hzjf.dat when present. For
// every character of every TEXT argument (UTF-8) one line is printed, tab-separated: the
// character, its code point as U+XXXX, its readings as "xing2;hang2", its radical (the
// radical's character, from hzbs.dat), its remaining strokes beyond the radical (hzbs.dat)
// and its stroke count (hzbh.dat). A field is empty where its table has no entry for the
// character or its file is absent. Exit status: 0 on success, 1 when hzpy.dat does not load
// or another data file is present but does not load, 2 on a usage error or a TEXT that is
// not valid UTF-8.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "chardata/uChineseFuns.h"
#include "chardata/uCommonFuns.h"
#include "chardata/uHZ_BH.h"
#include "chardata/uHZ_PY.h"
#include "lookup/uBSData.h"
#include "platform/fs/data_folders.h"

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

struct RadicalEntry {
  uint32_t Radical = 0;
  int Remaining = 0;
};

// Each character's radical and remaining strokes, from the radicals' character runs (their
// extents were checked when the file was loaded).
std::unordered_map<uint32_t, RadicalEntry> RadicalsByCharacter(const lookup::TBSFile &file) {
  std::unordered_map<uint32_t, RadicalEntry> out;
  for (const lookup::TBSIndexItem &r : *file.Radicals) {
    for (int32_t i = r.First; i < r.First + r.Count; ++i) {
      const lookup::TBSDataItem &c = (*file.Items)[static_cast<size_t>(i)];
      if (c.CodePoint < 0) continue;
      out.try_emplace(static_cast<uint32_t>(c.CodePoint),
                      RadicalEntry{static_cast<uint32_t>(r.CodePoint), c.RemainingStrokes});
    }
  }
  return out;
}

std::string Utf8Of(uint32_t codePoint) {
  return chardata::TextToUtf8(chardata::CodePointsToText({codePoint}, 0, 0));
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
  const std::string dir = argv[1];
  const std::string pinyinPath = dir + "/hzpy.dat";
  const std::string strokePath = dir + "/hzbh.dat";
  const std::string radicalPath = dir + "/hzbs.dat";
  std::unique_ptr<chardata::TChineseChars> tables;
  try {
    tables = std::make_unique<chardata::TChineseChars>(pinyinPath, dir + "/hzjf.dat", strokePath,
                                                       radicalPath, false);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "glyphinfo: cannot load the tables of %s: %s\n", dir.c_str(), e.what());
    return 1;
  }
  const chardata::THZPY &pinyin = tables->HZPY();
  if (pinyin.ItemCount() == 0) {
    std::fprintf(stderr, "glyphinfo: cannot load %s\n", pinyinPath.c_str());
    return 1;
  }
  // A missing stroke or radical file leaves its columns empty; a present one must load.
  const chardata::THZBH &strokes = tables->HZBH();
  if (platform::RegularFileExists(strokePath) && strokes.Items().empty()) {
    std::fprintf(stderr, "glyphinfo: cannot load %s\n", strokePath.c_str());
    return 1;
  }
  std::unordered_map<uint32_t, RadicalEntry> radicals;
  if (platform::RegularFileExists(radicalPath)) {
    lookup::TBSData radicalData(radicalPath);
    if (radicalData.Data().Radicals->empty()) return 1;  // the loader has said why
    radicals = RadicalsByCharacter(radicalData.Data());
  }

  for (const auto &[cp, bytes] : chars) {
    std::string radical, remaining, total;
    if (auto it = radicals.find(cp); it != radicals.end()) {
      radical = Utf8Of(it->second.Radical);
      remaining = std::to_string(it->second.Remaining);
    }
    if (const int32_t record = strokes.RecordOf(cp); record >= 0) {
      total = std::to_string(strokes.Items()[static_cast<size_t>(record)].Head[0]);
    }
    std::printf("%s\tU+%04X\t%s\t%s\t%s\t%s\n", bytes.c_str(), static_cast<unsigned>(cp),
                pinyin.GetPinyinText(cp, U';').c_str(), radical.c_str(), remaining.c_str(),
                total.c_str());
  }
  return 0;
}
