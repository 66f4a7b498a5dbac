// The configuration holder over the real input method module (our stand-in).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <random>

#include "theme_test_env.h"
#include "themetool/uConfig.h"

namespace themetool {
namespace {

using Holder = testing::ThemeTestEnv;
using testing::WriteFile;

std::string RecordBytes(const TIMConfigRecord &record) {
  return std::string(reinterpret_cast<const char *>(&record), sizeof record);
}

void PutUnits(std::string &bytes, size_t offset, const std::u16string &units) {
  for (size_t i = 0; i < units.size(); ++i) {
    bytes[offset + 2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[offset + 2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
}

TEST_F(Holder, LoadsTheModulesCurrentTheme) {
  TIMConfig holder;
  EXPECT_EQ(RecordBytes(holder.Loaded()), std::string(kIMConfigRecordSize, '\0'));
  holder.LoadIMConfig();
  EXPECT_EQ(SlotToString(holder.Loaded().ThemeName), "默认主题");
  EXPECT_GT(holder.Loaded().FontSize, 0);
  EXPECT_EQ(&IMConfig(), &IMConfig());
}

// Normalisation rewrites the 74 text slots and nothing else: a whole-record comparison
// against a record whose slots were cleaned by hand.
TEST_F(Holder, NormalisationTouchesOnlyTheTextSlots) {
  std::mt19937 random(31);
  std::string file(kIMConfigRecordSize, '\0');
  for (char &c : file) c = static_cast<char>(random());
  // Slots as the module might leave them: text with trailing blanks and garbage after its
  // NUL, one slot full to the last unit, one only blanks.
  std::vector<size_t> slots;
  for (size_t k = 0; k < 32; ++k) slots.push_back(112 + 512 * k);
  for (size_t k = 0; k < 32; ++k) slots.push_back(17212 + 512 * k);
  for (size_t s : {16600, 34640, 35152, 35664, 36180, 36692, 37204, 37716, 38448, 38960}) {
    slots.push_back(s);
  }
  std::string expected = file;
  for (size_t i = 0; i < slots.size(); ++i) {
    const size_t at = slots[i];
    std::u16string text;
    if (i == 3) {
      text = std::u16string(256, u'满');
    } else if (i == 5) {
      text = u"   ";
    } else {
      text = u"槽" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"\\path ";
    }
    PutUnits(file, at, text + (text.size() < 256 ? std::u16string(1, u'\0') : u""));
    std::u16string kept = text;
    while (!kept.empty() && kept.back() <= 32) kept.pop_back();
    std::string clean(512, '\0');
    PutUnits(clean, 0, kept);
    expected.replace(at, 512, clean);
  }
  WriteFile(Path("record.bin"), file);
  setenv("MORVIK_IMCONFIG", Path("record.bin").c_str(), 1);

  TIMConfig holder;
  holder.LoadIMConfig();
  const std::string loaded = RecordBytes(holder.Loaded());
  ASSERT_EQ(loaded.size(), expected.size());
  for (size_t i = 0; i < loaded.size(); ++i) {
    ASSERT_EQ(loaded[i], expected[i]) << "byte " << i;
  }
  EXPECT_EQ(holder.Loaded().PathSlotsA[3][255], u'满');  // a full slot stays whole
}

TEST_F(Holder, RefusedRecordFileLeavesTheRecordEmpty) {
  WriteFile(Path("short.bin"), std::string(100, 'x'));
  setenv("MORVIK_IMCONFIG", Path("short.bin").c_str(), 1);
  TIMConfig holder;
  ::testing::internal::CaptureStderr();
  holder.LoadIMConfig();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("short.bin"), std::string::npos);
  EXPECT_EQ(RecordBytes(holder.Loaded()), std::string(kIMConfigRecordSize, '\0'));
}

}  // namespace
}  // namespace themetool
