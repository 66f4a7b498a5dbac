/*
 * Checks the stroke table reader against hand-built files. StrokeFile writes a little-endian
 * layout: a 32-byte header (R, a zero, Low, High, E), then E index entries, one record offset per
 * code point from Low to High, R 16-byte records, and a string pool padded to the requested size.
 * THZBH loads it and marks flagged code points with caHasStrokes. Further tests change single
 * fields to see which faults give a load error and which throw.
 */
#include "chardata/uHZ_BH.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "table_files.h"

namespace chardata {
namespace {

using testing::PutI32;

// Overwrites four bytes at a byte offset, little-endian like PutI32, so a test can change one
// field of a built file.
void SetI32(std::vector<uint8_t> &out, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// A stroke file over U+4E00..U+4E03 with three records: U+4E00 -> record 0 (flagged),
// U+4E01 -> record 1 (not flagged), U+4E03 -> record 2 (flagged, linked to record 0).
// The last string is padded with 'x' so that the file reaches `size` bytes.
struct StrokeFile {
  // R records, E index entries and the code point range Low..High. size is the total length Build
  // pads the file to.
  int32_t r = 3, e = 2, low = 0x4E00, high = 0x4E03;
  size_t size = 0x200000;

  // Offset of the first record is 32 header bytes, plus 4 per index entry, plus 4 per code point.
  // For the defaults that is 32 + 8 + 16 = 56, so Rec gives 56, 72 and 88.
  int64_t B() const { return 32 + 4 * int64_t{e} + 4 * (int64_t{high} - low + 1); }
  int32_t Rec(int i) const { return static_cast<int32_t>(B() + 16 * i); }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out;
    PutI32(out, r);
    PutI32(out, 0);
    PutI32(out, low);
    PutI32(out, high);
    PutI32(out, e);
    out.resize(32, 0);
    PutI32(out, Rec(0));  // index: first record with 1 stroke
    PutI32(out, 0);
    // A 0 offset gives U+4E02 no record. Code points past the fourth also get 0 when High is
    // raised.
    const int32_t perCp[] = {Rec(0), Rec(1), 0, Rec(2)};
    for (int64_t i = 0; i < int64_t{high} - low + 1; ++i) PutI32(out, i < 4 ? perCp[i] : 0);
    // The pool starts right after the three records, at 104 for the defaults. Record 1 has no
    // string (offset 0), and record 2 points two bytes in, at "2".
    const int32_t pool = static_cast<int32_t>(B() + 16 * 3);
    // The 0x02 bit is set on records 0 and 2 only, and that bit is what marks a code point.
    const uint8_t flags[] = {0x02, 0x01, 0x03};
    const int32_t strings[] = {pool, 0, pool + 2};
    const int32_t links[] = {0, 0, Rec(0)};
    for (int i = 0; i < 3; ++i) {
      // Each record is 8 bytes, with its first byte i + 1 and the flags at byte 6, then the string
      // offset and the link offset.
      out.insert(out.end(), {static_cast<uint8_t>(i + 1), 0, 0, 0, 0, 0, flags[i], 0});
      PutI32(out, strings[i]);
      PutI32(out, links[i]);
    }
    // "1" and "2" are NUL-terminated. The 'x' padding and the final NUL form the third string, so
    // the pool holds exactly R strings.
    out.insert(out.end(), {'1', 0, '2', 0});
    if (out.size() + 1 < size) out.insert(out.end(), size - out.size() - 1, 'x');
    out.push_back(0);
    return out;
  }
};

using StrokeTable = testing::TableFiles;

// Index() turns file offsets into record numbers: Rec(0) becomes 0, a 0 entry becomes -1, and one
// extra entry holds R. Links do the same, while string offsets become indexes into Pool().
// SaveToFile returns 0 and changes FileName only when given a name.
TEST_F(StrokeTable, LoadsRecordsAndMarksFlaggedCodePoints) {
  const StrokeFile f;
  const std::string path = Write(f.Build());
  THZBH table(path, true);
  EXPECT_EQ(table.FileName(), path);
  EXPECT_FALSE(table.Scrambled());  // the stroke file is never scrambled
  EXPECT_EQ(table.MarkedCount(), 2);
  EXPECT_TRUE(HasCharAttribute(caHasStrokes, 0x4E00));
  EXPECT_FALSE(HasCharAttribute(caHasStrokes, 0x4E01));  // flags without bit 1
  EXPECT_FALSE(HasCharAttribute(caHasStrokes, 0x4E02));  // no record
  EXPECT_TRUE(HasCharAttribute(caHasStrokes, 0x4E03));
  EXPECT_EQ(table.RecordOf(0x4E00), 0);
  EXPECT_EQ(table.RecordOf(0x4E02), -1);
  EXPECT_EQ(table.RecordOf(0x4E03), 2);
  EXPECT_EQ(table.RecordOf(0x30000), -1);
  EXPECT_EQ(table.Index(), (std::vector<int32_t>{0, -1, 3}));  // last entry holds R
  ASSERT_EQ(table.Items().size(), 3u);
  EXPECT_EQ(table.Items()[2].Link, 0);
  EXPECT_EQ(table.Items()[0].Link, -1);
  EXPECT_EQ(table.Items()[1].StringIndex, -1);
  const auto &pool = table.Pool();
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&pool[table.Items()[2].StringIndex])), "2");
  EXPECT_EQ(table.SaveToFile("", false), 0);
  EXPECT_EQ(table.FileName(), path);
  EXPECT_EQ(table.SaveToFile("/elsewhere.dat", false), 0);
  EXPECT_EQ(table.FileName(), "/elsewhere.dat");
}

// Load refusals leave the previous table in place. LoadFromFile returns false, LoadError holds the
// reason, and the two marks from the first load stay. Sizes outside 2097152..4194304 bytes, a pool
// whose string count differs from R, and records running past the file are each refused.
TEST_F(StrokeTable, RefusesFilesThatDoNotFit) {
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    const char *why;  // the reason the table gives
  };
  StrokeFile small, big;
  small.size = 0x1FFFFF;
  big.size = 0x400001;
  auto extraNul = StrokeFile{}.Build();
  extraNul[extraNul.size() - 10] = 0;  // R + 1 strings in the pool
  auto tooManyRecords = StrokeFile{}.Build();
  SetI32(tooManyRecords, 0, 0x0FFFFFFF);  // 16R runs past the file
  const Case cases[] = {
      {"below the size window", small.Build(),
       "2097151 bytes, where a stroke table has 2097152 to 4194304"},
      {"above the size window", big.Build(),
       "4194305 bytes, where a stroke table has 2097152 to 4194304"},
      {"pool holds R + 1 strings", extraNul,
       "its string pool holds 4 strings, where it has 3 stroke records"},
      {"records past the end", tooManyRecords, "past the end of the file"},
  };
  // The table starts from a good file so that each refusal can be checked against the marks it
  // keeps.
  THZBH table(Write(StrokeFile{}.Build()));
  for (const auto &c : cases) {
    EXPECT_FALSE(table.LoadFromFile(Write(c.bytes), false)) << c.what;
    EXPECT_NE(table.LoadError().find(c.why), std::string::npos)
        << c.what << ": " << table.LoadError();
    EXPECT_EQ(table.MarkedCount(), 2) << c.what;  // the loaded table is kept
  }
  EXPECT_FALSE(table.LoadFromFile((dir_ / "none").string(), false));
  // A missing file reports the system error text, and a later good load empties LoadError.
  EXPECT_EQ(table.LoadError(), "cannot be opened: No such file or directory");
  EXPECT_TRUE(table.LoadFromFile(Write(StrokeFile{}.Build()), false));
  EXPECT_EQ(table.LoadError(), "");
}

// Unlike the refusals above, inconsistent content throws from the constructor: EOverflowError for
// the header cases flagged true, and ERangeError for offsets or code points outside their section.
TEST_F(StrokeTable, InconsistentContentRaises) {
  auto with = [](size_t at, int32_t v) {
    auto bytes = StrokeFile{}.Build();
    SetI32(bytes, at, v);
    return bytes;
  };
  const StrokeFile f;
  // perCp is the byte offset of the first per-code-point entry (32 + 4 × 2 = 40), and records is
  // that of record 0 (56). So records + 8 is record 0's string offset and records + 12 is its
  // link.
  const size_t perCp = 32 + 4 * 2, records = static_cast<size_t>(f.B());
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    bool overflow;
  };
  const Case cases[] = {
      {"High below Low", with(12, 0x4DFF), true},
      {"E too large", with(16, 0x40000000), true},
      {"negative E", with(16, -1), true},
      {"R too large", with(0, 0x10000000), true},
      {"negative Low", with(8, -4), false},
      {"High past the tables", with(12, 0x30000), false},
      {"entry before the records", with(perCp, 8), false},
      {"entry inside a record", with(perCp, f.Rec(1) + 4), false},
      {"entry past the records", with(perCp, f.Rec(3)), false},
      {"negative index entry", with(32, -16), false},
      {"string offset before the pool", with(records + 8, f.Rec(1)), false},
      {"string offset past the file", with(records + 8, 0x7FFFFFFF), false},
      {"link past the records", with(records + 12, f.Rec(7)), false},
  };
  for (const auto &c : cases) {
    if (c.overflow) {
      EXPECT_THROW(THZBH(Write(c.bytes)), EOverflowError) << c.what;
    } else {
      EXPECT_THROW(THZBH(Write(c.bytes)), ERangeError) << c.what;
    }
  }
  // Every case threw before marking anything, so the attribute table cleared by the fixture stays
  // clear.
  EXPECT_FALSE(HasCharAttribute(caHasStrokes, 0x4E00));  // nothing was marked
}

}  // namespace
}  // namespace chardata
