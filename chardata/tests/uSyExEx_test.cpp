// Polyphone exceptions over the generated pinyin table: line rules, groups and words,
// markers, the file encodings and size limit, characters beyond the BMP, and the built-in
// text resolving readings by word.
#include "chardata/uSyExExConst.h"

#include <algorithm>
#include <bit>

#include "platform/text/text_codec.h"
#include "uHZ_PY_fixture.h"

namespace chardata {
namespace {

using testing::TempDir;
using testing::WriteBytes;

constexpr uint32_t kLe = 0x4E50;  // 乐: le4 (position 1), yue4 (position 2)
constexpr uint32_t kMe = 0x4E48;  // 么: ma, me, mo, yao

// Positions count from 1 (r + 1) and 0 means not found, matching EntrySet, ASet and XSet, where
// position p is bit 1 << p; WordLists is indexed by position minus 1.
int PositionOf(const THZPY &table, uint32_t cp, const std::string &spelling) {
  for (int r = 0; r < table.ReadingCount(cp); ++r) {
    if (ReadingSpelling(table.Reading(cp, r)->Reading) == spelling) return r + 1;
  }
  return 0;
}

// The reading whose word list holds `word`, or empty.
std::string ReadingInWord(const THZPY &table, uint32_t cp, const std::string &word) {
  const TExceptionSlot *slot = table.ExceptionSlot(cp);
  if (slot == nullptr) return {};
  // r counts readings from zero, the same index as WordLists; a reading without a list is skipped.
  for (int r = 0; r < table.ReadingCount(cp); ++r) {
    const auto &list = slot->WordLists[static_cast<size_t>(r)];
    if (!list) continue;
    for (const auto &w : *list) {
      if (w.Word == word) return ReadingSpelling(table.Reading(cp, r)->Reading);
    }
  }
  return {};
}

class Exceptions : public ::testing::Test {
 protected:
  // table is built before SetUp runs, so with no generated file it holds an empty table and the
  // test is skipped before using it.
  void SetUp() override { REQUIRE_GENERATED_HZPY(); }
  void Import(std::vector<std::string> lines) { table.ImportExceptions(&lines); }
  THZPY table{testing::GeneratedHzpy(), false};
};

TEST_F(Exceptions, GroupWithMarkerAndWords) {
  // Fields may be split by blanks as well as tabs, and the reading may carry its tone mark; a
  // leading ^ gives kWordAtStart and a trailing $ gives kWordAtEnd.
  Import({"# comment", "乐\tyue\tA", "乐\tyue\t^乐坛", "乐 yuè  乐和$", "乐\tyue\t音乐",
          "乐\tyue\t音乐", "乐\tyue\t快活"});
  const TExceptionSlot *slot = table.ExceptionSlot(kLe);
  ASSERT_NE(slot, nullptr);
  int yue = PositionOf(table, kLe, "yue");
  ASSERT_EQ(yue, 2);
  EXPECT_EQ(slot->ReadingCount, 2);
  // yue is position 2, so each set is 1 << 2 = 4: the A line puts it in ASet, and with no X line
  // XSet stays 0.
  EXPECT_EQ(slot->EntrySet, 1 << yue);
  EXPECT_EQ(slot->ASet, 1 << yue);
  EXPECT_EQ(slot->XSet, 0);
  EXPECT_FALSE(slot->WordLists[0].has_value());
  ASSERT_TRUE(slot->WordLists[1].has_value());
  // In code-point order of the lines ("^" sorts first); the duplicate and the word
  // without 乐 are gone.
  std::vector<std::pair<std::string, int>> words;
  for (const auto &w : *slot->WordLists[1]) words.emplace_back(w.Word, w.Flags);
  EXPECT_EQ(words, (std::vector<std::pair<std::string, int>>{
                       {"乐坛", kWordAtStart}, {"乐和", kWordAtEnd}, {"音乐", 0}}));
}

TEST_F(Exceptions, MarkersAndGroupsWithoutWords) {
  // A group line without a marker sets only EntrySet; X sets both ASet and XSet.
  Import({"么\tme", "么\tmo\tX", "丁\tzheng\tX", "乐\tle\tA"});
  const TExceptionSlot *me = table.ExceptionSlot(kMe);
  ASSERT_NE(me, nullptr);
  int pme = PositionOf(table, kMe, "me"), pmo = PositionOf(table, kMe, "mo");
  ASSERT_GT(pme, 0);
  ASSERT_GT(pmo, 0);
  EXPECT_EQ(me->EntrySet, (1 << pme) | (1 << pmo));
  EXPECT_EQ(me->ASet, 1 << pmo);  // X counts as A too
  EXPECT_EQ(me->XSet, 1 << pmo);
  for (const auto &list : me->WordLists) EXPECT_FALSE(list.has_value());
  // The A line for 乐 marks le, position 1, and each character has a slot of its own.
  EXPECT_EQ(table.ExceptionSlot(kLe)->ASet, 1 << 1);
  EXPECT_NE(table.ExceptionSlot(kMe), table.ExceptionSlot(kLe));
}

TEST_F(Exceptions, LinesThatBreakTheRulesAreSkipped) {
  ASSERT_EQ(table.ReadingCount(0x4E00), 1);  // 一: yi only
  Import({
      "一\tyi",          // one reading only
      "乐\tlao",         // not a reading of 乐: no position gets it
      "乐\tqq",          // not a syllable
      "乐\tLe",          // comparisons are case-sensitive
      "乐乐\tle",        // no blank after the character
      "乐",              // too short
      ";乐\tle",         // comment
      "乐\t",            // one field
      "𰀀\tle",        // beyond U+2FFFF: no readings, skipped without an error
      "行\txing\t银行",  // a word whose group has no line of its own
      "行\thang",
  });
  // A character with a single reading gets no slot; 乐 gets one, though no line sets a bit in it.
  EXPECT_EQ(table.ExceptionSlot(0x4E00), nullptr);
  const TExceptionSlot *le = table.ExceptionSlot(kLe);
  ASSERT_NE(le, nullptr);
  EXPECT_EQ(le->EntrySet, 0);
  const TExceptionSlot *xing = table.ExceptionSlot(0x884C);
  ASSERT_NE(xing, nullptr);
  // Only the hang line sets a bit; the 银行 word is dropped because its reading, xing, has no group
  // line.
  EXPECT_EQ(xing->EntrySet, 1 << PositionOf(table, 0x884C, "hang"));
  for (const auto &list : xing->WordLists) EXPECT_FALSE(list.has_value());
}

TEST_F(Exceptions, WordsWithUnknownCharactersAreFlagged) {
  Import({"乐\tyue", "乐\tyue\t乐\U0001F600", "乐\tyue\t乐器"});
  const auto &list = table.ExceptionSlot(kLe)->WordLists[1];
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  // The word holding a character with no reading stays, flagged kWordHasUnknown, and sorts after
  // 乐器 in code-point order.
  EXPECT_EQ((*list)[0].Word, "乐器");
  EXPECT_EQ((*list)[0].Flags, 0);
  EXPECT_EQ((*list)[1].Flags, kWordHasUnknown);
  // AllHaveReadings holds for empty text and fails once one character, here A, has no reading.
  EXPECT_TRUE(table.AllHaveReadings(""));
  EXPECT_TRUE(table.AllHaveReadings("音乐"));
  EXPECT_FALSE(table.AllHaveReadings("音乐A"));
}

TEST_F(Exceptions, EmptySourceReusesThePreviousText) {
  Import({"么\tme"});
  std::vector<std::string> empty;
  // An empty source keeps the text of the last import, so the 么 slot stays; ClearExceptionLists
  // then drops every slot.
  table.ImportExceptions(&empty);
  EXPECT_EQ(table.ExceptionText(), std::vector<std::string>{"么\tme"});
  ASSERT_NE(table.ExceptionSlot(kMe), nullptr);
  EXPECT_EQ(table.ExceptionSlot(kLe), nullptr);
  table.ClearExceptionLists();
  EXPECT_EQ(table.ExceptionSlot(kMe), nullptr);
  EXPECT_EQ(table.ExceptionSlotCount(), 0u);
}

// Characters of planes 1 and 2 share their first UTF-16 unit with many others; slots are
// kept per code point.
TEST_F(Exceptions, CharactersBeyondTheBmpGetTheirOwnSlots) {
  std::vector<uint32_t> found;
  // Only the first 0x400 code points of plane 2 are scanned, for the first two with two or more
  // readings.
  for (uint32_t cp = 0x20000; cp < 0x20400 && found.size() < 2; ++cp) {
    if (table.ReadingCount(cp) >= 2) found.push_back(cp);
  }
  ASSERT_EQ(found.size(), 2u) << "the generated table has no two polyphones in U+20000..U+203FF";
  std::vector<std::string> lines;
  for (uint32_t cp : found) {
    std::string ch;
    // Four-byte UTF-8 is built by hand: for U+20000 the bytes are F0 A0 80 80.
    ch += static_cast<char>(0xF0 | (cp >> 18));
    ch += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    ch += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    ch += static_cast<char>(0x80 | (cp & 0x3F));
    // Reading(cp, 1) is the second reading, position 2, which the X marker puts in XSet as 1 << 2.
    lines.push_back(ch + "\t" + ReadingSpelling(table.Reading(cp, 1)->Reading) + "\tX");
  }
  Import(lines);
  const TExceptionSlot *a = table.ExceptionSlot(found[0]);
  const TExceptionSlot *b = table.ExceptionSlot(found[1]);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->ReadingCount, table.ReadingCount(found[0]));
  EXPECT_EQ(b->ReadingCount, table.ReadingCount(found[1]));
  EXPECT_EQ(a->XSet, 1 << 2);
  EXPECT_EQ(b->XSet, 1 << 2);
}

// Writes the byte-order mark, then each UTF-16 unit with its high byte first for big-endian and
// low byte first otherwise.
std::string Utf16(const std::u16string &text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : text) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

TEST_F(Exceptions, FileEncodings) {
  // The same three CRLF-ended lines go into each encoding, so every file must give three lines,
  // yue in ASet and two words in its list.
  const std::string utf8 = "乐\tyue\tA\r\n乐\tyue\t^乐坛\r\n乐\tyue\t乐和$";
  const std::u16string utf16 = u"乐\tyue\tA\r\n乐\tyue\t^乐坛\r\n乐\tyue\t乐和$";
  const std::pair<const char *, std::string> files[] = {
      {"utf-8 with BOM", "\xEF\xBB\xBF" + utf8},
      {"utf-16le", Utf16(utf16, false)},
      {"utf-16be", Utf16(utf16, true)},
      {"code page 936", platform::Utf8ToCp936(utf8)},
  };
  for (const auto &[what, bytes] : files) {
    TempDir dir;
    WriteBytes(dir.File("SyExEx.txt"), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    table.ImportExceptionsFromFile(dir.File("SyExEx.txt"));
    EXPECT_EQ(table.ExceptionText().size(), 3u) << what;
    const TExceptionSlot *slot = table.ExceptionSlot(kLe);
    ASSERT_NE(slot, nullptr) << what;
    EXPECT_EQ(slot->ASet, 1 << 2) << what;
    ASSERT_TRUE(slot->WordLists[1].has_value()) << what;
    EXPECT_EQ(slot->WordLists[1]->size(), 2u) << what;
    EXPECT_EQ(ReadingInWord(table, kLe, "乐坛"), "yue") << what;
  }
}

TEST_F(Exceptions, FileSizeLimitMissingAndEmptyFiles) {
  // head ends in "#", so the 'x' padding makes a third, comment line. A file of exactly
  // kMaxExceptionFileSize bytes is read, while one byte more falls back to the built-in text,
  // which has no 乐坛 word. builtin_lines is newlines plus one, since that text does not end in a
  // newline.
  const std::string head = "乐\tyue\tA\n乐\tyue\t乐坛\n#";
  const size_t builtin_lines = static_cast<size_t>(std::count(BuiltinExceptionText().begin(),
                                                              BuiltinExceptionText().end(), '\n')) +
                               1;
  struct Case {
    const char *what;
    size_t size;  // 0: no file
    bool from_file;
  };
  const Case cases[] = {
      {"exactly 256 KB", THZPY::kMaxExceptionFileSize, true},
      {"one byte more", THZPY::kMaxExceptionFileSize + 1, false},
      {"no file", 0, false},
  };
  for (const auto &c : cases) {
    TempDir dir;
    // A size of 0 writes no file; the empty file is tried on its own below, since it does not fall
    // back.
    if (c.size != 0) {
      std::string bytes = "\xEF\xBB\xBF" + head;
      bytes.resize(c.size, 'x');
      WriteBytes(dir.File("SyExEx.txt"), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    table.ImportExceptionsFromFile(dir.File("SyExEx.txt"));
    if (c.from_file) {
      EXPECT_EQ(table.ExceptionText().size(), 3u) << c.what;
      EXPECT_EQ(ReadingInWord(table, kLe, "乐坛"), "yue") << c.what;
    } else {
      EXPECT_EQ(table.ExceptionText().size(), builtin_lines) << c.what;
      EXPECT_EQ(ReadingInWord(table, kLe, "乐坛"), "") << c.what;
    }
  }
  // A folder by that name is not a file: the built-in text is used.
  TempDir folder;
  std::filesystem::create_directory(folder.File("SyExEx.txt"));
  table.ImportExceptionsFromFile(folder.File("SyExEx.txt"));
  EXPECT_EQ(table.ExceptionText().size(), builtin_lines);
  EXPECT_EQ(ReadingInWord(table, kLe, "音乐"), "yue");
  TempDir dir;
  WriteBytes(dir.File("SyExEx.txt"), {});
  table.ImportExceptionsFromFile(dir.File("SyExEx.txt"));
  // An empty file is taken as empty text, not as a missing file: no lines and no slot for 乐.
  EXPECT_TRUE(table.ExceptionText().empty());
  EXPECT_EQ(table.ExceptionSlot(kLe), nullptr);
}

// The built-in text, imported by every load, resolves polyphones by the word around them.
TEST(BuiltinExceptions, ReadingFollowsTheWord) {
  // In a plain TEST the macro goes in the body, as there is no SetUp.
  REQUIRE_GENERATED_HZPY();
  THZPY table(testing::GeneratedHzpy(), false);
  struct Case {
    uint32_t cp;
    const char *word;
    const char *reading;
  };
  const Case cases[] = {
      {kLe, "音乐", "yue"},      {kLe, "快乐", "le"},       {0x884C, "银行", "hang"},
      {0x884C, "进行", "xing"},  {0x91CD, "重复", "chong"}, {0x91CD, "重要", "zhong"},
      {0x957F, "增长", "zhang"}, {0x957F, "长度", "chang"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ReadingInWord(table, c.cp, c.word), c.reading) << c.word;
  }
}

TEST(BuiltinExceptions, EveryGroupLandsOnAReading) {
  REQUIRE_GENERATED_HZPY();
  THZPY table(testing::GeneratedHzpy(), false);
  std::string_view text = BuiltinExceptionText();
  ASSERT_FALSE(text.ends_with("\n"));
  size_t groups = 0, pos = 0;
  // Lines are split on CRLF, and after the last line end is text.size(), so pos passes the end and
  // the loop stops. A line with one tab, or one ending in a tab and A or X, is a group line.
  while (pos <= text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    size_t tabs = static_cast<size_t>(std::count(line.begin(), line.end(), '\t'));
    if (tabs == 1 || line.ends_with("\tA") || line.ends_with("\tX")) ++groups;
    pos = end + 2;
  }
  size_t entries = 0, slots = 0;
  for (uint32_t cp = 0; cp < kPinyinCodePointLimit; ++cp) {
    if (const TExceptionSlot *slot = table.ExceptionSlot(cp)) {
      entries += static_cast<size_t>(std::popcount(slot->EntrySet));
      ++slots;
    }
  }
  EXPECT_GT(groups, 400u);
  // Each group line must set exactly one bit of EntrySet, so the bits summed over all slots equal
  // the count of group lines.
  EXPECT_EQ(entries, groups);
  EXPECT_GT(slots, 200u);
}

}  // namespace
}  // namespace chardata
