// The four character tables generated at build time from Debian's Unihan, loaded through
// the process-wide owner and checked against an independent Python reading of Unihan.
#include "chardata/uChineseFuns.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "chardata/uCommonFuns.h"
#include "chardata/uHZ_BH.h"
#include "chardata/uHZ_BS.h"
#include "chardata/uHZ_JF.h"
#include "chardata/uHZ_PY.h"
#include "chardata/uRalation_CC.h"

namespace chardata {
namespace {

// The generated tables live in this folder. Tests compare FileName() against it to show that the
// common copy, not a per-user file, was loaded.
const std::string kZi = std::string(MORVIK_DATA_DIR) + "/morvik6/zi/";

// One line of the Python script's output: the code point, its traditional and simplified targets,
// and whether the script reported a nonzero stroke flag and Big5 flag.
struct Expected {
  uint32_t cp;
  std::set<uint32_t> toTraditional, toSimplified;
  bool hasStrokes, big5;
};

// Parses a comma-separated list of hex code points into a set, so "4E07,842C" gives {0x4E07,
// 0x842C}. The script writes "-" for an empty list, which yields an empty set. A malformed item
// makes std::stoul throw.
std::set<uint32_t> ParseList(const std::string &s) {
  std::set<uint32_t> out;
  if (s == "-") return out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) out.insert(std::stoul(item, nullptr, 16));
  return out;
}

// Appends each code point to the command as uppercase hex (0x20000 becomes " 20000"), then reads
// five fields per line until one fails to match. If popen fails the result is empty, which the
// caller's size check turns into a failure. A nonzero exit fails the test, but the rows already
// read are still returned.
std::vector<Expected> ReadUnihan(const std::vector<uint32_t> &cps) {
  std::string cmd = std::string("/usr/bin/python3 '") + MORVIK_SOURCE_DIR
                    "/chardata/tests/unihan_variants.py' /usr/share/unicode";
  char hex[16];
  for (uint32_t cp : cps) {
    std::snprintf(hex, sizeof hex, " %X", cp);
    cmd += hex;
  }
  std::vector<Expected> out;
  FILE *pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  // The widths 15 and 511 in the format leave room for the terminating NUL of each buffer.
  char cp[16], trad[512], simp[512];
  int strokes = 0, big5 = 0;
  while (std::fscanf(pipe, "%15s %511s %511s %d %d", cp, trad, simp, &strokes, &big5) == 5) {
    out.push_back({static_cast<uint32_t>(std::stoul(cp, nullptr, 16)), ParseList(trad),
                   ParseList(simp), strokes != 0, big5 != 0});
  }
  EXPECT_EQ(pclose(pipe), 0);
  return out;
}

// Copies the targets of the relation into a set, so their order and duplicates don't affect the
// comparison. No relation gives an empty set, matching the "-" case of ParseList.
std::set<uint32_t> TargetsOf(uint32_t cp, uint8_t kind) {
  const auto *relation = RalationCC().FindRelation(cp, kind);
  if (relation == nullptr) return {};
  return {relation->Targets.begin(), relation->Targets.end()};
}

// Points the common folder at the installed data and the user folder at a per-process temporary
// folder. The generated tables are found unless a test places its own file there. TearDown calls
// FreeChineseChars before removing that folder.
class CharacterData : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing table skips the test only when the build has no tools/ folder to generate it. If
    // tools/ exists, the ASSERT below fails instead.
    for (const char *name : {"hzjf.dat", "hzbh.dat", "hzbs.dat"}) {
      if (!std::filesystem::exists(kZi + name) &&
          !std::filesystem::exists(std::string(MORVIK_BINARY_DIR) + "/tools")) {
        GTEST_SKIP() << "this build does not include tools/, which generates " << name;
      }
      ASSERT_TRUE(std::filesystem::exists(kZi + name)) << kZi + name;
    }
    // The process id keeps test processes that run at the same time from sharing a user folder.
    user_ = std::filesystem::temp_directory_path() / ("chinesechars_" + std::to_string(::getpid()));
    std::filesystem::create_directories(user_);
    setenv("MORVIK_COMMON_DATA", MORVIK_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", user_.c_str(), 1);
    // The attribute table is process-wide: start each test from a clean one.
    for (unsigned bit : {caHasStrokes, caSimplified, caTraditional, caNeitherForm}) {
      ClearCharAttribute(bit);
    }
  }
  void TearDown() override {
    FreeChineseChars();
    std::filesystem::remove_all(user_);
  }
  // Places a file in the per-user folder, where it wins over the generated one.
  void PlaceUserFile(const char *name, const std::vector<uint8_t> &bytes) {
    std::filesystem::create_directories(user_ / "morvik6" / "zi");
    std::ofstream(user_ / "morvik6" / "zi" / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
  }
  std::filesystem::path user_;
};

TEST_F(CharacterData, GeneratedTablesAgreeWithUnihan) {
  TChineseChars &chars = ChineseChars();
  // Every call returns the same object, and each table's file is the generated one in kZi.
  EXPECT_EQ(&chars, &ChineseChars());
  EXPECT_EQ(chars.HZJF().FileName(), kZi + "hzjf.dat");
  EXPECT_EQ(chars.HZBH().FileName(), kZi + "hzbh.dat");
  EXPECT_EQ(chars.HZBS().FileName(), kZi + "hzbs.dat");
  EXPECT_GT(chars.HZBH().MarkedCount(), 80000);

  // 万/萬, 汉/漢, 台 with three traditional forms, and characters in neither form.
  const std::vector<uint32_t> chosen = {0x4E07, 0x842C,  0x6C49, 0x6F22, 0x53F0, 0x81FA, 0x4E00,
                                        0x3400, 0x20000, 0x9F98, 0x9F99, 0x9F8D, 0x4E30};
  const auto expected = ReadUnihan(chosen);
  ASSERT_EQ(expected.size(), chosen.size());
  for (const Expected &e : expected) {
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << e.cp);
    EXPECT_EQ(TargetsOf(e.cp, TRalationCC::rkToTraditional), e.toTraditional);
    EXPECT_EQ(TargetsOf(e.cp, TRalationCC::rkToSimplified), e.toSimplified);
    EXPECT_EQ(HasCharAttribute(caHasStrokes, e.cp), e.hasStrokes);
    const bool simplified = HasCharAttribute(caSimplified, e.cp);
    const bool traditional = HasCharAttribute(caTraditional, e.cp);
    // Only one direction is checked. A character with traditional targets must be marked
    // simplified, but a character may carry both marks, as 万 shows below.
    if (!e.toTraditional.empty()) {
      EXPECT_TRUE(simplified);
    }
    // A Big5 mapping alone is enough to require the traditional mark.
    if (!e.toSimplified.empty() || e.big5) {
      EXPECT_TRUE(traditional);
    }
    // caNeitherForm is expected only when there are no variants and no Big5 mapping and the tables
    // set neither of the other two marks.
    const bool neither = e.toTraditional.empty() && e.toSimplified.empty() && !e.big5;
    EXPECT_EQ(HasCharAttribute(caNeitherForm, e.cp), neither && !simplified && !traditional);
  }
  // 万 is used unchanged in both scripts.
  EXPECT_TRUE(HasCharAttribute(caSimplified, 0x4E07) && HasCharAttribute(caTraditional, 0x4E07));
  EXPECT_TRUE(HasCharAttribute(caNeitherForm, 0x3400));
}

// A file of the smallest size a stroke table accepts (0x200000 bytes), whose header puts Low
// 0x4E01 above High 0x4E00. The field order is R, a zero, Low, High, E.
std::vector<uint8_t> BadStrokeFile() {
  std::vector<uint8_t> bytes(0x200000, 0);
  const int32_t header[] = {0, 0, 0x4E01, 0x4E00, 0};  // High below Low
  std::memcpy(bytes.data(), header, sizeof header);
  return bytes;
}

// The stroke table's exception reaches the caller as EChineseCharsError, and a later call loads
// again instead of repeating the failure.
TEST_F(CharacterData, FailedLoadReportsAndCanBeRetried) {
  PlaceUserFile("hzbh.dat", BadStrokeFile());
  try {
    ChineseChars();
    FAIL() << "a stroke file with High below Low must fail the load";
  } catch (const EChineseCharsError &e) {
    EXPECT_STREQ(e.what(), "装载数据失败...");
  }
  // The variant table loads before the stroke table, so its bits are already there; the
  // stroke table never marked anything.
  EXPECT_TRUE(HasCharAttribute(caTraditional, 0x842C));
  EXPECT_FALSE(HasCharAttribute(caHasStrokes, 0x4E00));

  // With the bad user file gone, loading falls back to the generated table in the common folder.
  std::filesystem::remove(user_ / "morvik6" / "zi" / "hzbh.dat");
  TChineseChars &chars = ChineseChars();
  EXPECT_EQ(chars.HZBH().FileName(), kZi + "hzbh.dat");
  EXPECT_TRUE(HasCharAttribute(caHasStrokes, 0x4E00));
}

TEST_F(CharacterData, VariantErrorStopsBeforeTheStrokeTable) {
  std::vector<uint8_t> bytes(0x4000, 0);
  // Byte 3 is the top byte of the first little-endian int32, so 0x80 there makes that value
  // negative.
  bytes[3] = 0x80;  // first simplified code point negative
  PlaceUserFile("hzjf.dat", bytes);
  EXPECT_THROW(ChineseChars(), EChineseCharsError);
  EXPECT_FALSE(HasCharAttribute(caHasStrokes, 0x4E00));
}

TEST_F(CharacterData, MissingFilesLeaveTablesEmpty) {
  // Pointing the common folder at the empty user folder leaves no table file anywhere. The load
  // still succeeds, with every table empty and no attribute set.
  setenv("MORVIK_COMMON_DATA", user_.c_str(), 1);
  TChineseChars &chars = ChineseChars();
  EXPECT_EQ(chars.HZBH().MarkedCount(), 0);
  for (unsigned bit : {caHasStrokes, caSimplified, caTraditional, caNeitherForm}) {
    EXPECT_FALSE(HasCharAttribute(bit, 0x4E07)) << bit;
    EXPECT_FALSE(HasCharAttribute(bit, 0x3400)) << bit;
  }
}

}  // namespace
}  // namespace chardata
