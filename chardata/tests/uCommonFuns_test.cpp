/*
 * Checks the general helpers: code-point classes (CJK property, CP936 membership), UTF-16 code
 * point access and conversion, joining, splitting, sorting and deduping string arrays, data-folder
 * and file-size lookups, and UTF-8 and code page 936 conversions. Most tests are tables of inputs
 * with expected outputs. The data-folder tests run under DataFolderEnv, which points the user and
 * common folders at a fresh temporary root, so GetUserDataFolder and GetDataFilePath resolve
 * inside it.
 */
#include "chardata/uCommonFuns.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data_folder_env.h"

namespace chardata {
namespace {

// Code points sit in pairs at block edges: 0x4DB5 is in and 0x4DB6 is out, 0x9FCB is in and 0x9FCC
// is out, 0x2FA1D is in and 0x2FA1E is out. Inside the F900 block, FA2E, FA2F, FA6E and FA6F are
// excluded, and anything from 0x30000 up is out.
TEST(CodePointClasses, CJKProperty) {
  const uint32_t cjk[] = {0x3007, 0x3400, 0x4DB5,  0x4E00,  0x9FCB,  0xE815, 0xF900,
                          0xFA30, 0xFAD9, 0x20000, 0x2B81D, 0x2F800, 0x2FA1D};
  const uint32_t other[] = {0x3006,  0x4DB6,  0x9FCC, 0xFA2E,  0xFA2F,  0xFA6E,    0xFA6F,
                            0x2B735, 0x2A6D7, 0x41,   0x2FA1E, 0x30000, 0xFFFFFFFF};
  for (uint32_t cp : cjk) EXPECT_TRUE(HasCJKProperty(cp)) << std::hex << cp;
  for (uint32_t cp : other) EXPECT_FALSE(HasCJKProperty(cp)) << std::hex << cp;
}

// CharProperties returns a bit set, so U+4E00 carries both spCJK and spCP936 while U+9FB0 is CJK
// but outside CP936. The range 0x00..0x7F is in and 0x80 is not.
TEST(CodePointClasses, CP936Membership) {
  const uint32_t in[] = {0x00, 0x7F, 0x00B7, 0x0401, 0x2605, 0x3000, 0x9FA5, 0xFFE5, 0xE7C7};
  const uint32_t out[] = {0x80, 0x03A2, 0x9FA6, 0xFF5F, 0x20000};
  for (uint32_t cp : in) EXPECT_TRUE(CharProperties(cp) & spCP936) << std::hex << cp;
  for (uint32_t cp : out) EXPECT_FALSE(CharProperties(cp) & spCP936) << std::hex << cp;
  EXPECT_EQ(CharProperties(0x4E00), spCJK | spCP936);
  EXPECT_EQ(CharProperties(0x9FB0), spCJK);
}

// The index is 1-based over UTF-16 units. The text is a, the pair for U+10000, b and a lone low
// surrogate, five units in all. Index 2 is the high half and yields the whole pair, while index 0
// and index 6 (past the end) fail.
TEST(CodePoints, AtIndex) {
  const std::u16string text = u"a\U00010000b\xDC00";
  uint32_t cp = 0;
  ASSERT_TRUE(CodePointAt(text, 2, cp));
  EXPECT_EQ(cp, 0x10000u);
  EXPECT_FALSE(CodePointAt(text, 3, cp));  // low half of the pair
  EXPECT_FALSE(CodePointAt(text, 0, cp));
  EXPECT_FALSE(CodePointAt(text, 6, cp));
  EXPECT_FALSE(CodePointAt(text, 5, cp));                        // lone low surrogate
  EXPECT_FALSE(CodePointAt(std::u16string(u"x\xD800"), 2, cp));  // high surrogate at the end
  EXPECT_FALSE(CodePointAt(std::u16string(u"\xD800y"), 1, cp));  // not followed by a low one
  ASSERT_TRUE(CodePointAt(std::u16string(u"\U0010FFFF"), 1, cp));
  EXPECT_EQ(cp, 0x10FFFFu);
}

// TextToCodePoints stops at the first unpaired surrogate, so "ab", lone low, "cd" gives only a and
// b. CodePointsToText skips values above 0x10FFFF and takes a 0-based start and a count, where 0
// means to the end. A count past the end is clamped, and start 1 with count 2 gives U+20000 then
// A.
TEST(CodePoints, TextRoundTrip) {
  EXPECT_EQ(TextToCodePoints(u"a\U00010000b"), (std::vector<uint32_t>{0x61, 0x10000, 0x62}));
  EXPECT_EQ(TextToCodePoints(std::u16string(u"ab\xDC00"
                                            u"cd")),
            (std::vector<uint32_t>{0x61, 0x62}));
  EXPECT_TRUE(TextToCodePoints(u"").empty());
  EXPECT_EQ(CodePointsToText({0x110000, 0x41}, 0, 0), u"A");
  const std::vector<uint32_t> cps = {0x4E00, 0x20000, 0x41, 0x42};
  EXPECT_EQ(CodePointsToText(cps, 0, 0), u"\u4E00\U00020000AB");
  EXPECT_EQ(CodePointsToText(cps, 1, 2), u"\U00020000A");
  EXPECT_EQ(CodePointsToText(cps, 2, 99), u"AB");
  EXPECT_EQ(CodePointsToText(cps, 4, 0), u"");
  EXPECT_EQ(CodePointsToText({}, 0, 0), u"");
}

// Searches from a 0-based start and returns -1 for no match or for a start outside the vector.
TEST(CodePoints, IndexOf) {
  const std::vector<uint32_t> cps = {5, 6, 5};
  EXPECT_EQ(IndexOfCodePoint(cps, 5, 0), 0);
  EXPECT_EQ(IndexOfCodePoint(cps, 5, 1), 2);
  EXPECT_EQ(IndexOfCodePoint(cps, 7, 0), -1);
  EXPECT_EQ(IndexOfCodePoint(cps, 5, -1), -1);
  EXPECT_EQ(IndexOfCodePoint(cps, 5, 3), -1);
}

// JoinStrings joins the first count items, capped at the array size. SplitString treats each
// character of the delimiter string as a separator and drops empty pieces. An empty input or an
// empty delimiter string gives 0 items.
TEST(StringHelpers, JoinAndSplit) {
  const TDynamicStringArray items = {u"a", u"b", u"c"};
  EXPECT_EQ(JoinStrings(items, 0, u','), u"");
  EXPECT_EQ(JoinStrings(items, 1, u','), u"a");
  EXPECT_EQ(JoinStrings(items, 3, u','), u"a,b,c");
  EXPECT_EQ(JoinStrings(items, 9, u','), u"a,b,c");  // never past the array

  TDynamicStringArray out;
  EXPECT_EQ(SplitString(u";;ab;;c;", out, u";"), 2);
  EXPECT_EQ(out, (TDynamicStringArray{u"ab", u"c"}));
  EXPECT_EQ(SplitString(u"a b,c", out, u" ,"), 3);
  EXPECT_EQ(SplitString(u"", out, u";"), 0);
  EXPECT_EQ(SplitString(u"abc", out, u""), 0);
}

// The range is inclusive and ordinal, so upper-case "B" sorts first and "z" at index 5 stays put.
// A reversed range, or an end past the array, leaves the size unchanged.
TEST(StringHelpers, SortAndUnique) {
  TDynamicStringArray items = {u"b", u"a", u"B", u"a", u"c", u"z"};
  QuickSortStrings(items, 0, 4);
  EXPECT_EQ(items, (TDynamicStringArray{u"B", u"a", u"a", u"b", u"c", u"z"}));
  QuickSortStrings(items, 3, 2);   // nothing
  QuickSortStrings(items, 0, 99);  // past the end: nothing, no out-of-bounds access
  EXPECT_EQ(items.size(), 6u);

  TDynamicStringArray u = {u"b", u"A", u"a", u"B", u"x"};
  int removed = -1;
  // Case-blind: of "a","A" (and "b","B") only the last of each run stays; "x" is past count.
  EXPECT_EQ(SortUniqueStrings(u, 4, CompareIgnoringCase, &removed), 2);
  // removed counts the items dropped. Items past count (here "x") are kept after the unique ones,
  // so the array shrinks from 5 to 3.
  EXPECT_EQ(removed, 2);
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[2], u"x");
  // With count 1 there is nothing to merge, so one item stays and removed is 0.
  EXPECT_EQ(SortUniqueStrings(u, 1, CompareOrdinal, &removed), 1);
  EXPECT_EQ(removed, 0);
}

// With true, duplicates are matched case-sensitively and the list sorts ordinally with upper case
// first. With false, "A"/"a" and "B"/"b" merge, leaving two. StringListToArray with true
// upper-cases Latin, Cyrillic and fullwidth letters and leaves U+4E00 unchanged.
TEST(StringHelpers, DedupeAndListToArray) {
  std::vector<std::u16string> list = {u"b", u"A", u"a", u"B", u"a"};
  DedupeStringList(list, true);
  EXPECT_EQ(list, (std::vector<std::u16string>{u"A", u"B", u"a", u"b"}));
  DedupeStringList(list, false);
  EXPECT_EQ(list.size(), 2u);
  TDynamicStringArray items;
  EXPECT_EQ(StringListToArray({u"ab", u"\u00e9x\u0451\uff41\u4e00"}, items, true), 2);
  EXPECT_EQ(items, (TDynamicStringArray{u"AB", u"\u00c9X\u0401\uff21\u4e00"}));
  EXPECT_EQ(StringListToArray({u"ab"}, items, false), 1);
  EXPECT_EQ(items, (TDynamicStringArray{u"ab"}));
}

using DataFolders = testing::DataFolderEnv;

// The relative name is joined onto the user folder, or onto the common folder when the flag is
// true. Once a sibling named like the user folder plus "Low" exists, it is used instead. Folders
// come back with a trailing slash.
TEST_F(DataFolders, LowSiblingWinsWhenPresent) {
  const std::string local = (root_ / "user").string();
  EXPECT_EQ(GetDataFilePath("morvik6/zi/hzbs.dat", false), local + "/morvik6/zi/hzbs.dat");
  EXPECT_EQ(GetUserDataFolder(), local + "/");
  std::filesystem::create_directories(root_ / "userLow");
  EXPECT_EQ(GetDataFilePath("morvik6/zi/hzbs.dat", false), local + "Low/morvik6/zi/hzbs.dat");
  EXPECT_EQ(GetUserDataFolder(), local + "Low/");
  EXPECT_EQ(GetDataFilePath("", true), (root_ / "common").string() + "/");
  EXPECT_EQ(GetCommonDataFolder(), (root_ / "common").string() + "/");
}

// GetFileSizeInfo splits the size into low and high 32-bit halves and returns false for a missing
// file. FileSizeInRange checks an inclusive range and is false for a missing file.
TEST_F(DataFolders, FileSizeChecks) {
  const auto file = root_ / "user" / "f.bin";
  std::ofstream(file) << std::string(10, 'x');
  uint32_t low = 0, high = 1;
  ASSERT_TRUE(GetFileSizeInfo(file.string(), low, high));
  EXPECT_EQ(low, 10u);
  EXPECT_EQ(high, 0u);
  EXPECT_FALSE(GetFileSizeInfo((root_ / "none").string(), low, high));
  EXPECT_TRUE(FileSizeInRange(file.string(), 10, 10));
  EXPECT_FALSE(FileSizeInRange(file.string(), 11, 20));
  EXPECT_FALSE(FileSizeInRange(file.string(), 0, 9));
  EXPECT_FALSE(FileSizeInRange((root_ / "none").string(), 0, 100));
}

// PickByVista returns its first argument, and GetFontsFolder(true) gives the upper-case fonts
// path.
TEST(VistaFuns, NewerSystemRules) {
  EXPECT_EQ(PickByVista("new", "old"), "new");
  EXPECT_EQ(GetFontsFolder(true), "/USR/SHARE/FONTS");
}

}  // namespace
}  // namespace chardata

namespace chardata {
namespace {

// Each case is checked in both directions, valid UTF-8 to UTF-16 and back.
TEST(TextEncodings, Utf8AndUtf16) {
  struct Case {
    std::string utf8;
    std::u16string text;
  };
  const Case cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xE4\xB8\x80\xE6\xB1\x89", u"\u4E00\u6C49"},
      {"\xF0\xA0\x80\x80x", u"\U00020000x"},
      {"\xC3\xA9\xF4\x8F\xBF\xBF", u"\u00E9\U0010FFFF"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Utf8ToText(c.utf8), c.text) << c.utf8;
    EXPECT_EQ(TextToUtf8(c.text), c.utf8) << c.utf8;
  }
  // Invalid input becomes U+FFFD, one per bad byte, and decoding goes on after it.
  EXPECT_EQ(Utf8ToText("a\xFF"
                       "b"),
            u"a\uFFFDb");
  EXPECT_EQ(Utf8ToText("\xC0\xAF"), u"\uFFFD\uFFFD");            // overlong
  EXPECT_EQ(Utf8ToText("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(Utf8ToText("\xE4\xB8"), u"\uFFFD\uFFFD");            // cut short
  // Going the other way, an unpaired high surrogate becomes the UTF-8 form of U+FFFD.
  EXPECT_EQ(TextToUtf8(std::u16string(u"x\xD800")), "x\xEF\xBF\xBD");
}

// The same rules apply with UTF-32 output.
TEST(TextEncodings, Utf8AndCodePoints) {
  const std::string utf8 = "a\xC3\xA9\xE4\xB8\x80\xF0\xA0\x80\x80";
  EXPECT_EQ(Utf8ToCodePoints(utf8), (std::u32string{0x61, 0xE9, 0x4E00, 0x20000}));
  EXPECT_EQ(CodePointsToUtf8(U"a\u00E9\u4E00\U00020000"), utf8);
  // Each bad byte is one U+FFFD, as in the UTF-16 conversion.
  EXPECT_EQ(Utf8ToCodePoints("\xF4\x90\x80\x80"), std::u32string(4, 0xFFFD));  // past U+10FFFF
  EXPECT_EQ(Utf8ToCodePoints("\xE0\x80\xAFz"), (std::u32string{0xFFFD, 0xFFFD, 0xFFFD, 'z'}));
}

// Two-byte CP936 sequences map to CJK characters and ASCII passes through. A code point with no
// CP936 form becomes "?".
TEST(TextEncodings, CodePage936) {
  EXPECT_EQ(Cp936ToText("\xD2\xBB\xBA\xBA"
                        "a"),
            u"\u4E00\u6C49a");
  EXPECT_EQ(TextToCp936(u"\u4E00\u6C49a"),
            "\xD2\xBB\xBA\xBA"
            "a");
  EXPECT_EQ(TextToCp936(u"\U0001F600"), "?");
}

}  // namespace
}  // namespace chardata
