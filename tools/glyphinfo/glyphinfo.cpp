// glyphinfo: prints what the character tables know about characters.
//
//   glyphinfo DATA_DIR TEXT...
//   glyphinfo --help
//
// DATA_DIR is the folder holding the character data files (for example
// <build>/data/morvik6/zi): hzpy.dat, and hzbh.dat, hzbs.dat and hzjf.dat when present. For
// every character of every TEXT argument (UTF-8) one line is printed, tab-separated: the
// character, its code point as U+XXXX, its readings as "xing2;hang2", its radical (the
// radical's character, from hzbs.dat), its remaining strokes beyond the radical (hzbs.dat)
// and its stroke count (hzbh.dat). A field is empty where its table has no entry for the
// character or its file is absent. Exit status: 0 on success, 1 when hzpy.dat does not load
// or another data file is present but does not load (with a message naming the file and
// why), 2 on a usage error (named, with the usage) or a TEXT that is not valid UTF-8. A first
// argument that starts with "-" is an option (--help prints the usage on standard output);
// the TEXTs are never options.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "chardata/uChineseFuns.h"
#include "chardata/uCommonFuns.h"
#include "chardata/uHZ_BH.h"
#include "chardata/uHZ_JF.h"
#include "chardata/uHZ_PY.h"
#include "chardata/uHZ_PY_format.h"
#include "chardata/uPubFuns.h"
#include "lookup/uBSData.h"
#include "platform/fs/data_folders.h"
#include "platform/fs/whole_file.h"

namespace {

const char kUsage[] =
    "usage: glyphinfo DATA_DIR TEXT...\n"
    "One line per character of each TEXT (UTF-8), tab-separated: the character, U+XXXX, its\n"
    "readings (\";\"-joined), radical, remaining strokes, strokes. DATA_DIR holds hzpy.dat and,\n"
    "when present, hzbh.dat, hzbs.dat and hzjf.dat; a field is empty where a table has no\n"
    "entry. Exit 0; 1 when hzpy.dat, or another table that is present, does not load; 2 on\n"
    "a usage error.\n";

// The table files glyphinfo checks, with the sizes their loaders take.
struct TableFile {
  const char *Name;
  uint64_t MinSize;
  uint64_t MaxSize;
  bool Pinyin;  // the pinyin parser can tell what is wrong inside
};
constexpr TableFile kPinyinFile{"hzpy.dat", chardata::kPinyinMinFileSize,
                                chardata::kPinyinMaxFileSize, true};
constexpr TableFile kStrokeFile{"hzbh.dat", chardata::kHZBHMinSize, chardata::kHZBHMaxSize, false};
constexpr TableFile kVariantFile{"hzjf.dat", chardata::kHZJFMinSize, chardata::kHZJFMaxSize, false};

// Why a table file whose loader said no did not load: the system's reason when it cannot be
// read, its size when the table takes no file of that size, else what the pinyin parser
// found, else that its contents fail the table's checks.
std::string LoadFailure(const std::string &path, const TableFile &table) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::strerror(errno);
  std::fclose(file);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size < table.MinSize || size > table.MaxSize) {
    return std::to_string(size) + " bytes, where " + table.Name + " has " +
           std::to_string(table.MinSize) + " to " + std::to_string(table.MaxSize);
  }
  if (table.Pinyin) {
    std::vector<uint8_t> bytes;
    if (platform::ReadWholeFile(path, table.MaxSize, bytes) != platform::ReadResult::kOk) {
      return "cannot be read";
    }
    chardata::PinyinFileContent content;
    std::string why;
    if (!chardata::ParsePinyinFile(bytes, false, content, why)) return why;
  }
  return "its contents fail the table's checks";
}

int CannotLoad(const std::string &path, const std::string &why) {
  std::fprintf(stderr, "glyphinfo: cannot load %s: %s\n", path.c_str(), why.c_str());
  return 1;
}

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

// A wrong command line: what is wrong, then the usage, on standard error; exit status 2.
int Wrong(const std::string &what) {
  std::fprintf(stderr, "glyphinfo: %s\n", what.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  // Options stand first; every argument after DATA_DIR is text, "-" and "--" included.
  if (argc >= 2 && argv[1][0] == '-') {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    return Wrong("unknown option \"" + std::string(argv[1]) + "\"");
  }
  if (argc < 3) return Wrong(argc < 2 ? "DATA_DIR and TEXT are missing" : "TEXT is missing");
  std::vector<std::pair<uint32_t, std::string>> chars;
  for (int a = 2; a < argc; ++a) {
    if (!SplitCharacters(argv[a], chars)) {
      std::fprintf(stderr, "glyphinfo: argument %d is not valid UTF-8\n", a - 1);
      return 2;
    }
  }
  const std::string dir = argv[1];
  const std::string pinyinPath = dir + "/" + kPinyinFile.Name;
  const std::string strokePath = dir + "/" + kStrokeFile.Name;
  const std::string variantPath = dir + "/" + kVariantFile.Name;
  const std::string radicalPath = dir + "/hzbs.dat";
  // The loaders' own messages name no file: say which one they are about.
  std::string reporting;
  chardata::SetMessageSink(
      [&](chardata::TMessageKind, const std::string &, const std::string &text) {
        std::fprintf(stderr, "glyphinfo: cannot load %s: %s\n", reporting.c_str(), text.c_str());
      });

  std::unique_ptr<chardata::TChineseChars> tables;
  try {
    tables = std::make_unique<chardata::TChineseChars>(pinyinPath, variantPath, strokePath,
                                                       radicalPath, false);
  } catch (const std::exception &e) {
    // One of the files raised an error while loading; load them one by one to name it.
    const std::pair<const std::string *, std::function<void()>> loads[] = {
        {&variantPath, [&] { chardata::THZJF table(variantPath); }},
        {&strokePath, [&] { chardata::THZBH table(strokePath); }},
        {&pinyinPath, [&] { chardata::THZPY table(pinyinPath); }},
    };
    for (const auto &[path, load] : loads) {
      try {
        if (platform::RegularFileExists(*path)) load();
      } catch (const std::exception &inner) {
        return CannotLoad(*path, inner.what());
      }
    }
    return CannotLoad(dir, e.what());
  }
  const chardata::THZPY &pinyin = tables->HZPY();
  if (pinyin.ItemCount() == 0) return CannotLoad(pinyinPath, LoadFailure(pinyinPath, kPinyinFile));
  // A missing stroke, variant or radical file leaves its columns empty; a present one must
  // load. Loading the variant table again adds nothing: it only tells whether it loads.
  const chardata::THZBH &strokes = tables->HZBH();
  if (platform::RegularFileExists(strokePath) && strokes.Items().empty()) {
    return CannotLoad(strokePath, LoadFailure(strokePath, kStrokeFile));
  }
  if (platform::RegularFileExists(variantPath) &&
      !tables->HZJF().LoadFromFile(variantPath, false)) {
    return CannotLoad(variantPath, LoadFailure(variantPath, kVariantFile));
  }
  std::unordered_map<uint32_t, RadicalEntry> radicals;
  if (platform::RegularFileExists(radicalPath)) {
    reporting = radicalPath;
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
