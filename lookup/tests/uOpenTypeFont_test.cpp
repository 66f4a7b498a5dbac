/*
 * Tests TOpenTypeFontFile on fixture fonts: it filters name-table records into face names, finds
 * faces by name, reads code-point ranges from the Windows cmap subtables and handles collections.
 * Malformed inputs are built by patching big-endian fields of a fixture at offsets found through
 * RecordOf and TableOf. OpenBytes writes them to a scratch file, opens it and gathers the font
 * count, the named count and every named font's ranges. A path that cannot be opened raises
 * EFontFileError with the system error, while damaged contents only shrink what is reported and
 * are described by Problem().
 */
#include "lookup/uOpenTypeFont.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lookup/tests/font_fixtures.h"
#include "lookup/uByteEndian.h"

namespace {

using lookup::TCMap_SingleOTF;
using lookup::TOpenTypeFontFile;
using lookup::TRanges_cmap;
using Bytes = std::vector<std::uint8_t>;
using fonttest::Fixture;

TEST(OpenTypeFont, NameTableRules) {
  TOpenTypeFontFile f(Fixture("names.ttf"));
  EXPECT_EQ(f.FontCount(), 1);
  EXPECT_FALSE(f.IsCollection());
  // Only fonts that keep at least one accepted name are counted as named.
  ASSERT_EQ(f.NamedFontCount(), 1);
  // Kept: platform-3 full names in the listed languages, trimmed, the encoding-3 names in
  // both layouts decoded alike, one of two names that differ only in case. Dropped:
  // family names, Macintosh and encoding-10 names, French, a zero unit inside, a Unicode
  // record whose bytes begin with the letters "HanD", '*' and '\'.
  const std::vector<std::string> expected = {"Fixture Sans", "HanDwritten", "Padded Name", "Song黑",
                                             "Trailing",     "宋体",        "测试黑体"};
  EXPECT_EQ(f.GetFontNames()[0].Names, expected);
  EXPECT_EQ(f.GetFontNames()[0].FontIndex, 0);
}

TEST(OpenTypeFont, FindFaceIgnoresCase) {
  TOpenTypeFontFile f(Fixture("names.ttf"));
  int pos = -1;
  // Matching ignores case but takes whole names: "Fixture" alone finds nothing, and dropped
  // Macintosh names are never found.
  EXPECT_TRUE(f.FindFace("FIXTURE sans", &pos));
  EXPECT_EQ(pos, 0);
  EXPECT_TRUE(f.FindFace("宋体", &pos));
  EXPECT_FALSE(f.FindFace("Mac Name", &pos));
  EXPECT_FALSE(f.FindFace("Fixture", &pos));
}

TEST(OpenTypeFont, RangesOfBothWindowsSubtablesAppended) {
  TOpenTypeFontFile f(Fixture("names.ttf"));
  TCMap_SingleOTF info;
  // The Unicode-platform subtable (U+3000..) is not read; the whole 4E00..9FA5 segment
  // counts although it maps to no glyph; the reversed segment is put in order.
  const TRanges_cmap expected = {
      {0x41, 0x5A}, {0x61, 0x7A}, {0x4E00, 0x9FA5}, {0x20000, 0x2000F}, {0x1F600, 0x1F600}};
  // GetFontInfo returns the number of ranges read, here five; NameCount matches the seven kept
  // names.
  ASSERT_EQ(f.GetFontInfo("fixture sans", info), 5);
  EXPECT_EQ(info.Ranges, expected);
  EXPECT_EQ(info.FileName, Fixture("names.ttf"));
  EXPECT_EQ(info.NameCount, 7);
  EXPECT_EQ(info.Font.FontIndex, 0);

  TRanges_cmap direct;
  EXPECT_EQ(f.ReadCMapRanges(0, direct), 5);
  EXPECT_EQ(direct, expected);
  // Font index 1 does not exist in a single font, so no ranges are read.
  EXPECT_EQ(f.ReadCMapRanges(1, direct), 0);
  EXPECT_EQ(f.GetFontInfo("no such face", info), 0);
}

TEST(OpenTypeFont, FontWithoutAcceptedNamesIsNotNamed) {
  TOpenTypeFontFile f(Fixture("only_mac.ttf"));
  EXPECT_EQ(f.FontCount(), 1);
  EXPECT_EQ(f.NamedFontCount(), 0);
  TCMap_SingleOTF info;
  EXPECT_EQ(f.GetFontInfo("Mac Only", info), 0);
  TRanges_cmap ranges;
  EXPECT_EQ(f.ReadCMapRanges(0, ranges), 0);  // it has a cmap, but no names
}

TEST(OpenTypeFont, CollectionWhoseFirstFontIsUnnamed) {
  TOpenTypeFontFile f(Fixture("first_unnamed.ttc"));
  EXPECT_TRUE(f.IsCollection());
  EXPECT_EQ(f.FontCount(), 2);
  const lookup::TFontNames names = f.GetFontNames();
  ASSERT_EQ(names.size(), 1u);
  // FontIndex keeps the position in the collection even though this is the only named font.
  EXPECT_EQ(names[0].FontIndex, 1);
  EXPECT_EQ(names[0].Names, std::vector<std::string>{"Second Face"});
  TCMap_SingleOTF info;
  ASSERT_EQ(f.GetFontInfo("Second Face", info), 1);
  EXPECT_EQ(info.Font.FontIndex, 1);
  EXPECT_EQ(info.Ranges, (TRanges_cmap{{0x3400, 0x4DB5}}));
}

TEST(OpenTypeFont, UnopenableFileRaises) {
  const std::pair<std::string, int> cases[] = {{Fixture("no-such-file.ttf"), ENOENT},
                                               {fonttest::FixtureDir(), EISDIR}};
  // A missing file and a folder both throw the same message, with errno telling them apart.
  for (const auto &[path, error] : cases) {
    try {
      TOpenTypeFontFile f(path);
      ADD_FAILURE() << path << " opened";
    } catch (const lookup::EFontFileError &e) {
      EXPECT_STREQ(e.what(), "Failed on Create OTFF: CreateFile");
      EXPECT_EQ(e.SystemError(), error) << path;
    }
  }
}

// --- malformed files -------------------------------------------------------------------

void PutU16(Bytes &b, std::size_t at, std::uint16_t v) {
  // Font fields are big-endian, so the most significant byte comes first; 0xFFFFFFF0 becomes FF FF
  // FF F0.
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void PutU32(Bytes &b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Offset of the table record of tag in the single-font directory at dirOffset.
std::size_t RecordOf(const Bytes &b, std::size_t dirOffset, const char *tag) {
  // The directory keeps its table count at offset 4, followed by 16-byte records from offset 12:
  // tag, checksum, offset at +8, length at +12.
  const std::size_t n = lookup::ReadU16BE(&b[dirOffset + 4]);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = dirOffset + 12 + 16 * i;
    if (std::memcmp(&b[at], tag, 4) == 0) return at;
  }
  // Throws rather than return a wrong offset, so a changed fixture fails loudly instead of
  // patching the wrong bytes.
  throw std::runtime_error(std::string("fixture has no table ") + tag);
}
std::size_t TableOf(const Bytes &b, const char *tag) {
  // The table's offset, read from its record in the directory of the font at offset 0.
  return lookup::ReadU32BE(&b[RecordOf(b, 0, tag) + 8]);
}

struct Opened {
  int fonts = -1;
  int named = -1;
  TRanges_cmap ranges;
};

Opened OpenBytes(const Bytes &bytes, const std::string &name) {
  // Each call overwrites the same scratch file; ranges are gathered only from fonts that kept a
  // name.
  const std::string path = fonttest::ScratchDir() + "/" + name;
  fonttest::WriteBytes(path, bytes);
  TOpenTypeFontFile f(path);
  Opened o{f.FontCount(), f.NamedFontCount(), {}};
  for (const auto &font : f.GetFontNames()) {
    TRanges_cmap r;
    f.ReadCMapRanges(font.FontIndex, r);
    o.ranges.insert(o.ranges.end(), r.begin(), r.end());
  }
  return o;
}

TEST(OpenTypeFont, EveryTruncationIsReadSafely) {
  for (const char *name : {"names.ttf", "first_unnamed.ttc"}) {
    const Bytes whole = fonttest::ReadBytes(Fixture(name));
    ASSERT_GT(whole.size(), 100u);
    // Every prefix, from the empty file to one byte short, must open without throwing, since the
    // constructor is not wrapped in a try, and must yield at most one named font.
    for (std::size_t len = 0; len < whole.size(); ++len) {
      const Opened o = OpenBytes(Bytes(whole.begin(), whole.begin() + len), "cut.bin");
      EXPECT_LE(o.named, 1) << name << " cut at " << len;
    }
  }
}

TEST(OpenTypeFont, BadOffsetsAndCountsLoseOnlyWhatTheyCover) {
  const Bytes good = fonttest::ReadBytes(Fixture("names.ttf"));
  const std::size_t cmap = TableOf(good, "cmap");
  const std::size_t name = TableOf(good, "name");
  const TRanges_cmap fmt4 = {{0x41, 0x5A}, {0x61, 0x7A}, {0x4E00, 0x9FA5}};
  const TRanges_cmap fmt12 = {{0x20000, 0x2000F}, {0x1F600, 0x1F600}};
  // cmap records: 0 = (0,3), 1 = (3,1) format 4, 2 = (3,10) format 12.
  auto subtable = [&](const Bytes &b, int record) {
    // The cmap header is 4 bytes, followed by 8-byte encoding records whose subtable offset, at
    // +4, is relative to the table start.
    return cmap + lookup::ReadU32BE(&b[cmap + 4 + 8 * record + 4]);
  };
  struct Case {
    const char *what;
    void (*patch)(Bytes &, std::size_t cmap, std::size_t name, std::size_t f4, std::size_t f12);
    int named;
  };
  const Case cases[] = {
      {"name table runs past the file end",
       [](Bytes &b, std::size_t, std::size_t, std::size_t, std::size_t) {
         PutU32(b, RecordOf(b, 0, "name") + 12, 0x7FFFFFF0);
       },
       0},
      {"name table offset past the file end",
       [](Bytes &b, std::size_t, std::size_t, std::size_t, std::size_t) {
         PutU32(b, RecordOf(b, 0, "name") + 8, 0xFFFFFFF0);
       },
       0},
      {"name count far beyond the records, string offset inside the table",
       [](Bytes &b, std::size_t, std::size_t name, std::size_t, std::size_t) {
         // The name record count sits at +2 and the string offset at +4; with the count far too
         // high, the records that do fit still yield a name.
         PutU16(b, name + 2, 0xFFFF);
       },
       1},
      {"string offset beyond the table",
       [](Bytes &b, std::size_t, std::size_t name, std::size_t, std::size_t) {
         PutU16(b, name + 4, 0xFFF0);
       },
       0},
      {"string offset below the header",
       [](Bytes &b, std::size_t, std::size_t name, std::size_t, std::size_t) {
         PutU16(b, name + 4, 2);
       },
       0},
      {"format-12 group count far too large",
       [](Bytes &b, std::size_t, std::size_t, std::size_t, std::size_t f12) {
         // The format-12 group count sits at +12 and the format-4 segment count (doubled) at +6;
         // either overflow leaves the names intact.
         PutU32(b, f12 + 12, 0xFFFFFFFF);
       },
       1},
      {"format-4 segment count far too large",
       [](Bytes &b, std::size_t, std::size_t, std::size_t f4, std::size_t) {
         PutU16(b, f4 + 6, 0xFFFE);
       },
       1},
      {"subtable offset past the table",
       [](Bytes &b, std::size_t cmap, std::size_t, std::size_t, std::size_t) {
         PutU32(b, cmap + 4 + 8 + 4, 0xFFFFFFF0);
       },
       1},
      {"cmap table count far beyond its records",
       [](Bytes &b, std::size_t cmap, std::size_t, std::size_t, std::size_t) {
         PutU16(b, cmap + 2, 0xFFFF);
       },
       1},
      {"table count far beyond the file",
       [](Bytes &b, std::size_t, std::size_t, std::size_t, std::size_t) { PutU16(b, 4, 0xFFFF); },
       1},
  };
  // Each case patches a fresh copy; the file always keeps one font, and the named count shows
  // whether the name table survived.
  for (const Case &c : cases) {
    Bytes b = good;
    c.patch(b, cmap, name, subtable(good, 1), subtable(good, 2));
    const Opened o = OpenBytes(b, "patched.ttf");
    EXPECT_EQ(o.fonts, 1) << c.what;
    EXPECT_EQ(o.named, c.named) << c.what;
  }
  // Where only one subtable is damaged, the other still yields its ranges.
  Bytes b = good;
  // Where only one subtable is damaged, the other still yields its ranges.
  PutU32(b, subtable(good, 2) + 12, 0xFFFFFFFF);
  EXPECT_EQ(OpenBytes(b, "p.ttf").ranges, fmt4);
  b = good;
  PutU16(b, subtable(good, 1) + 6, 0xFFFE);
  EXPECT_EQ(OpenBytes(b, "p.ttf").ranges, fmt12);
  b = good;
  PutU32(b, cmap + 4 + 8 + 4, 0xFFFFFFF0);
  EXPECT_EQ(OpenBytes(b, "p.ttf").ranges, fmt12);
  b = good;
  // The length field of the cmap record sits at +12; a table longer than the file yields no ranges
  // at all.
  PutU32(b, RecordOf(b, 0, "cmap") + 12, 0x7FFFFFF0);  // cmap longer than the file
  EXPECT_EQ(OpenBytes(b, "p.ttf").ranges, TRanges_cmap{});
}

TEST(OpenTypeFont, ProblemNamesWhatIsWrongWithTheFile) {
  const Bytes single = fonttest::ReadBytes(Fixture("names.ttf"));
  const Bytes collection = fonttest::ReadBytes(Fixture("first_unnamed.ttc"));
  auto cut = [](const Bytes &b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); };
  Bytes countless = collection;
  // A collection header keeps its font count at offset 8 and one 4-byte directory offset per font
  // from offset 12, so offset 16 belongs to font 1.
  PutU32(countless, 8, 0xFFFFFFFF);
  Bytes farDirectory = collection;
  PutU32(farDirectory, 16, 0xFFFFFFF0);
  const std::string text = "just some text, long enough to hold a directory";
  const struct {
    const char *what;
    Bytes bytes;
    const char *problem;  // a part of Problem(); empty for a sound file
  } cases[] = {
      {"sound font", single, ""},
      {"sound collection", collection, ""},
      {"text file", Bytes(text.begin(), text.end()), "not a TrueType or OpenType font"},
      {"empty file", Bytes{}, "not a TrueType or OpenType font"},
      {"cut inside the table directory", cut(single, 20),
       "the table directory of font 0 is cut short"},
      {"cut after the directory", cut(single, single.size() / 2), "past the end of the file"},
      {"cut by one byte", cut(single, single.size() - 1), "past the end of the file"},
      {"collection header cut", cut(collection, 14), "the collection header is cut short"},
      {"collection counting too many fonts", countless, "counts 4294967295 fonts"},
      {"font directory outside the file", farDirectory,
       "the table directory of font 1 lies past the end of the file"},
  };
  for (const auto &c : cases) {
    const std::string path = fonttest::ScratchDir() + "/problem.bin";
    fonttest::WriteBytes(path, c.bytes);
    TOpenTypeFontFile f(path);
    // An empty expected problem means Problem() must be empty; otherwise it must contain the
    // expected text.
    if (*c.problem == '\0') {
      EXPECT_EQ(f.Problem(), "") << c.what;
    } else {
      EXPECT_NE(f.Problem().find(c.problem), std::string::npos) << c.what << ": " << f.Problem();
    }
  }
}

TEST(OpenTypeFont, DamagedCollectionHeader) {
  const Bytes good = fonttest::ReadBytes(Fixture("first_unnamed.ttc"));
  Bytes b = good;
  PutU32(b, 8, 0xFFFFFFFF);  // font count
  // A font count of 0xFFFFFFFF is rejected outright, leaving no fonts.
  EXPECT_EQ(OpenBytes(b, "c.ttc").fonts, 0);
  b = good;
  // 0x3FFFFFFF offsets of four bytes each cannot fit in the file, so no font is read.
  PutU32(b, 8, 0x3FFFFFFF);  // offsets would run far past the file
  EXPECT_EQ(OpenBytes(b, "c.ttc").fonts, 0);
  b = good;
  PutU32(b, 16, 0xFFFFFFF0);  // the named font's directory lies outside the file
  const Opened o = OpenBytes(b, "c.ttc");
  EXPECT_EQ(o.fonts, 2);
  // Both fonts are still counted, but the damaged directory belongs to the only named font, so
  // none is named.
  EXPECT_EQ(o.named, 0);
}

}  // namespace
