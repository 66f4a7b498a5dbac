// hzpy_gen: builds hzpy.dat from the Unihan readings.
//
//   hzpy_gen UNIHAN_READINGS OUTPUT
//   hzpy_gen --help
//
// Every character below U+30000 gets its syllables in the order kMandarin, kTGHZ2013,
// kXHC1983, kHanyuPinyin list them; the tones of one syllable are merged into one reading
// and at most seven readings are kept. Syllables outside the built-in syllable table (such
// as m, n, ng, hm or ê) are left out. The file is written by THZPY::SaveToFile.
#include <cstdio>
#include <set>
#include <string>

#include "chardata/uHZ_PY.h"
#include "unihan_readings.h"

namespace {

constexpr char kUsage[] = "usage: hzpy_gen UNIHAN_READINGS OUTPUT\n";

// A wrong command line: what is wrong, then the usage, on standard error; exit status 2.
int Wrong(const std::string &what) {
  std::fprintf(stderr, "hzpy_gen: %s\n%s", what.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg.starts_with('-')) return Wrong("unknown option \"" + arg + "\"");
  }
  if (argc < 3) {
    return Wrong(argc < 2 ? "UNIHAN_READINGS and OUTPUT are missing" : "OUTPUT is missing");
  }
  if (argc > 3) return Wrong("unexpected argument \"" + std::string(argv[3]) + "\"");
  hzpy_gen::UnihanReadings readings;
  std::string why;
  if (!hzpy_gen::ReadUnihanReadings(argv[1], readings, why)) {
    std::fprintf(stderr, "hzpy_gen: %s\n", why.c_str());
    return 1;
  }
  chardata::THZPY table("/nonexistent/hzpy.dat", false);
  table.ResetToBuiltin();
  size_t skipped = 0, refused = 0;
  std::set<std::string> skipped_syllables;
  std::set<uint32_t> crowded;  // characters with more readings than a record holds
  for (const auto &[cp, fields] : readings) {
    if (cp >= chardata::kPinyinCodePointLimit) continue;
    for (const auto &field : hzpy_gen::kReadingFields) {
      auto it = fields.find(field);
      if (it == fields.end()) continue;
      for (const auto &syllable : it->second) {
        std::string toneless, spelling;
        int tone = 0, toneless_tone = 0, ini = 0, fin = 0, index = 0;
        // Only syllables of the table's syllable list, so every reading can be looked up.
        if (!chardata::StripToneMarks(syllable, toneless, tone) ||
            !table.FindSyllable(toneless, spelling, toneless_tone, false, index) ||
            !chardata::SplitSpelling(toneless, ini, fin)) {
          ++skipped;
          skipped_syllables.insert(toneless.empty() ? syllable : toneless);
          continue;
        }
        chardata::TPinyinItem item;
        item.CodePoint = cp;
        item.Reading = chardata::MakeReadingWord(
            static_cast<unsigned>(ini), static_cast<unsigned>(fin), chardata::ToneBit(tone));
        int state = 0;
        if (!table.AddItem(item, state) && state != chardata::THZPY::asPresent) {
          ++refused;
          crowded.insert(cp);
        }
      }
    }
  }
  int written = table.SaveToFile(argv[2], false);
  if (written <= 0) {
    std::fprintf(stderr, "hzpy_gen: cannot write %s\n", argv[2]);
    return 1;
  }
  // Both kinds of left-out readings are expected: the table cannot hold them. Say which,
  // so the build line does not read like a fault.
  std::string syllables, characters;
  for (const auto &syllable : skipped_syllables) {
    syllables += (syllables.empty() ? "" : " ") + syllable;
  }
  for (uint32_t cp : crowded) {
    char text[16];
    std::snprintf(text, sizeof text, "%sU+%04X", characters.empty() ? "" : " ",
                  static_cast<unsigned>(cp));
    characters += text;
  }
  std::printf("hzpy_gen: %d readings of %d characters written\n", table.ItemCount(),
              table.CodePointCount());
  if (skipped > 0 || refused > 0) {
    std::printf(
        "hzpy_gen: left out, as the table cannot hold them: %zu readings of syllables "
        "outside its syllable list (%s), %zu past a character's seventh (%s)\n",
        skipped, syllables.c_str(), refused, characters.c_str());
  }
  return 0;
}
