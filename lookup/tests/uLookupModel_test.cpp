/*
 * Tests the lookup model, which fills a radical grid from a radical index and lists one radical's
 * characters into a character grid, along with the text helpers TrimText, CanSearch and
 * CharInfoOf. Fixtures are built in memory. RadicalIndex writes a little-endian byte image of an
 * index and loads it into a TBSData that a static list keeps alive, and CoverageOf writes a bitmap
 * coverage file into a temporary folder and decodes it. Each test calls FillRadicalGrid before
 * ListRadicalChars, then reads the grids back as '|'-joined rows through Row and Rows. The
 * GeneratedData tests run only when the build produced the data file, and check the model against
 * figures that a Python script derives from Unihan.
 */
#include "lookup/uLookupModel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chardata/uCommonFuns.h"
#include "chardata/uPubFuns.h"
#include "lookup/uFontUtils.h"
#include "platform/fonts/font_settings.h"

namespace lookup {
namespace {

namespace fs = std::filesystem;

// Converts UTF-8 literals to the UTF-16 text the model uses; Utf8 converts back, so gtest can
// compare and print std::string values.
std::u16string U(const std::string &utf8) {
  return chardata::Utf8ToText(utf8);
}
std::string Utf8(const std::u16string &text) {
  return chardata::TextToUtf8(text);
}
// Text of one code point, used to compare grid cells with code points; 0x20000 becomes two UTF-16
// units.
std::u16string Char(uint32_t cp) {
  return chardata::CodePointsToText({cp}, 0, 0);
}

// A fresh folder for this test, removed with it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp fills in the XXXXXX in place, so the pattern's own buffer is passed through data();
    // failure throws, so no test writes into an unknown folder.
    std::string pattern = (fs::temp_directory_path() / "lookupmodel.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    fs::remove_all(path_, ec);
  }
  const fs::path &path() const { return path_; }

 private:
  fs::path path_;
};

// ---- Fixture files ------------------------------------------------------------------

struct Radical {
  int32_t cp;
  uint8_t strokes;
  std::vector<std::pair<int32_t, uint8_t>> chars;  // code point, remaining strokes
};

// Overwrites four bytes at an existing offset, least significant byte first; used to patch a count
// once the body is known.
void PutI32Into(std::vector<uint8_t> &out, size_t at, int32_t v) {
  for (size_t i = 0; i < 4; ++i)
    out[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Appends the same little-endian layout, so 0x4E00 becomes 00 4E 00 00.
void PutI32(std::vector<uint8_t> &out, int32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// A radical index holding these radicals and their characters, in this order.
TBSData &RadicalIndex(const std::vector<Radical> &radicals) {
  // head collects the header and the radical records, body the character records; they are joined
  // once all counts are known.
  std::vector<uint8_t> head, body;
  int32_t count = 0;
  for (const Radical &r : radicals) count += static_cast<int32_t>(r.chars.size());
  // Header: the value 1, the character count (patched later), the radical count, then two zero
  // ints.
  PutI32(head, 1);
  PutI32(head, count);
  PutI32(head, static_cast<int32_t>(radicals.size()));
  PutI32(head, 0);  // a one-entry per-code-point index, not read by the window
  PutI32(head, 0);
  // Index of each radical's first character record; radicals with 3 and 2 characters get first 0
  // and 3.
  int32_t first = 0;
  for (const Radical &r : radicals) {
    PutI32(head, r.cp);
    PutI32(head, first);
    PutI32(head, static_cast<int32_t>(r.chars.size()));
    // A radical record is 13 bytes: code point, first, count, then one stroke-count byte.
    head.push_back(r.strokes);
    first += static_cast<int32_t>(r.chars.size());
    for (const auto &[cp, remaining] : r.chars) {
      PutI32(body, cp);
      // A character record is 11 bytes: the code point, then seven bytes with the remaining
      // strokes in the third.
      body.insert(body.end(), {0, 0, remaining, 0, 0, 0, 0});
    }
  }
  if (count == 0) {  // the file needs a character record, even one no radical owns
    PutI32(body, 0x4E00);
    body.insert(body.end(), 7, 0);
    ++count;
  }
  // -1 ends the radical records, so the character records follow it.
  PutI32(head, -1);
  head.insert(head.end(), body.begin(), body.end());
  // The placeholder record can raise count after the header was written, so the field at offset 4
  // is rewritten.
  PutI32Into(head, 4, count);
  static std::vector<std::unique_ptr<TBSData>> keep;  // the model keeps only a copy
  // The path never exists, so LoadFromBytes alone fills the data; the static list keeps each
  // object alive for the whole run, and the returned reference stays valid.
  keep.push_back(std::make_unique<TBSData>("/nonexistent/hzbs.dat"));
  EXPECT_TRUE(keep.back()->LoadFromBytes(head.data(), head.size()));
  return *keep.back();
}

// A coverage that holds exactly these code points, read from a coverage file.
TCMapDataDecoder CoverageOf(const std::set<uint32_t> &covered) {
  TempDir dir;
  // Bit cp & 7 of byte cp >> 3 marks a covered code point; 0x4E01 sets bit 1 of byte 0x9C0.
  std::vector<uint8_t> bytes(kCoverageBitmapBytes, 0);
  for (uint32_t cp : covered) bytes[cp >> 3] |= static_cast<uint8_t>(1u << (cp & 7));
  // A UTF-16LE name follows the bitmap; the range-for walks the whole array, so the terminating
  // zero unit is written too.
  for (char16_t unit : u"(Fixture)") {
    bytes.push_back(static_cast<uint8_t>(unit));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  const std::string path = (dir.path() / "cmap.dat").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Decoded while the file still exists; dir removes the folder when the function returns.
  return TCMapDataDecoder::CreateFromFile(path);
}

// Row r of a grid as text: its cells joined with '|', trailing empty cells dropped.
std::string Row(const TGridCells &grid, int row) {
  std::string out;
  // The scan stops at column 0, so the label cell is always kept; a row with every cell empty
  // gives "".
  int last = grid.ColCount() - 1;
  while (last > 0 && grid.Cell(last, row).empty()) --last;
  for (int col = 0; col <= last; ++col) out += (col ? "|" : "") + Utf8(grid.Cell(col, row));
  return out;
}

std::vector<std::string> Rows(const TGridCells &grid) {
  std::vector<std::string> out;
  for (int row = 0; row < grid.RowCount(); ++row) out.push_back(Row(grid, row));
  return out;
}

// n characters from cp on, all with the same remaining strokes.
std::vector<std::pair<int32_t, uint8_t>> SameCount(int32_t cp, int n, uint8_t remaining) {
  std::vector<std::pair<int32_t, uint8_t>> out;
  for (int i = 0; i < n; ++i) out.push_back({cp + i, remaining});
  return out;
}

// Cells in the layout Row produces, so Chars(0x4E00, 2) is "一|丁".
std::string Chars(int32_t cp, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "|" : "") + Utf8(Char(static_cast<uint32_t>(cp + i)));
  return out;
}

// ---- Radical grid -------------------------------------------------------------------

TEST(LookupModel, RadicalGridRowsByStrokeCount) {
  // Ten one-stroke radicals fill a row of nine and a continuation row with an empty label; groups
  // 1 to 13 each get a row even when empty.
  std::vector<Radical> radicals;
  for (int i = 0; i < 10; ++i) radicals.push_back({0x4E00 + i, 1, {}});
  radicals.push_back({0x53E3, 3, {}});
  radicals.push_back({0x9F8D, 16, {}});  // in the last group, before the 14-stroke one
  radicals.push_back({0x9F3B, 14, {}});
  radicals.push_back({0x4E59, 0, {}});  // no group takes it
  TLookupModel model(CoverageOf({}));
  // The count takes in all 14 radicals, even 乙 with zero strokes, which no row shows.
  EXPECT_EQ(model.FillRadicalGrid(RadicalIndex(radicals)), U("偏旁部首：共14个"));

  std::vector<std::string> expected = {"1|" + Chars(0x4E00, 9), "|" + Chars(0x4E09, 1), "2",
                                       "3|口"};
  for (int s = 4; s <= 13; ++s) expected.push_back(std::to_string(s));
  // The 14+ group keeps index order, so the 16-stroke 龍 stands before the 14-stroke 鼻.
  expected.push_back("14+|龍|鼻");
  // Fourteen filled rows plus the 14+ row make fifteen, so two empty rows follow.
  expected.resize(17);  // the grid starts with seventeen rows
  EXPECT_EQ(Rows(model.RadicalGrid()), expected);
}

TEST(LookupModel, RadicalGridGrowsPastSeventeenRows) {
  std::vector<Radical> radicals;
  for (int i = 0; i < 40; ++i) radicals.push_back({0x9F00 + i, 15, {}});
  TLookupModel model(CoverageOf({}));
  model.FillRadicalGrid(RadicalIndex(radicals));
  const TGridCells &grid = model.RadicalGrid();
  // Groups 1 to 13 take rows 0 to 12; the forty 15-stroke radicals fill 9 + 9 + 9 + 9 + 4 cells
  // from row 13.
  ASSERT_EQ(grid.RowCount(), 18);  // 13 rows for 1..13, then 14+ on five rows
  EXPECT_EQ(Row(grid, 13), "14+|" + Chars(0x9F00, 9));
  for (int row = 14; row < 17; ++row)
    EXPECT_EQ(Row(grid, row), "|" + Chars(0x9F00 + 9 * (row - 13), 9));
  // 0x9F00 + 36 is 0x9F24, the first of the last four.
  EXPECT_EQ(Row(grid, 17), "|" + Chars(0x9F24, 4));
}

// ---- Character grid -----------------------------------------------------------------

TEST(LookupModel, CharacterRowsContinueAndEmptyCountsLeaveNoRow) {
  // Counts 0, 3 and 40 occur, so only those get rows; a character row holds thirteen cells, so
  // twenty of count 3 split 13 and 7.
  auto chars = SameCount(0x4E00, 1, 0);
  const auto twenty = SameCount(0x4E10, 20, 3);
  chars.insert(chars.end(), twenty.begin(), twenty.end());
  chars.push_back({0x4F00, 40});  // 35 and more share the last row
  std::set<uint32_t> all;
  for (const auto &c : chars) all.insert(static_cast<uint32_t>(c.first));
  TLookupModel model(CoverageOf(all));
  model.FillRadicalGrid(RadicalIndex({{0x4E00, 1, chars}}));

  // Every character is covered, so total and supported are both 1 + 20 + 1 = 22.
  EXPECT_EQ(model.ListRadicalChars(u"一", false), U("部首【一】汉字22个，系统字体支持22个"));
  const TGridCells &grid = model.HanziGrid();
  EXPECT_EQ(Rows(grid),
            (std::vector<std::string>{"0|一", "3|" + Chars(0x4E10, 13), " |" + Chars(0x4E1D, 7),
                                      "35+|" + Chars(0x4F00, 1)}));
  // Unlike the radical grid's empty label, a character continuation row is labelled with one
  // space.
  EXPECT_EQ(grid.Cell(0, 2), u" ");  // the continuation row's first cell is a single blank
}

// Without listAll, uncovered characters are dropped and a count left empty gets no row; with it,
// index order is kept, so 七 stays between 丁 and 丂.
TEST(LookupModel, CharactersTheFontCannotShow) {
  // 丁 and 丂 covered, 七 and 丄 not; 丄 is alone in its count.
  const std::vector<std::pair<int32_t, uint8_t>> chars = {
      {0x4E01, 1}, {0x4E03, 1}, {0x4E02, 1}, {0x4E04, 2}};
  struct Case {
    bool listAll;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {false, {"1|丁|丂"}},
      {true, {"1|丁|七|丂", "2|丄"}},
  };
  for (const Case &c : cases) {
    TLookupModel model(CoverageOf({0x4E01, 0x4E02}));
    model.FillRadicalGrid(RadicalIndex({{0x4E00, 1, chars}}));
    // The summary counts all four characters and the two covered ones, whatever listAll is.
    EXPECT_EQ(model.ListRadicalChars(u"一", c.listAll), U("部首【一】汉字4个，系统字体支持2个"));
    EXPECT_EQ(Rows(model.HanziGrid()), c.rows) << "listAll " << c.listAll;
  }
}

TEST(LookupModel, NothingToShowLeavesAnEmptyGrid) {
  TLookupModel model(CoverageOf({}));
  // Nothing is covered, so no count gets a row.
  model.FillRadicalGrid(RadicalIndex({{0x4E00, 1, {{0x4E01, 1}, {0x4E03, 30}}}}));
  EXPECT_EQ(model.ListRadicalChars(u"一", false), U("部首【一】汉字2个，系统字体支持0个"));
  // With nothing to show, one empty row is left.
  EXPECT_EQ(Rows(model.HanziGrid()), std::vector<std::string>{""});
}

TEST(LookupModel, UnknownRadicalEmptiesTheGrid) {
  TLookupModel model(CoverageOf({0x4E01}));
  model.FillRadicalGrid(RadicalIndex({{0x4E00, 1, {{0x4E01, 1}}}}));
  ASSERT_TRUE(model.ListRadicalChars(u"一", false));
  ASSERT_EQ(model.HanziGrid().Cell(1, 0), u"丁");
  // An unknown radical, empty text and text with a trailing blank are all refused, so
  // ListRadicalChars does not trim.
  for (const char16_t *text : {u"口", u"", u"一 "}) {
    EXPECT_FALSE(model.ListRadicalChars(text, true));
    // A refused listing leaves two empty rows, dropping what the earlier listing wrote.
    EXPECT_EQ(Rows(model.HanziGrid()), (std::vector<std::string>{"", ""}));
  }
}

TEST(LookupModel, CodePointBeyondTheCoverageEndsTheListing) {
  TLookupModel model(CoverageOf({0x4E01}));
  // 0x30000 lies past the coverage bitmap, so looking it up throws while the 2-stroke row is being
  // filled.
  model.FillRadicalGrid(RadicalIndex({{0x4E00, 1, {{0x4E01, 1}, {0x30000, 2}, {0x4E03, 3}}}}));
  EXPECT_THROW(model.ListRadicalChars(u"一", true), std::out_of_range);
  EXPECT_EQ(Row(model.HanziGrid(), 0), "1|丁");  // what was listed before stays
  // The label of the 2-stroke row was written before the throw.
  EXPECT_EQ(Row(model.HanziGrid(), 1), "2");
}

// ---- Texts --------------------------------------------------------------------------

TEST(LookupModel, TrimAndSearchableText) {
  struct Case {
    std::u16string in, trimmed;
    bool searchable;
  };
  // Only ASCII blanks and control characters are trimmed, at both ends. Only the one-unit result
  // counts as searchable; a character above U+FFFF takes two units and does not.
  const Case cases[] = {
      {u" \t一\r\n", u"一", true},
      {u"\u3000一", u"\u3000一", false},  // an ideographic space is no blank
      {u"\x01 a b \x1f", u"a b", false},
      {u"   ", u"", false},
      {u"\U00020000", u"\U00020000", false},  // two UTF-16 units
  };
  for (const Case &c : cases) {
    EXPECT_EQ(TrimText(c.in), c.trimmed) << Utf8(c.in);
    EXPECT_EQ(CanSearch(TrimText(c.in)), c.searchable) << Utf8(c.in);
  }
}

TEST(LookupModel, TextThatIsNoCodePointShowsNothing) {
  // No character table is touched: the data folders are empty.
  setenv("MORVIK_COMMON_DATA", "/nonexistent-lookup-common", 1);
  setenv("XDG_DATA_HOME", "/nonexistent-lookup-user", 1);
  // A lone low or high surrogate is no code point, so every field stays empty.
  for (const std::u16string &text : {std::u16string(u"\xDC00"), std::u16string(u"\xD840")}) {
    const TCharInfo info = CharInfoOf(text);
    EXPECT_TRUE(info.HZ.empty() && info.PY.empty() && info.Code.empty());
  }
  // 0x30000 is past the coverage range and throws, as in the listing test.
  EXPECT_THROW(CharInfoOf(u"\U00030000"), std::out_of_range);
}

// ---- Against the data generated from Unihan ----------------------------------------

const char kUnicodeDir[] = "/usr/share/unicode";
const char kWqyFont[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Runs the helper script and returns all of its stdout; if popen fails the result is empty, so the
// caller's parse fails. A nonzero exit status fails the test.
std::string RunPython(const std::string &args) {
  const std::string cmd = std::string("/usr/bin/python3 '") + MORVIK_SOURCE_DIR +
                          "/lookup/tests/unihan_radicals.py' " + args;
  std::string out;
  FILE *pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << cmd;
  return out;
}

// Skips when the build did not generate hzbs.dat, points the common data at the build's data
// folder and the user folder at a missing path, and makes any message sent to the sink fail the
// test; TearDown restores the previous sink.
class GeneratedData : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string file = std::string(MORVIK_DATA_DIR) + "/morvik6/zi/hzbs.dat";
    if (!fs::exists(file)) GTEST_SKIP() << "this build does not generate " << file;
    setenv("MORVIK_COMMON_DATA", MORVIK_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/nonexistent-lookup-user", 1);
    previous_ = chardata::SetMessageSink(
        [](chardata::TMessageKind, const std::string &, const std::string &text) {
          ADD_FAILURE() << "unexpected message " << text;
        });
  }
  void TearDown() override { chardata::SetMessageSink(previous_); }

  // The coverage of the character grid's face when it stands for WenQuanYi Micro Hei, the
  // only font of the catalogue.
  TCMapDataDecoder WqyCoverage() {
    const std::string ini = (dir_.path() / "fonts.ini").string();
    // The Substitutes entry maps 新宋体 to the WenQuanYi face, so CreateForFace resolves that name to
    // kWqyFont.
    std::ofstream(ini) << "[Fonts]\nWenQuanYi Micro Hei (TrueType)=" << kWqyFont
                       << "\n[Substitutes]\n新宋体=WenQuanYi Micro Hei\n";
    TFontTools tools(platform::ReadFontSettingsIni(ini));
    return TCMapDataDecoder::CreateForFace("新宋体", tools);
  }

  TempDir dir_;
  chardata::TMessageSink previous_;
};

TEST_F(GeneratedData, RadicalGridAgreesWithUnihanStrokes) {
  std::map<uint32_t, int> strokes;
  std::istringstream lines(RunPython(std::string("strokes ") + kUnicodeDir));
  unsigned cp = 0;
  int n = 0;
  while (lines >> std::hex >> cp >> std::dec >> n) strokes[cp] = n;
  ASSERT_GT(strokes.size(), 214u);

  TLookupModel model(CoverageOf({}));
  const std::u16string left = model.FillRadicalGrid(BSData());
  const size_t count = model.RadicalData().Radicals->size();
  EXPECT_EQ(left, U("偏旁部首：共" + std::to_string(count) + "个"));
  const TGridCells &grid = model.RadicalGrid();
  int group = 0;
  size_t listed = 0;
  bool rowWasFull = false;
  // Each labelled row starts the next group, and a continuation only follows a full row of nine.
  // Each cell's stroke count, capped at 14, must equal its group.
  for (int row = 0; row < grid.RowCount(); ++row) {
    const std::u16string label = grid.Cell(0, row);
    int filled = 0;
    while (filled < 9 && !grid.Cell(filled + 1, row).empty()) ++filled;
    // Cells after the first empty one must stay empty, so a row has no gaps.
    for (int col = filled + 1; col <= 9; ++col) EXPECT_TRUE(grid.Cell(col, row).empty());
    if (!label.empty()) {
      ++group;
      EXPECT_EQ(Utf8(label), std::to_string(group) + (group == 14 ? "+" : ""));
    } else if (filled > 0) {
      EXPECT_TRUE(rowWasFull) << "a continuation row follows a full row, row " << row;
    }
    rowWasFull = filled == 9;
    for (int col = 1; col <= filled; ++col) {
      const std::vector<uint32_t> cps = chardata::TextToCodePoints(grid.Cell(col, row));
      ASSERT_EQ(cps.size(), 1u);
      ASSERT_TRUE(strokes.count(cps[0])) << std::hex << cps[0];
      EXPECT_EQ(std::min(strokes[cps[0]], 14), group) << Utf8(grid.Cell(col, row));
      ++listed;
    }
  }
  EXPECT_EQ(group, 14);
  EXPECT_EQ(listed, count);
  // 一 takes three UTF-8 bytes, so five bytes cover the label, the separator and the first radical.
  EXPECT_EQ(Row(grid, 0).substr(0, 5), "1|一");
}

TEST_F(GeneratedData, TwentyCharactersOfOneCountFillARowAndAHalf) {
  // Radical 一 has twenty characters of two remaining strokes.
  TLookupModel model(WqyCoverage());
  model.FillRadicalGrid(BSData());
  ASSERT_TRUE(model.ListRadicalChars(u"一", true));
  // groups[2] holds the characters with two remaining strokes, in grid order.
  const auto groups = BSData().CharactersOfRadical(u"一");
  ASSERT_EQ(groups[2].size(), 20u);
  const TGridCells &grid = model.HanziGrid();
  int row = 0;
  while (row < grid.RowCount() && grid.Cell(0, row) != u"2") ++row;
  ASSERT_LT(row + 1, grid.RowCount());
  EXPECT_EQ(grid.Cell(0, row + 1), u" ");
  EXPECT_EQ(grid.Cell(0, row + 2), u"3");
  for (int i = 0; i < 20; ++i) {
    // Character i sits in column 1 + i % 13 of row row + i / 13; i = 19 lands in column 7 of the
    // continuation row.
    EXPECT_EQ(grid.Cell(1 + i % 13, row + i / 13), Char(groups[2][static_cast<size_t>(i)])) << i;
  }
  // Only seven cells of the continuation row are filled, so column 8 is empty.
  EXPECT_TRUE(grid.Cell(8, row + 1).empty());
}

TEST_F(GeneratedData, SummaryCountsAgreeWithUnihanAndFcQuery) {
  if (!fs::exists(kWqyFont)) GTEST_SKIP() << kWqyFont << " is not installed";
  std::istringstream counts(
      RunPython(std::string("coverage ") + kUnicodeDir + " 30 '" + kWqyFont + "' 0"));
  int total = 0, supported = 0;
  ASSERT_TRUE(counts >> total >> supported);
  ASSERT_GT(total, supported);  // radical 口 reaches far into the extension blocks
  ASSERT_GT(supported, 0);

  TLookupModel model(WqyCoverage());
  model.FillRadicalGrid(BSData());
  for (bool listAll : {false, true}) {
    EXPECT_EQ(model.ListRadicalChars(u"口", listAll),
              U("部首【口】汉字" + std::to_string(total) + "个，系统字体支持" +
                std::to_string(supported) + "个"));
    int listed = 0;
    const TGridCells &grid = model.HanziGrid();
    for (int row = 0; row < grid.RowCount(); ++row) {
      for (int col = 1; col < grid.ColCount(); ++col) listed += !grid.Cell(col, row).empty();
    }
    // Every character of 口 is listed with listAll, and only the covered ones without it.
    EXPECT_EQ(listed, listAll ? total : supported);
  }
}

TEST_F(GeneratedData, CharacterInformation) {
  struct Case {
    std::u16string text;
    std::string code, reading;
  };
  const Case cases[] = {
      {u"一", "4E00(Unicode)", "yi1"},
      {u"\U00020000", "20000(Unicode)", "he1"},
      {u"口", "53E3(Unicode)", "kou3"},
  };
  for (const Case &c : cases) {
    const TCharInfo info = CharInfoOf(c.text);
    EXPECT_EQ(info.HZ, c.text);
    EXPECT_EQ(Utf8(info.Code), c.code);
    // Wrapping the ';'-separated readings in ';' makes the search match whole readings only, so
    // "yi1" cannot match inside a longer reading.
    std::u16string readings = u";" + info.PY + u";";
    EXPECT_NE(readings.find(U(";" + c.reading + ";")), std::u16string::npos) << Utf8(info.PY);
  }
}

}  // namespace
}  // namespace lookup
