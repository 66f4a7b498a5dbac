/*
 * Tests the pinyin syllable helpers: the built-in syllable list and its fixed-size records,
 * tone-mark placement and stripping, splitting a spelling into initial and final, the packed
 * reading word, and FindSyllable. Records are checked by round trips. Each built-in entry is
 * encoded and decoded back, and a whole decoded table must match its records decoded one at a
 * time, on built-in and on random bytes. No data file is read: FindSyllable runs on a table whose
 * path does not exist, reset to the built-in syllables.
 */
#include "chardata/uHZ_PY_syllables.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "chardata/uHZ_PY.h"

namespace chardata {
namespace {

// A duplicate Toneless makes set::insert return false, and every entry must also split into
// initial and final and carry Flags from 1 to 31; the two end entries and the one at index 3 pin
// the table's order.
TEST(Syllables, BuiltinTableHasEveryListedSyllableOnceAndEachSplits) {
  const auto &table = BuiltinSyllables();
  ASSERT_EQ(table.size(), static_cast<size_t>(kBuiltinSyllableCount));
  std::set<std::string> seen;
  for (const auto &s : table) {
    EXPECT_TRUE(seen.insert(s.Toneless).second) << s.Toneless;
    int ini = -1, fin = -1;
    EXPECT_TRUE(SplitSpelling(s.Toneless, ini, fin)) << s.Toneless;
    EXPECT_GT(s.Flags, 0) << s.Toneless;
    EXPECT_LE(s.Flags, 31) << s.Toneless;
  }
  EXPECT_EQ(table.front().Toneless, "a");
  EXPECT_EQ(table.back().Toneless, "zuo");
  EXPECT_EQ(table[3].Toneless, "ang");
  EXPECT_EQ(table[3].Flags, 23);
}

TEST(Syllables, ToneMarksGoOnTheRightVowel) {
  struct Case {
    const char *toneless;
    std::array<const char *, 4> toned;
  };
  const Case cases[] = {
      {"a", {"ā", "á", "ǎ", "à"}},
      {"lv", {"lǖ", "lǘ", "lǚ", "lǜ"}},
      {"lue", {"lüē", "lüé", "lüě", "lüè"}},
      {"jue", {"juē", "jué", "juě", "juè"}},
      {"gui", {"guī", "guí", "guǐ", "guì"}},
      {"liu", {"liū", "liú", "liǔ", "liù"}},
      {"zhou", {"zhōu", "zhóu", "zhǒu", "zhòu"}},
      {"zhuang", {"zhuāng", "zhuáng", "zhuǎng", "zhuàng"}},
      {"er", {"ēr", "ér", "ěr", "èr"}},
  };
  for (const auto &c : cases) {
    for (int t = 1; t <= 4; ++t) {
      // toned is indexed from zero while tones run 1 to 4, so tone t is compared with toned[t -
      // 1].
      EXPECT_EQ(ToneMarkedSpelling(c.toneless, t), c.toned[t - 1]) << c.toneless << t;
    }
  }
}

TEST(Syllables, EveryBuiltinRecordSurvivesCodePage936) {
  auto records = BuiltinSyllableRecords();
  const auto &table = BuiltinSyllables();
  ASSERT_EQ(records.size(), table.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // BuiltinSyllableRecords is in the same order as BuiltinSyllables, so record i must decode to
    // entry i with its flags and all four toned spellings.
    TSyllableItem_Normal back = DecodeSyllableRecord(records[i]);
    EXPECT_EQ(back.Toneless, table[i].Toneless);
    EXPECT_EQ(back.Flags, table[i].Flags);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(back.Toned[t], table[i].Toned[t]) << back.Toneless;
  }
}

// A whole table decodes exactly as its records do one by one, whatever bytes the fields hold:
// double-byte characters, lead bytes cut off at a field's end, bytes that are not code page
// 936, zero bytes.
TEST(Syllables, TableDecodesAsItsRecordsDoOneByOne) {
  std::vector<TSyllableRecord> builtin = BuiltinSyllableRecords();
  // A fixed seed makes the random records, and any failure, the same on every run.
  std::mt19937 rng(99);
  // Every byte is first drawn from the alphabet, then byte 1 and bytes 8, 16, 24 and 32 are
  // overwritten with small counts (0 to 7 and 0 to 8), so those length bytes sometimes claim one
  // byte more than the field holds.
  auto random_record = [&](std::vector<uint8_t> alphabet) {
    TSyllableRecord r{};
    for (auto &b : r) b = alphabet[rng() % alphabet.size()];
    r[1] = static_cast<uint8_t>(rng() % 8);  // up to one past the room
    for (int f = 0; f < 4; ++f) r[static_cast<size_t>(8 + 8 * f)] = static_cast<uint8_t>(rng() % 9);
    return r;
  };
  const std::vector<uint8_t> gbk_bytes = {'a',  'n',  'g',  0xA8, 0xA1, 0xA8, 0xBA,
                                          0xD2, 0xBB, 0x81, 0xFE, 0x80, 0xFF, 0x7F};
  // Adding a zero byte to the alphabet puts zeros inside the fields of the second random case,
  // while the first has none.
  std::vector<uint8_t> with_zero = gbk_bytes;
  with_zero.push_back(0);
  struct Case {
    const char *name;
    std::vector<TSyllableRecord> records;
  };
  std::vector<Case> cases = {{"built-in table", builtin}, {"no records", {}}};
  Case no_zero{"random code page 936 bytes", {}};
  Case zeros{"random bytes with zeros", {}};
  for (int i = 0; i < 300; ++i) {
    no_zero.records.push_back(random_record(gbk_bytes));
    zeros.records.push_back(random_record(with_zero));
  }
  cases.push_back(no_zero);
  cases.push_back(zeros);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> raw;
    for (const auto &r : c.records) raw.insert(raw.end(), r.begin(), r.end());
    // With n records raw holds n whole records plus one byte; the decoder must drop that byte, so
    // 300 records still give a table of 300 items.
    raw.push_back(0x41);  // a trailing partial record is ignored
    std::vector<TSyllableItem_Normal> table = DecodeSyllableTable(raw.data(), raw.size());
    ASSERT_EQ(table.size(), c.records.size());
    for (size_t i = 0; i < table.size(); ++i) {
      TSyllableItem_Normal one = DecodeSyllableRecord(c.records[i]);
      EXPECT_EQ(table[i].Flags, one.Flags) << i;
      EXPECT_EQ(table[i].Toneless, one.Toneless) << i;
      EXPECT_EQ(table[i].Toned, one.Toned) << i;
    }
  }
}

// Flags above 255 throw range_error. Spellings are cut to their field: eight letters come back as
// six, and five two-byte characters (10 bytes) cut to 7 bytes keep three characters (6 bytes),
// since the seventh byte would be half a character.
TEST(Syllables, EncodeRefusesFlagsAboveAByteAndCutsLongSpellings) {
  TSyllableItem_Normal item;
  item.Flags = 256;
  item.Toneless = "a";
  EXPECT_THROW(EncodeSyllableRecord(item), std::range_error);
  item.Flags = 3;
  item.Toneless = "abcdefgh";
  item.Toned[0] = "āāāāā";  // 10 bytes in code page 936
  TSyllableItem_Normal back = DecodeSyllableRecord(EncodeSyllableRecord(item));
  EXPECT_EQ(back.Toneless, "abcdef");
  EXPECT_EQ(back.Toned[0], "āāā");  // cut to 7 bytes without halving a character
}

TEST(Syllables, DecodeRecordClampsOverlongLengthBytes) {
  TSyllableRecord record{};
  record[1] = 200;  // claims more than the field holds
  record[2] = 'a';
  TSyllableItem_Normal item = DecodeSyllableRecord(record);
  // The length byte is clamped to the field's room, so Toneless comes back six bytes long though
  // only one of them is a letter.
  EXPECT_EQ(item.Toneless.size(), 6u);
}

TEST(Syllables, SplitSpelling) {
  struct Case {
    const char *text;
    bool ok;
    const char *initial;
    const char *final_text;
  };
  // The initial may be empty (er, a, ou), zh and sh are taken whole before z and s, and a lone
  // initial, empty text, uppercase or an unknown pair are refused.
  const Case cases[] = {
      {"zhuang", true, "zh", "uang"}, {"er", true, "", "er"},
      {"a", true, "", "a"},           {"ou", true, "", "ou"},
      {"shi", true, "sh", "i"},       {"ci", true, "c", "i"},
      {"lv", true, "l", "v"},         {"lue", true, "l", "ue"},
      {"b", false, "", ""},           {"", false, "", ""},
      {"xyz", false, "", ""},         {"Ma", false, "", ""},
      {"ha", true, "h", "a"},         {"hh", false, "", ""},
  };
  for (const auto &c : cases) {
    std::string ini, fin;
    EXPECT_EQ(SplitSpelling(c.text, ini, fin), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ini, c.initial) << c.text;
      EXPECT_EQ(fin, c.final_text) << c.text;
    }
  }
}

TEST(ReadingWord, DecodeRefusesIndexesPastTheTables) {
  int ini = 0, fin = 0;
  unsigned tones = 0;
  // 23 and 33 are the highest initial and final indexes that decode, and 0x1F sets all five tone
  // bits; one more in either index fails.
  EXPECT_TRUE(DecodeReading(MakeReadingWord(23, 33, 0x1F), ini, fin, tones));
  EXPECT_EQ(ini, 23);
  EXPECT_EQ(fin, 33);
  EXPECT_EQ(tones, 0x1Fu);
  EXPECT_FALSE(DecodeReading(MakeReadingWord(24, 1, 1), ini, fin, tones));
  EXPECT_FALSE(DecodeReading(MakeReadingWord(1, 34, 1), ini, fin, tones));
  // ReadingSpelling gives the toneless spelling of a word, and the empty string for a word that
  // does not decode.
  EXPECT_EQ(ReadingSpelling(MakeReadingWord(23, 27, 1)), "zhuan");
  EXPECT_EQ(ReadingSpelling(MakeReadingWord(24, 1, 1)), "");
}

TEST(ReadingWord, StripToneMarks) {
  struct Case {
    const char *text;
    bool ok;
    const char *toneless;
    int tone;
  };
  // Text without a mark reports tone 5, ǜ comes back as v but ü before e as u, and ê, m̀, empty
  // text and uppercase are refused.
  const Case cases[] = {
      {"lǜ", true, "lv", 4},     {"lüè", true, "lue", 4}, {"ma", true, "ma", 5},
      {"xíng", true, "xing", 2}, {"ê", false, "", 0},     {"m̀", false, "", 0},
      {"", false, "", 0},        {"Ma", false, "", 0},
  };
  for (const auto &c : cases) {
    std::string toneless;
    int tone = 0;
    EXPECT_EQ(StripToneMarks(c.text, toneless, tone), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(toneless, c.toneless);
      EXPECT_EQ(tone, c.tone) << c.text;
    }
  }
}

// FindSyllable works over a table's own syllables: the built-in ones here.
TEST(FindSyllable, TonedAndTonelessSpellings) {
  // The path does not exist, so nothing loads; ResetToBuiltin then gives the table the built-in
  // syllables that FindSyllable searches.
  THZPY table("/nonexistent/hzpy.dat", false);
  table.ResetToBuiltin();
  struct Case {
    const char *text;
    bool ok;
    const char *spelling;
    int tone;
  };
  // With the fourth argument true the spelling carries the tone digit (ma gives ma5) and index
  // points into Syllables(); a trailing blank, uppercase, ing and qv are refused.
  const Case cases[] = {
      {"lǜ", true, "lv4", 4},         {"lüè", true, "lue4", 4}, {"ma", true, "ma5", 5},
      {"zhuàng", true, "zhuang4", 4}, {"ā", true, "a1", 1},     {"Ma", false, "", 0},
      {"mā ", false, "", 0},          {"ing", false, "", 0},    {"", false, "", 0},
      {"qv", false, "", 0},
  };
  for (const auto &c : cases) {
    std::string spelling;
    int tone = 0, index = -1;
    EXPECT_EQ(table.FindSyllable(c.text, spelling, tone, true, index), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(spelling, c.spelling);
      EXPECT_EQ(tone, c.tone);
      ASSERT_GE(index, 0);
      EXPECT_EQ(table.Syllables()[static_cast<size_t>(index)].Toneless + std::to_string(tone),
                c.spelling);
    }
  }
  std::string spelling;
  int tone = 0, index = 0;
  // With the fourth argument false the same lookup gives the spelling without its tone digit.
  ASSERT_TRUE(table.FindSyllable("lǜ", spelling, tone, false, index));
  EXPECT_EQ(spelling, "lv");
}

}  // namespace
}  // namespace chardata
