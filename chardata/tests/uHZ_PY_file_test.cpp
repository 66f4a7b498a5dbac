// Loading and saving hzpy.dat: the loader's checks on hand-made files, round trips of the
// generated file, the old format, and the saver's refusals.
#include <sys/stat.h>

#include "uHZ_PY_fixture.h"

namespace chardata {
namespace {

using testing::FixChecksum;
using testing::Get32;
using testing::Put32;
using testing::ReadBytes;
using testing::SampleFile;
using testing::SampleFileBase;
using testing::TempDir;
using testing::WriteBytes;

// Each call writes into its own temporary folder and loads into a table that starts from a missing
// file, so the result reflects only LoadFromFile on these bytes.
bool LoadsFrom(const std::vector<uint8_t> &bytes, bool scrambled = false) {
  TempDir dir;
  WriteBytes(dir.File("hzpy.dat"), bytes);
  THZPY table("/nonexistent/hzpy.dat", false);
  return table.LoadFromFile(dir.File("hzpy.dat"), scrambled);
}

// A sample file of exactly kPinyinMinFileSize bytes, its size made up by the bitmap.
constexpr int kSampleCount = 23000;
// SampleFileBase gives the file size without bitmap bytes, so the difference is the bitmap length
// that brings kSampleCount records to exactly kPinyinMinFileSize.
size_t BitmapToMinSize() {
  return kPinyinMinFileSize - SampleFileBase(kSampleCount);
}

// The minimum size loads and one byte less fails. The third SampleFile argument adds trailing
// bytes, so the maximum size loads and one byte more fails.
TEST(HzpyLoad, SizeBoundsAreChecked) {
  EXPECT_TRUE(LoadsFrom(SampleFile(kSampleCount, BitmapToMinSize())));
  EXPECT_FALSE(LoadsFrom(SampleFile(kSampleCount, BitmapToMinSize() - 1)));
  EXPECT_TRUE(
      LoadsFrom(SampleFile(kSampleCount, 0, kPinyinMaxFileSize - SampleFileBase(kSampleCount))));
  EXPECT_FALSE(LoadsFrom(
      SampleFile(kSampleCount, 0, kPinyinMaxFileSize - SampleFileBase(kSampleCount) + 1)));
}

// Each case overwrites one 32-bit field of a good file without fixing the checksum: the magic at
// 0, the format stamp at 4, the save stamp at 8 and the checksum at 12. The format stamp is
// checked as a real date with a matching weekday digit.
TEST(HzpyLoad, HeaderChecks) {
  const std::vector<uint8_t> good = SampleFile(kSampleCount, BitmapToMinSize());
  struct Case {
    const char *what;
    uint32_t offset;
    uint32_t value;
    bool loads;
  };
  const Case cases[] = {
      {"wrong magic", 0, 0x1A76715A + 1, false},
      {"31 February 2010", 4, 2010023101, false},
      {"weekday disagrees", 4, 2009101005, false},  // 10 October 2009 was a Saturday (6)
      {"later valid stamp", 4, 2024022904, true},   // 29 February 2024, a Thursday
      {"save stamp is not checked", 8, 0xFFFFFFFF, true},
      {"stored checksum wrong", 12, 0, false},
  };
  // Each case starts from an unmodified copy, so only one field differs at a time.
  for (const auto &c : cases) {
    std::vector<uint8_t> bytes = good;
    Put32(bytes, c.offset, c.value);
    EXPECT_EQ(LoadsFrom(bytes), c.loads) << c.what;
  }
}

// Flipping a bit in a record or in the last byte is caught, but changing bytes 8 to 11 is not.
// This shows that the checksum leaves out the 16-byte header and covers everything after it, up to
// the end.
TEST(HzpyLoad, ChecksumCoversEverythingAfterTheHeader) {
  std::vector<uint8_t> bytes = SampleFile(kSampleCount, BitmapToMinSize());
  std::vector<uint8_t> changed = bytes;
  changed[16 + 4 + 100] ^= 0x01;
  EXPECT_FALSE(LoadsFrom(changed));
  changed = bytes;
  changed.back() ^= 0x80;
  EXPECT_FALSE(LoadsFrom(changed));
  changed = bytes;
  for (int i = 8; i < 12; ++i) changed[i] ^= 0x5A;
  EXPECT_TRUE(LoadsFrom(changed));
}

TEST(HzpyLoad, RecordCountBounds) {
  // Trailing bytes make up the size, so only the count decides.
  auto padded = [](int count) {
    return SampleFile(count, 0, kPinyinMinFileSize - SampleFileBase(count) + 8);
  };
  EXPECT_TRUE(LoadsFrom(padded(kPinyinMinItems)));
  EXPECT_FALSE(LoadsFrom(padded(kPinyinMinItems - 1)));
  // 65,537 records do not fit in the largest file, so write the count over a good one.
  std::vector<uint8_t> bytes = SampleFile(kSampleCount, BitmapToMinSize());
  // The record count sits at offset 16, right after the header. FixChecksum recomputes the
  // checksum so that only the count is wrong.
  Put32(bytes, 16, 65537);
  FixChecksum(bytes);
  EXPECT_FALSE(LoadsFrom(bytes));
  Put32(bytes, 16, 65536);  // in range, but the file is too short for it
  FixChecksum(bytes);
  EXPECT_FALSE(LoadsFrom(bytes));
}

TEST(HzpyLoad, MissingBitmapSetsBitZeroForTheWholeDefaultRange) {
  // A file that ends right after the syllable records: pad with more records instead.
  size_t base = SampleFileBase(0) - 4;  // no bitmap length either
  // Enough 16-byte records to pass the minimum size on their own: (kPinyinMinFileSize - base) /
  // 16, plus one to round up.
  int count = static_cast<int>((kPinyinMinFileSize - base) / 16) + 1;
  std::vector<uint8_t> bytes = SampleFile(count, 0);
  bytes.resize(bytes.size() - 4);  // drop L
  FixChecksum(bytes);
  ASSERT_GE(bytes.size(), kPinyinMinFileSize);
  // Cleared first, so that any bits seen afterwards come from this load.
  ClearCharAttribute(caPinyinListed);
  ASSERT_TRUE(LoadsFrom(bytes));
  EXPECT_TRUE(HasCharAttribute(caPinyinListed, 0x0000));
  // With no bitmap at all, every code point up to U+2FFF7 is marked and the next one is not.
  EXPECT_TRUE(HasCharAttribute(caPinyinListed, 0x2FFF7));
  EXPECT_FALSE(HasCharAttribute(caPinyinListed, 0x2FFF8));
}

TEST(HzpyLoad, BitmapLengthAndContent) {
  size_t bitmap = BitmapToMinSize();
  ASSERT_LT(bitmap, 0x6000u);
  std::vector<uint8_t> bytes = SampleFile(kSampleCount, 0, bitmap);
  size_t l_at = SampleFileBase(kSampleCount) - 4;
  // A stated length of 0x6000, more than the bitmap bytes actually present, fails the load.
  Put32(bytes, l_at, 0x6000);
  FixChecksum(bytes);
  EXPECT_FALSE(LoadsFrom(bytes));
  Put32(bytes, l_at, 2);  // two bytes: code points 0..15
  bytes[l_at + 4] = 0x00;
  // Bits run from the low bit upward within each byte: byte 1 covers code points 8 to 15, so its
  // high bit 0x80 is U+000F.
  bytes[l_at + 5] = 0x80;  // U+000F only
  FixChecksum(bytes);
  ClearCharAttribute(caPinyinListed);
  ASSERT_TRUE(LoadsFrom(bytes));
  EXPECT_TRUE(HasCharAttribute(caPinyinListed, 0x0F));
  EXPECT_FALSE(HasCharAttribute(caPinyinListed, 0x0E));
  EXPECT_FALSE(HasCharAttribute(caPinyinListed, 0x10));
}

// Eight records for U+9000 exceed the seven-reading limit. The load fails and the table keeps its
// records, text and file name. Moving one record to U+9001 makes the same file load.
TEST(HzpyLoad, EighthReadingOfOneCharacterFailsAndLeavesTheTableAlone) {
  REQUIRE_GENERATED_HZPY();
  std::vector<TPinyinItem> items = testing::SampleItems(kSampleCount);
  for (int i = 0; i < 8; ++i) items[static_cast<size_t>(i)].CodePoint = 0x9000;
  TPinyinFileHeader header;
  header.FormatStamp = kPinyinCurrentFormatStamp;
  std::vector<uint8_t> bits(BitmapToMinSize(), 0);
  auto bytes = BuildPinyinFile(header, items, 0, BuiltinSyllableRecords(), bits, false);
  TempDir dir;
  WriteBytes(dir.File("bad.dat"), bytes);
  THZPY table(testing::GeneratedHzpy(), false);
  ASSERT_GT(table.ItemCount(), 0);
  int before = table.ItemCount();
  std::string text = table.GetPinyinText(0x4E50, U';');
  EXPECT_FALSE(table.LoadFromFile(dir.File("bad.dat"), false));
  EXPECT_EQ(table.ItemCount(), before);
  EXPECT_EQ(table.GetPinyinText(0x4E50, U';'), text);
  EXPECT_EQ(table.FileName(), testing::GeneratedHzpy());
  items[7].CodePoint = 0x9001;  // seven are fine
  bytes = BuildPinyinFile(header, items, 0, BuiltinSyllableRecords(), bits, false);
  WriteBytes(dir.File("ok.dat"), bytes);
  ASSERT_TRUE(table.LoadFromFile(dir.File("ok.dat"), false));
  EXPECT_EQ(table.ReadingCount(0x9000), 7);
  EXPECT_EQ(table.HighestId(), kSampleCount);  // 0 in the file: the largest identifier
}

// The lists are built from a new file's records before the table takes the file over; a file
// whose lists cannot be built leaves every index (and pending edits) as they were.
TEST(HzpyLoad, RefusedReadingListsLeaveEveryIndexAndPendingEdit) {
  REQUIRE_GENERATED_HZPY();
  struct Case {
    const char *name;
    uint32_t first_code_points;  // given to the first eight records
    uint32_t last_code_point;    // given to the last record
    bool pending_edit;
    const char *why;  // the reason the table gives
  };
  const Case cases[] = {
      {"eighth reading", 0x9000, 0x9001, false, "more than seven readings"},
      {"eighth reading, edit pending", 0x9000, 0x9001, true, "more than seven readings"},
      {"code point past the table", 0x4E00, kPinyinCodePointLimit, false,
       "reading code point out of range"},
      // Eight readings of U+4E00 too: the parser, checking first, meets them first.
      {"code point past the table, edit pending", 0x4E00, kPinyinCodePointLimit, true,
       "more than seven readings"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TPinyinItem> items = testing::SampleItems(kSampleCount);
    for (int i = 0; i < 8; ++i) items[static_cast<size_t>(i)].CodePoint = c.first_code_points;
    items.back().CodePoint = c.last_code_point;
    TPinyinFileHeader header;
    header.FormatStamp = kPinyinCurrentFormatStamp;
    std::vector<uint8_t> bits(BitmapToMinSize(), 0);
    TempDir dir;
    WriteBytes(dir.File("bad.dat"),
               BuildPinyinFile(header, items, 0, BuiltinSyllableRecords(), bits, false));

    THZPY table(testing::GeneratedHzpy(), false);
    ASSERT_GT(table.ItemCount(), 0);
    // The pending edit is made before the failed load, and ChangedCount must still show it
    // afterwards.
    if (c.pending_edit) {
      TPinyinItem item;
      item.CodePoint = 0x4E50;  // 乐, with le4 and yue4
      item.Reading = MakeReadingWord(10, 6, ToneBit(2));
      int state = 0;
      ASSERT_TRUE(table.AddItem(item, state));
    }
    const int items_before = table.ItemCount();
    const int code_points_before = table.CodePointCount();
    const int changed_before = table.ChangedCount();
    const size_t slots_before = table.ExceptionSlotCount();
    // The slot pointer for 行 is compared by address, so a rebuilt index would be noticed even if
    // its contents were equal.
    const TExceptionSlot *slot_before = table.ExceptionSlot(0x884C);  // 行
    std::vector<std::string> texts;
    for (uint32_t cp : {0x4E50u, 0x884Cu, 0x9000u, 0x9001u, 0x4E00u}) {
      texts.push_back(table.GetPinyinText(cp, U';'));
    }

    EXPECT_FALSE(table.LoadFromFile(dir.File("bad.dat"), false));
    // LoadError must name the reason that stopped the load.
    EXPECT_NE(table.LoadError().find(c.why), std::string::npos) << table.LoadError();
    EXPECT_EQ(table.ItemCount(), items_before);
    EXPECT_EQ(table.CodePointCount(), code_points_before);
    EXPECT_EQ(table.ChangedCount(), changed_before);
    EXPECT_EQ(table.ExceptionSlotCount(), slots_before);
    EXPECT_EQ(table.ExceptionSlot(0x884C), slot_before);
    size_t at = 0;
    for (uint32_t cp : {0x4E50u, 0x884Cu, 0x9000u, 0x9001u, 0x4E00u}) {
      EXPECT_EQ(table.GetPinyinText(cp, U';'), texts[at++]) << std::hex << cp;
    }
    EXPECT_EQ(table.FileName(), testing::GeneratedHzpy());
  }
}

TEST(HzpyLoad, GeneratedFileLoadsWithExpectedReadings) {
  REQUIRE_GENERATED_HZPY();
  THZPY table(testing::GeneratedHzpy(), false);
  ASSERT_GT(table.ItemCount(), kPinyinMinItems);
  EXPECT_FALSE(table.LoadedOldFormat());
  EXPECT_EQ(table.Syllables().size(), static_cast<size_t>(kBuiltinSyllableCount));
  EXPECT_EQ(table.GetPinyinText(0x4E50, U';'), "le4;yue4");  // 乐
  // The separator passed in goes between readings, including a non-ASCII one.
  EXPECT_EQ(table.GetPinyinText(0x4E50, U'、'), "le4、yue4");
  // Code points below U+0080 or beyond the table give empty text and no readings.
  EXPECT_EQ(table.GetPinyinText(0x41, U';'), "");
  EXPECT_EQ(table.GetPinyinText(0x40000, U';'), "");
  std::vector<TPinyinItem> items;
  EXPECT_EQ(table.GetReadings(0x884C, items, false), 3);  // 行: hang, heng, xing
  EXPECT_EQ(table.GetReadings(0x30000, items, true), 0);
}

// Tones of one syllable print in ascending order whatever order they were added in. A reading with
// an empty tone mask prints without a digit and is listed after the readings already there.
TEST(HzpyText, ToneOrderEmptyMaskAndUndecodableWords) {
  THZPY table("/nonexistent/hzpy.dat", false);
  table.ResetToBuiltin();
  int state = 0;
  TPinyinItem item;
  item.CodePoint = 0x5417;
  item.Reading = MakeReadingWord(11, 1, ToneBit(3));  // ma3
  ASSERT_TRUE(table.AddItem(item, state));
  item.Reading = MakeReadingWord(11, 1, ToneBit(1));  // ma1 merges into it
  ASSERT_TRUE(table.AddItem(item, state));
  EXPECT_EQ(state, THZPY::asMerge);
  EXPECT_EQ(table.GetPinyinText(0x5417, U';'), "ma1;ma3");
  item.Reading = MakeReadingWord(1, 1, 0);  // ba without a tone
  ASSERT_TRUE(table.AddItem(item, state));
  EXPECT_EQ(table.GetPinyinText(0x5417, U';'), "ma1;ma3;ba");
}

// With nothing pending, SaveToFile returns 0 for both the loaded name and another name. The file
// keeps its inode and bytes, and no other file is created.
TEST(HzpySave, NothingChangedWritesNothing) {
  REQUIRE_GENERATED_HZPY();
  TempDir dir;
  std::string path = dir.File("hzpy.dat");
  WriteBytes(path, ReadBytes(testing::GeneratedHzpy()));
  // The inode is compared afterwards to show that the file was not replaced by a new one.
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  THZPY table(path, false);
  ASSERT_GT(table.ItemCount(), 0);
  EXPECT_EQ(table.SaveToFile("", false), 0);
  EXPECT_EQ(table.SaveToFile(dir.File("other.dat"), false), 0);
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(ReadBytes(path), ReadBytes(testing::GeneratedHzpy()));
  EXPECT_FALSE(std::filesystem::exists(dir.File("other.dat")));
}

// Adds 乐 luo4, saves, and loads the result again.
TEST(HzpySave, RoundTripPlainAndScrambled) {
  REQUIRE_GENERATED_HZPY();
  for (bool scrambled : {false, true}) {
    TempDir dir;
    THZPY table(testing::GeneratedHzpy(), false);
    TPinyinItem item;
    item.CodePoint = 0x4E50;
    int ini = 0, fin = 0;
    ASSERT_TRUE(SplitSpelling("luo", ini, fin));
    item.Reading = MakeReadingWord(ini, fin, ToneBit(4));
    int state = 0;
    ASSERT_TRUE(table.AddItem(item, state));
    std::string path = dir.File("hzpy.dat");
    // SaveToFile returns the number of changed positions written, takes the saved path as the new
    // file name and clears the change count.
    EXPECT_EQ(table.SaveToFile(path, scrambled), 1);
    EXPECT_EQ(table.FileName(), path);
    EXPECT_EQ(table.ChangedCount(), 0);

    std::vector<uint8_t> bytes = ReadBytes(path);
    // The saved file starts with the four-byte magic, then the current format stamp, then today's
    // date stamp at offset 8.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "Zqv\x1A");
    EXPECT_EQ(Get32(bytes, 4), kPinyinCurrentFormatStamp);
    EXPECT_EQ(Get32(bytes, 8), DateStampToday());

    THZPY again(path, scrambled);
    ASSERT_EQ(again.ItemCount(), table.ItemCount()) << scrambled;
    EXPECT_EQ(again.GetPinyinText(0x4E50, U';'), "le4;luo4;yue4");
    EXPECT_EQ(again.HighestId(), table.HighestId());
    ASSERT_EQ(again.Syllables().size(), table.Syllables().size());
    for (size_t i = 0; i < again.Syllables().size(); ++i) {
      EXPECT_EQ(again.Syllables()[i].Toneless, table.Syllables()[i].Toneless);
      EXPECT_EQ(again.Syllables()[i].Toned, table.Syllables()[i].Toned);
    }
    for (uint32_t cp : {0x4E00u, 0x884Cu, 0x548Cu, 0x20000u}) {
      EXPECT_EQ(again.GetPinyinText(cp, U';'), table.GetPinyinText(cp, U';')) << cp;
    }
    // Records are written in syllable order, then code point order.
    for (int i = 1; i < again.ItemCount(); ++i) {
      ASSERT_LE(THZPY::CompareReadings(again.Item(i - 1), again.Item(i)), 0) << i;
    }
    // A scrambled file read as plain must not give the same readings: either the load fails or the
    // text differs.
    if (scrambled) {
      THZPY wrong("/nonexistent/hzpy.dat", false);
      EXPECT_FALSE(wrong.LoadFromFile(path, false) &&
                   wrong.GetPinyinText(0x4E50, U';') == "le4;luo4;yue4");
    }
  }
}

// Adding a tone-3 reading of fiao must make the saved syllable record for fiao carry ToneBit(3) in
// its flags.
TEST(HzpySave, SyllableFlagsBecomeTheUnionOfTheirReadingsTones) {
  REQUIRE_GENERATED_HZPY();
  TempDir dir;
  THZPY table(testing::GeneratedHzpy(), false);
  TPinyinItem item;
  item.CodePoint = 0x4E50;
  int ini = 0, fin = 0;
  ASSERT_TRUE(SplitSpelling("fiao", ini, fin));
  item.Reading = MakeReadingWord(ini, fin, ToneBit(3));
  int state = 0;
  ASSERT_TRUE(table.AddItem(item, state));
  ASSERT_EQ(table.SaveToFile(dir.File("hzpy.dat"), false), 1);
  THZPY again(dir.File("hzpy.dat"), false);
  for (const auto &s : again.Syllables()) {
    if (s.Toneless == "fiao") {
      EXPECT_EQ(s.Flags & ToneBit(3), ToneBit(3));
    }
  }
}

// ResetToBuiltin leaves fewer records than the loader accepts, so the save is refused with -1. The
// old file is untouched, the edit stays pending and the folder holds only the old file.
TEST(HzpySave, RefusesAFileItsLoaderWouldRejectAndKeepsTheOldOne) {
  TempDir dir;
  std::string path = dir.File("hzpy.dat");
  WriteBytes(path, {'o', 'l', 'd'});
  THZPY table("/nonexistent/hzpy.dat", false);
  table.ResetToBuiltin();  // far fewer records than a file needs
  TPinyinItem item;
  item.CodePoint = 0x4E50;
  item.Reading = MakeReadingWord(10, 6, ToneBit(4));
  int state = 0;
  ASSERT_TRUE(table.AddItem(item, state));
  EXPECT_EQ(table.SaveToFile(path, false), -1);
  EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(table.ChangedCount(), 1);          // still to be saved
  EXPECT_EQ(table.SaveToFile("", false), -1);  // no file name at all
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left behind
}

// A path inside a missing folder fails with -1, leaving the change pending and the previous file
// name in place.
TEST(HzpySave, UnwritableTargetFailsWithMinusOne) {
  REQUIRE_GENERATED_HZPY();
  THZPY table(testing::GeneratedHzpy(), false);
  TPinyinItem item;
  item.CodePoint = 0x4E50;
  item.Reading = MakeReadingWord(10, 6, ToneBit(2));
  int state = 0;
  ASSERT_TRUE(table.AddItem(item, state));
  EXPECT_EQ(table.SaveToFile("/nonexistent/folder/hzpy.dat", false), -1);
  EXPECT_EQ(table.ChangedCount(), 1);
  EXPECT_EQ(table.FileName(), testing::GeneratedHzpy());
}

// Old format: 18-byte records, no checksum, a stamp before 10 October 2009.
std::vector<uint8_t> OldFormatFile(int count) {
  // Record layout, 18 bytes: reading, a 16-bit word with arbitrary contents, code point, packed
  // flags and value, a 32-bit word with arbitrary contents, and identifier. The records are
  // followed by the syllable count, a zero word, the built-in syllable records and a zero bitmap
  // length.
  std::vector<uint8_t> bytes = {'Z', 'q', 'v', 0x1A, 0, 0, 0, 0};
  Put32(bytes, 4, 2008080805);  // Friday 8 August 2008
  auto put16 = [&](uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(static_cast<uint32_t>(count));
  for (const TPinyinItem &item : testing::SampleItems(count)) {
    put16(item.Reading);
    put16(0xABCD);
    put32(item.CodePoint);
    // flags: bits 0 and 4 (valid), 3 and 28 dropped, 31 kept; value 0x12345
    put32(0x1u | 0x8u | 0x10u | 0x10000000u | 0x80000000u | (0x12345u << 5));
    put32(0xDEADBEEF);
    put16(item.Id);
  }
  put16(kBuiltinSyllableCount);
  put16(0);
  for (const auto &record : BuiltinSyllableRecords())
    bytes.insert(bytes.end(), record.begin(), record.end());
  put32(0);
  return bytes;
}

// The old file loads with its flags converted and its value and identifier kept. Saving with an
// empty name rewrites the loaded file in the current format, and the deletion survives the reload.
TEST(HzpyOldFormat, ConvertedOnLoadAndSavedInTheCurrentFormat) {
  TempDir dir;
  int count = 24000;  // enough for the minimum size in both formats
  std::vector<uint8_t> bytes = OldFormatFile(count);
  ASSERT_GE(bytes.size(), kPinyinMinFileSize);
  WriteBytes(dir.File("old.dat"), bytes);
  THZPY table(dir.File("old.dat"), false);
  ASSERT_EQ(table.ItemCount(), count);
  EXPECT_TRUE(table.LoadedOldFormat());
  const TPinyinItem *first = table.Reading(0x4E00, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Value, 0x12345u);
  EXPECT_EQ(first->Flags, 0x1u | kPinyinValidFlag | 0x80000000u);
  EXPECT_EQ(first->Id, 1);
  EXPECT_EQ(table.GetPinyinText(0x4E00, U';'), "ma1;ba2");
  EXPECT_EQ(table.HighestId(), count);

  int state = 0;
  ASSERT_TRUE(table.DeleteItem(first, state));
  ASSERT_EQ(table.SaveToFile("", false), 1);
  std::vector<uint8_t> saved = ReadBytes(dir.File("old.dat"));
  EXPECT_EQ(Get32(saved, 4), kPinyinCurrentFormatStamp);
  THZPY again(dir.File("old.dat"), false);
  ASSERT_EQ(again.ItemCount(), count);
  EXPECT_FALSE(again.LoadedOldFormat());
  std::vector<TPinyinItem> valid;
  EXPECT_EQ(again.GetReadings(0x4E00, valid, false), 1);
  EXPECT_EQ(again.Reading(0x4E01, 0)->Flags, 0x1u | kPinyinValidFlag | 0x80000000u);
}

TEST(HzpyOldFormat, ConvertOldPinyinItemsMapsEveryFlagBit) {
  struct Case {
    uint32_t packed;
    uint32_t flags;
  };
  // Bits 0 to 2 and 31 carry over, bit 4 becomes bit 3, and bits 3 and 28 to 30 are dropped.
  const Case cases[] = {
      {0x1, 0x1},        {0x2, 0x2},        {0x4, 0x4},
      {0x8, 0x0},        {0x10, 0x8},       {0x10000000, 0x0},
      {0x20000000, 0x0}, {0x40000000, 0x0}, {0x80000000, 0x80000000},
  };
  for (const auto &c : cases) {
    TPinyinItemOld old;
    // The value fills bits 5 to 27 with every bit set, checking that all 23 bits survive next to
    // each flag.
    old.Packed = c.packed | (0x7FFFFFu << 5);
    old.CodePoint = 0x4E00;
    old.Id = 7;
    old.Reading = 0x1234;
    TPinyinItem item;
    ConvertOldPinyinItems(std::span<const TPinyinItemOld>(&old, 1),
                          std::span<TPinyinItem>(&item, 1));
    EXPECT_EQ(item.Flags, c.flags) << std::hex << c.packed;
    EXPECT_EQ(item.Value, 0x7FFFFFu);
    EXPECT_EQ(item.CodePoint, 0x4E00u);
    EXPECT_EQ(item.Id, 7);
    EXPECT_EQ(item.Reading, 0x1234);
  }
}

}  // namespace
}  // namespace chardata

namespace chardata {
namespace {

// Without a file name the table is looked for in the per-user data folder, then in the
// common one.
TEST(HzpyLoad, FindsTheFileInTheDataFolders) {
  REQUIRE_GENERATED_HZPY();
  testing::TempDir user;
  testing::TempDir common;
  std::filesystem::create_directories(common.File("morvik6/zi"));
  testing::WriteBytes(common.File("morvik6/zi/hzpy.dat"), ReadBytes(testing::GeneratedHzpy()));
  // The per-user folder points at an empty directory and the common folder at one holding the
  // file, so the default constructor must fall through to the common copy.
  ASSERT_EQ(setenv("XDG_DATA_HOME", user.File("").c_str(), 1), 0);
  ASSERT_EQ(setenv("MORVIK_COMMON_DATA", common.File("").c_str(), 1), 0);
  THZPY table;
  EXPECT_GT(table.ItemCount(), 0);
  EXPECT_EQ(std::filesystem::path(table.FileName()),
            std::filesystem::path(common.File("morvik6/zi/hzpy.dat")));
  EXPECT_NE(table.ExceptionSlot(0x4E50), nullptr);  // the built-in exceptions came along
}

}  // namespace
}  // namespace chardata
