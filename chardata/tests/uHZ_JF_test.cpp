#include "chardata/uHZ_JF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chardata/uCommonFuns.h"
#include "chardata/uRalation_CC.h"
#include "table_files.h"

namespace chardata {
namespace {

using testing::PutI32;

using Targets = std::vector<uint32_t>;

// Pairs first, then filler pairs (U+E000.. mapping to themselves) up to `size` bytes.
std::vector<uint8_t> PairFile(const std::vector<std::pair<int32_t, int32_t>> &pairs, size_t size) {
  std::vector<uint8_t> out;
  for (const auto &[s, t] : pairs) {
    PutI32(out, s);
    PutI32(out, t);
  }
  for (int32_t filler = 0xE000; out.size() + 8 <= size; ++filler) {
    PutI32(out, filler);
    PutI32(out, filler);
  }
  out.resize(size, 0xFF);  // a partial pair of garbage at the end
  return out;
}

using VariantTable = testing::TableFiles;

TEST_F(VariantTable, LoadsPairsBothWaysAndMarksBits) {
  // 0x4007 bytes: 2048 pairs, the last 7 bytes (0xFF..., an invalid code point) ignored.
  const std::string file =
      Write(PairFile({{0x100, 0x200}, {0x100, 0x201}, {0x100, 0x200}}, 0x4007));
  THZJF table(file, true);
  EXPECT_EQ(table.FileName(), file);
  EXPECT_TRUE(table.Scrambled());
  const TRalationCC &store = RalationCC();
  ASSERT_NE(store.FindRelation(0x100, TRalationCC::rkToTraditional), nullptr);
  // One relation with two targets; the repeated pair adds nothing.
  EXPECT_EQ(store.FindRelation(0x100, TRalationCC::rkToTraditional)->Targets,
            (Targets{0x200, 0x201}));
  EXPECT_EQ(store.FindRelation(0x200, TRalationCC::rkToSimplified)->Targets, Targets{0x100});
  EXPECT_EQ(store.FindRelation(0x201, TRalationCC::rkToSimplified)->Targets, Targets{0x100});
  // 2048 pairs were read: the last filler pair, U+E000 + 2044, is there.
  EXPECT_NE(store.FindRelation(0xE000 + 2044, TRalationCC::rkToTraditional), nullptr);
  EXPECT_EQ(store.FindRelation(0xE000 + 2045, TRalationCC::rkToTraditional), nullptr);
  EXPECT_TRUE(HasCharAttribute(caSimplified, 0x100));
  EXPECT_TRUE(HasCharAttribute(caTraditional, 0x201));
  EXPECT_FALSE(HasCharAttribute(caTraditional, 0x100));

  // The built-in lists were applied, and bit 4 marks CJK characters in neither form.
  for (auto [list, bit] : {std::pair{BuiltInSimplifiedForms(), caSimplified},
                           std::pair{BuiltInTraditionalForms(), caTraditional},
                           std::pair{BuiltInBig5Characters(), caTraditional}}) {
    ASSERT_FALSE(list.empty());
    EXPECT_TRUE(HasCharAttribute(bit, list.front()));
    EXPECT_TRUE(HasCharAttribute(bit, list.back()));
  }
  EXPECT_TRUE(HasCharAttribute(caSimplified, 0x4E07));  // 万 is in both forms
  EXPECT_TRUE(HasCharAttribute(caTraditional, 0x4E07));
  int neither = 0;
  for (uint32_t cp = 0; cp <= kMaxTableCodePoint; ++cp) {
    const bool expected = cp >= 0x80 && HasCJKProperty(cp) && !HasCharAttribute(caSimplified, cp) &&
                          !HasCharAttribute(caTraditional, cp);
    ASSERT_EQ(HasCharAttribute(caNeitherForm, cp), expected) << std::hex << cp;
    neither += expected;
  }
  EXPECT_GT(neither, 10000);
}

TEST_F(VariantTable, SizeWindowAndMissingFile) {
  for (size_t size : {size_t{0x3FFF}, size_t{0x10001}}) {
    const std::string path = Write(PairFile({{0x300, 0x400}}, size));
    THZJF table(path);
    EXPECT_FALSE(table.Load(path, false)) << size;
    EXPECT_EQ(table.LoadError(),
              std::to_string(size) + " bytes, where a variant table has 16384 to 65536");
    EXPECT_EQ(RalationCC().FindRelation(0x300, TRalationCC::rkToTraditional), nullptr) << size;
  }
  THZJF missing((dir_ / "none.dat").string());
  EXPECT_FALSE(missing.Load((dir_ / "none.dat").string(), false));
  // Nothing loaded: no character has bits 2, 3 or 4, the built-in lists included.
  for (uint32_t cp : {0x4E00u, 0x4E07u, 0x842Cu, 0x3400u}) {
    EXPECT_FALSE(HasCharAttribute(caSimplified, cp));
    EXPECT_FALSE(HasCharAttribute(caTraditional, cp));
    EXPECT_FALSE(HasCharAttribute(caNeitherForm, cp));
  }
  THZJF upper(Write(PairFile({}, 0x10000)));
  EXPECT_TRUE(HasCharAttribute(caTraditional, 0x4E00));
}

TEST_F(VariantTable, CodePointOutsideTheTablesFailsTheLoad) {
  for (auto pair : {std::pair{-1, 0x200}, std::pair{0x100, 0x30000}}) {
    EXPECT_THROW(THZJF table(Write(PairFile({pair}, 0x4000))), ERangeError);
  }
  EXPECT_FALSE(HasCharAttribute(caNeitherForm, 0x3400));  // the lists were not applied
}

}  // namespace
}  // namespace chardata
