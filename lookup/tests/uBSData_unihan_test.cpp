// The radical index generated at build time from Debian's Unihan, checked against an
// independent count of the same Unihan file in Python.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "chardata/uPubFuns.h"
#include "lookup/uBSData.h"

namespace lookup {
namespace {

const std::string kUnihan = "/usr/share/unicode/Unihan_IRGSources.txt.bz2";

std::map<int, size_t> PythonCount(const std::string &radical) {
  const std::string cmd = std::string("/usr/bin/python3 '") + MORVIK_SOURCE_DIR
                          "/lookup/tests/count_radical_strokes.py' '" + kUnihan + "' '" + radical + "'";
  std::map<int, size_t> counts;
  FILE *pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return counts;
  int group = 0;
  size_t count = 0;
  while (std::fscanf(pipe, "%d %zu", &group, &count) == 2) counts[group] = count;
  EXPECT_EQ(pclose(pipe), 0);
  return counts;
}

class GeneratedRadicalIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string file = std::string(MORVIK_DATA_DIR) + "/morvik6/zi/hzbs.dat";
    if (!std::filesystem::exists(file) &&
        !std::filesystem::exists(std::string(MORVIK_BINARY_DIR) + "/tools/hzbs_gen")) {
      GTEST_SKIP() << "this build does not include tools/, which generates " << file;
    }
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    // The common data folder of the build tree; an empty per-user folder.
    setenv("MORVIK_COMMON_DATA", MORVIK_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/nonexistent-chardata-user", 1);
    previous_ = chardata::SetMessageSink(
        [](chardata::TMessageKind, const std::string &, const std::string &text) {
          ADD_FAILURE() << "unexpected message " << text;
        });
  }
  void TearDown() override { chardata::SetMessageSink(previous_); }
  chardata::TMessageSink previous_;
};

TEST_F(GeneratedRadicalIndex, RadicalOneAgreesWithUnihan) {
  TBSData &data = BSData();
  ASSERT_GT(data.Data().CharCount, 20000);
  const auto groups = data.CharactersOfRadical(u"一");
  const auto expected = PythonCount("1");
  ASSERT_FALSE(expected.empty());
  for (int g = 0; g <= kBSLastRemainingGroup; ++g) {
    const auto it = expected.find(g);
    EXPECT_EQ(groups[static_cast<size_t>(g)].size(), it == expected.end() ? 0 : it->second)
        << "group " << g;
  }
  // Well-known members: 一 itself, 丁 and 七 with one stroke, 三 with two.
  auto has = [&](int g, uint32_t cp) {
    const auto &v = groups[static_cast<size_t>(g)];
    return std::find(v.begin(), v.end(), cp) != v.end();
  };
  EXPECT_TRUE(has(0, 0x4E00));
  EXPECT_TRUE(has(1, 0x4E01));
  EXPECT_TRUE(has(1, 0x4E03));
  EXPECT_TRUE(has(2, 0x4E09));
}

TEST_F(GeneratedRadicalIndex, RadicalsByStrokesAndIndex) {
  const TBSData &data = BSData();
  const auto one = data.RadicalsWithStrokes(1);
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one.front().CodePoint, 0x4E00);  // listed first, as in radical order
  size_t total = 0;
  for (int s = 1; s <= kBSLastRadicalGroup; ++s) total += data.RadicalsWithStrokes(s).size();
  EXPECT_EQ(total, static_cast<size_t>(data.Data().RadicalCount));
  // 口 (3 strokes) and 龠 (17 strokes, in the last group).
  auto contains = [](const std::vector<TBSIndexItem> &v, int32_t cp) {
    return std::any_of(v.begin(), v.end(), [cp](const auto &r) { return r.CodePoint == cp; });
  };
  EXPECT_TRUE(contains(data.RadicalsWithStrokes(3), 0x53E3));
  EXPECT_TRUE(contains(data.RadicalsWithStrokes(14), 0x9FA0));
  // The per-code-point index leads back to each character's record.
  const TBSFile &f = data.Data();
  for (uint32_t cp : {0x4E00u, 0x6C49u, 0x20000u}) {
    ASSERT_GE(static_cast<int32_t>(cp), f.Low);
    ASSERT_LE(static_cast<int32_t>(cp), f.High);
    const int32_t rec = (*f.HzIndex)[cp - static_cast<uint32_t>(f.Low)];
    ASSERT_GE(rec, 0) << std::hex << cp;
    EXPECT_EQ((*f.Items)[static_cast<size_t>(rec)].CodePoint, static_cast<int32_t>(cp));
  }
}

}  // namespace
}  // namespace lookup
