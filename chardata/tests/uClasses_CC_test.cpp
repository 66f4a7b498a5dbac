#include "chardata/uClasses_CC.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "data_folder_env.h"

namespace chardata {
namespace {

std::vector<uint8_t> Bytes(const std::string &s) {
  return {s.begin(), s.end()};
}

TEST(DataChecksum, KnownValues) {
  struct Case {
    std::vector<uint8_t> data;
    uint32_t expected;
  };
  std::vector<uint8_t> ones(0x20000, 0xFF);
  // Large enough that 32-bit sums of the words would carry out: 0x30000 words of 0xFFFF.
  std::vector<uint8_t> big(0x60000, 0xFF);
  const Case cases[] = {
      {Bytes("abc"), 0x62C40126}, {{}, 0},
      {{0x01}, 0x00010001},       {{0x34, 0x12}, 0x12340046},
      {ones, 0xFFFF01FE},         {big, 0xFFFF05FA},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(DataChecksum(c.data.data(), c.data.size()), c.expected) << c.data.size();
  }
}

// The sums taken one byte and one word at a time, folded the same way.
uint32_t ReferenceChecksum(const uint8_t *p, size_t n) {
  if (n == 0) return 0;
  uint64_t bytes = 0, words = 0;
  for (size_t i = 0; i < n; ++i) bytes += p[i];
  for (size_t i = 0; i + 1 < n; i += 2) words += p[i] | (uint64_t{p[i + 1]} << 8);
  if (n % 2 != 0) words += p[n - 1];
  auto fold = [](uint64_t v) {
    while (v >= 0x10000) v = (v & 0xFFFF) + (v >> 16);
    return static_cast<uint32_t>(v);
  };
  return (fold(words) << 16) + fold(bytes);
}

TEST(DataChecksum, AgreesWithTheByteByByteSumsAtEveryLengthAndAlignment) {
  std::mt19937 rng(1234);
  std::vector<uint8_t> data(0x100000 + 16);
  for (auto &b : data) b = static_cast<uint8_t>(rng());
  // Around the 8-byte steps, the inner blocks of 64 KiB and the largest file; the words pair
  // up from the start of the range, whatever its alignment in memory.
  const size_t lengths[] = {1,  2,  3,     7,     8,     9,         15,      16,      17,      63,
                            64, 65, 65535, 65536, 65537, 65536 + 9, 0x60000, 0xFFFFF, 0x100000};
  for (size_t offset : {0, 1, 3, 16}) {
    for (size_t n : lengths) {
      EXPECT_EQ(DataChecksum(data.data() + offset, n), ReferenceChecksum(data.data() + offset, n))
          << "offset " << offset << " length " << n;
    }
  }
}

// Split anywhere, odd piece lengths included, the pieces give the checksum of the whole.
TEST(DataChecksum, PiecesGiveTheChecksumOfTheWhole) {
  std::mt19937 rng(99);
  std::vector<uint8_t> data(70001);
  for (auto &b : data) b = static_cast<uint8_t>(rng());
  const std::vector<std::vector<size_t>> splits = {
      {}, {20}, {1}, {3, 4}, {20, 65536}, {33, 34, 35, 70000}, {0, 7, 7, 9}};
  for (const auto &cuts : splits) {
    TDataChecksum sum;
    size_t at = 0;
    for (size_t cut : cuts) {
      sum.Add(data.data() + at, cut - at);
      at = cut;
    }
    sum.Add(data.data() + at, data.size() - at);
    EXPECT_EQ(sum.Value(), DataChecksum(data.data(), data.size())) << cuts.size() << " cuts";
  }
  EXPECT_EQ(TDataChecksum{}.Value(), DataChecksum(nullptr, 0));
}

TEST(DateStamp, KnownDates) {
  struct Case {
    int y, m, d;
    uint32_t stamp;
  };
  const Case cases[] = {
      {2009, 10, 10, 2009101006},  // a Saturday
      {2009, 10, 11, 2009101107},  // Sunday is 7
      {2009, 10, 12, 2009101201},  // Monday is 1
      {2000, 2, 29, 2000022902},   // leap day of a 400-year
      {2024, 1, 1, 2024010101},   {1900, 3, 1, 1900030104},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(DateStampOf(c.y, c.m, c.d), c.stamp);
    const TDateStampParts p = DecodeDateStamp(c.stamp);
    EXPECT_EQ(p.Year, static_cast<unsigned>(c.y));
    EXPECT_EQ(p.Month, static_cast<unsigned>(c.m));
    EXPECT_EQ(p.Day, static_cast<unsigned>(c.d));
  }
  EXPECT_EQ(DecodeDateStamp(2009101006).Weekday, 6u);
}

TEST(DateStamp, RefusesDatesThatDoNotExist) {
  EXPECT_THROW(DateStampOf(1900, 2, 29), ERangeError);
  EXPECT_THROW(DateStampOf(2009, 13, 1), ERangeError);
  EXPECT_THROW(DateStampOf(2009, 4, 31), ERangeError);
  EXPECT_THROW(DateStampOf(4295, 1, 1), ERangeError);  // would not fit in 32 bits
}

TEST(DateStamp, TodayMatchesTheLocalCalendar) {
  setenv("TZ", "UTC", 1);
  tzset();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const uint32_t stamp = DateStampToday();
  const TDateStampParts p = DecodeDateStamp(stamp);
  // The day may roll over between the two reads; allow that one case.
  if (static_cast<int>(p.Day) == local.tm_mday) {
    EXPECT_EQ(p.Year, static_cast<unsigned>(local.tm_year + 1900));
    EXPECT_EQ(p.Month, static_cast<unsigned>(local.tm_mon + 1));
    EXPECT_EQ(p.Weekday, static_cast<unsigned>(local.tm_wday == 0 ? 7 : local.tm_wday));
  }
}

TEST(Scrambler, RoundTripsAnyBuffer) {
  std::mt19937 rng(7);
  for (size_t len : {0u, 1u, 7u, 8u, 42u, 4096u}) {
    std::vector<uint8_t> original(len);
    for (auto &b : original) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> buf = original;
    ScrambleBytes(buf.data(), buf.size());
    if (len >= 8) {
      EXPECT_NE(buf, original);
    }
    DescrambleBytes(buf.data(), buf.size());
    EXPECT_EQ(buf, original) << len;
  }
}

TEST(Scrambler, PositionsRestartOnEveryCall) {
  // Each call's first byte scrambles like a call of its own, so two calls over halves
  // differ from one call over the whole.
  std::vector<uint8_t> whole(8, 0x5C);
  ScrambleBytes(whole.data(), whole.size());
  std::vector<uint8_t> single = {0x5C};
  ScrambleBytes(single.data(), 1);
  EXPECT_EQ(whole[0], single[0]);
  std::vector<uint8_t> halves(8, 0x5C);
  ScrambleBytes(halves.data(), 4);
  ScrambleBytes(halves.data() + 4, 4);
  EXPECT_EQ(halves[4], single[0]);
  EXPECT_NE(halves, whole);
  // Descrambling the first 7 bytes of an 8-byte scramble still restores them.
  DescrambleBytes(whole.data(), 7);
  EXPECT_EQ(std::vector<uint8_t>(whole.begin(), whole.begin() + 7), std::vector<uint8_t>(7, 0x5C));
}

TEST(Scrambler, KeyAndRotationCycleIndependently) {
  // Key positions repeat every 7 bytes and rotation positions every 6, so a constant
  // buffer scrambles with a period of 42 and with neither 6 nor 7 alone.
  std::vector<uint8_t> buf(84, 0x00);
  ScrambleBytes(buf.data(), buf.size());
  bool period6 = true, period7 = true;
  for (size_t i = 0; i < 42; ++i) {
    EXPECT_EQ(buf[i], buf[i + 42]) << i;
    period6 = period6 && buf[i] == buf[i + 6];
    period7 = period7 && buf[i] == buf[i + 7];
  }
  EXPECT_FALSE(period6);
  EXPECT_FALSE(period7);
}

class AttributeTable : public ::testing::Test {
 protected:
  void SetUp() override {
    for (unsigned bit = 0; bit < 8; ++bit) ClearCharAttribute(bit);
  }
  void TearDown() override { SetUp(); }
  std::vector<uint8_t> out_ = std::vector<uint8_t>(kAttributeBitmapBytes, 0xAA);
};

TEST_F(AttributeTable, SetAndTest) {
  SetCharAttribute(2, 0x4E07);
  EXPECT_TRUE(HasCharAttribute(2, 0x4E07));
  EXPECT_FALSE(HasCharAttribute(3, 0x4E07));
  EXPECT_FALSE(HasCharAttribute(2, 0x4E08));
  SetCharAttribute(8, 0x41);  // bits above 7 do nothing
  EXPECT_FALSE(HasCharAttribute(8, 0x41));
  for (unsigned bit = 0; bit < 8; ++bit) EXPECT_FALSE(HasCharAttribute(bit, 0x41));
  SetCharAttribute(7, 0x2FFFF);
  EXPECT_TRUE(HasCharAttribute(7, 0x2FFFF));
  EXPECT_THROW(SetCharAttribute(0, 0x30000), ERangeError);
  EXPECT_THROW(HasCharAttribute(0, 0x30000), ERangeError);
}

TEST_F(AttributeTable, PackLengths) {
  EXPECT_EQ(PackAttributeBits(5, out_.data()), 1);
  EXPECT_EQ(out_[0], 0);
  SetCharAttribute(5, 0x0007);
  EXPECT_EQ(PackAttributeBits(5, out_.data()), 1);
  EXPECT_EQ(out_[0], 0x80);
  SetCharAttribute(5, 0x2FFFF);
  EXPECT_EQ(PackAttributeBits(5, out_.data()), 0x6000);
  EXPECT_EQ(out_[0x5FFF], 0x80);
  EXPECT_EQ(out_[1], 0);  // the rest of the output was cleared
}

TEST_F(AttributeTable, LoadAndPackRoundTrip) {
  std::vector<uint8_t> bitmap(0x1000, 0);
  bitmap[0x4E0] = 0x81;  // U+2700 and U+2707
  bitmap[0xFFF] = 0x02;  // U+7FF9
  ASSERT_TRUE(LoadAttributeBits(6, bitmap.size(), bitmap.data()));
  EXPECT_TRUE(HasCharAttribute(6, 0x2700));
  EXPECT_TRUE(HasCharAttribute(6, 0x2707));
  EXPECT_TRUE(HasCharAttribute(6, 0x7FF9));
  EXPECT_FALSE(HasCharAttribute(6, 0x2701));
  EXPECT_EQ(PackAttributeBits(6, out_.data()), 0x1000);
  EXPECT_EQ(std::vector<uint8_t>(out_.begin(), out_.begin() + 0x1000), bitmap);
  // Loading never clears.
  std::vector<uint8_t> empty(16, 0);
  ASSERT_TRUE(LoadAttributeBits(6, empty.size(), empty.data()));
  EXPECT_TRUE(HasCharAttribute(6, 0x2700));
}

// Every bit of a bitmap lands on its own code point and attribute; set bits stay set and the
// other attributes of the same code points are untouched.
TEST_F(AttributeTable, LoadSetsExactlyTheBitmapsCodePoints) {
  std::mt19937 rng(7);
  std::vector<uint8_t> bitmap(kAttributeBitmapBytes);
  for (auto &b : bitmap) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
  for (unsigned bit : {0u, 3u, 7u}) {
    SCOPED_TRACE(bit);
    SetUp();
    const uint32_t already = 0x4E01;  // set before the load, clear in the bitmap
    bitmap[already / 8] &= static_cast<uint8_t>(~(1u << (already % 8)));
    SetCharAttribute(bit, already);
    SetCharAttribute((bit + 1) % 8, 0x4E02);
    ASSERT_TRUE(LoadAttributeBits(bit, bitmap.size(), bitmap.data()));
    int wrong = 0;
    for (uint32_t cp = 0; cp < kCodePointCount; ++cp) {
      const bool want = cp == already || (bitmap[cp / 8] >> (cp % 8)) & 1;
      if (HasCharAttribute(bit, cp) != want) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(HasCharAttribute((bit + 1) % 8, 0x4E02));
    EXPECT_FALSE(HasCharAttribute((bit + 1) % 8, 0x4E03));
  }
}

TEST_F(AttributeTable, LoadRefusesOversizedOrMissingBitmap) {
  std::vector<uint8_t> bitmap(0x6001, 0xFF);
  EXPECT_FALSE(LoadAttributeBits(1, bitmap.size(), bitmap.data()));
  EXPECT_FALSE(HasCharAttribute(1, 0));
  EXPECT_FALSE(LoadAttributeBits(1, 1, nullptr));
  EXPECT_TRUE(LoadAttributeBits(1, 0x6000, bitmap.data()));
  EXPECT_TRUE(HasCharAttribute(1, 0x2FFFF));
}

TEST_F(AttributeTable, DefaultPinyinSet) {
  SetCharAttribute(0, 0x10000);
  InitCharAttributes();
  const uint32_t clear[] = {0x007F, 0xAC01, 0xD800, 0xE000, 0xFFEF, 0x10000, 0x2FFFF,
                            0x038B, 0xFFE7, 0x0378, 0x0379, 0xFFDD, 0xFFDF,  0xE814};
  const uint32_t set[] = {0x0080, 0xAC00, 0xD7A3, 0xE815, 0xE864, 0xFFEE,
                          0x038A, 0x037A, 0xFFDC, 0x4E00, 0xFFE0};
  for (uint32_t cp : clear) EXPECT_FALSE(HasCharAttribute(0, cp)) << std::hex << cp;
  for (uint32_t cp : set) EXPECT_TRUE(HasCharAttribute(0, cp)) << std::hex << cp;
  // Other bits are left alone.
  SetCharAttribute(3, 0x41);
  InitCharAttributes();
  EXPECT_TRUE(HasCharAttribute(3, 0x41));
}

// A minimal table that records how the shared load pattern resolved its file.
class RecordingTable : public TObject_CC {
 public:
  using TObject_CC::TObject_CC;
  bool LoadFromFile(const std::string &fileName, bool scrambled) override {
    path = fileName;
    scrambledSeen = scrambled;
    return true;
  }
  bool Load(const std::string &fileName, bool scrambled) override {
    return LoadByPattern(fileName, scrambled, "morvik6/zi/test.dat");
  }
  int SaveToFile(const std::string &, bool) override { return 0; }
  std::string path;
  bool scrambledSeen = false;
};

class LoadOrder : public testing::DataFolderEnv {
 protected:
  std::string Place(const std::string &folder) {
    auto dir = root_ / folder / "morvik6" / "zi";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "test.dat") << "x";
    return (dir / "test.dat").string();
  }
};

TEST_F(LoadOrder, ArgumentThenFieldThenUserThenCommon) {
  RecordingTable table("/own/field.dat", true);
  ASSERT_TRUE(table.Load("/given.dat", false));
  EXPECT_EQ(table.path, "/given.dat");
  EXPECT_FALSE(table.scrambledSeen);
  ASSERT_TRUE(table.Load("", false));
  EXPECT_EQ(table.path, "/own/field.dat");
  EXPECT_TRUE(table.scrambledSeen);  // the field's flag goes with the field's name

  RecordingTable unbound;
  const std::string common = Place("common");
  ASSERT_TRUE(unbound.Load("", true));
  EXPECT_EQ(unbound.path, common);
  EXPECT_TRUE(unbound.scrambledSeen);
  const std::string user = Place("user");
  ASSERT_TRUE(unbound.Load("", false));
  EXPECT_EQ(unbound.path, user);
}

TEST_F(LoadOrder, NoFileAnywhereStillAsksForTheCommonPath) {
  RecordingTable unbound;
  unbound.Load("", false);
  EXPECT_EQ(unbound.path, (root_ / "common" / "morvik6/zi/test.dat").string());
}

}  // namespace
}  // namespace chardata
