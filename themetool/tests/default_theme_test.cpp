// The installed default theme (drawn by tools/default_theme) and the input method
// module's default configuration describe the same theme.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/profile/private_profile.h"
#include "standins/imemodule/morvik6ime.h"
#include "theme_test_env.h"
#include "themetool/uConfig.h"
#include "themetool/uThemeIni.h"

namespace themetool {
namespace {

const std::string kThemeDir = std::string(MORVIK_DATA_DIR) + "/morvik6/theme/默认主题";
const std::string kThemeIni = kThemeDir + "/theme.ini";

TEST(DefaultTheme, IniHoldsEveryParameterInUtf16) {
  const std::string bytes = testing::ReadFile(kThemeIni);
  ASSERT_GE(bytes.size(), 2u) << kThemeIni;
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::vector<std::string> keys;
  for (const auto &entry : platform::ReadProfileSection(kThemeIni, kThemeSection)) {
    keys.push_back(entry.key);
  }
  std::vector<std::string> expected;
  for (const TThemeItem &item : TThemeSet) {
    if (item.Kind != tkHeading) expected.push_back(item.Name);
  }
  EXPECT_EQ(keys, expected);
}

TEST(DefaultTheme, ModuleDefaultsMatchTheInstalledTheme) {
  std::vector<std::string> values;
  std::string error;
  ASSERT_TRUE(ReadThemeValues(kThemeIni, values, error)) << error;
  TIMConfigRecord fromIni{};
  GridValuesToRecord(values, kThemeIni, fromIni);

  unsetenv("MORVIK_IMCONFIG");
  TIMConfig holder;
  holder.LoadIMConfig();
  const TIMConfigRecord &fromModule = holder.Loaded();
  for (const TThemeItem &item : TThemeSet) {
    if (item.Field == rfInt) {
      EXPECT_EQ(RecordIntAt(fromModule, item.Offset), RecordIntAt(fromIni, item.Offset))
          << item.Name;
    } else if (item.Field == rfText && item.Kind != tkImage) {
      EXPECT_EQ(SlotToString(RecordSlotAt(fromModule, item.Offset)),
                SlotToString(RecordSlotAt(fromIni, item.Offset)))
          << item.Name;
    } else if (item.Kind == tkImage) {
      // The module keeps the path relative to the common data folder, "\" separated.
      const std::string relative = SlotToString(RecordSlotAt(fromModule, item.Offset));
      const std::string name = ExtractFileName(SlotToString(RecordSlotAt(fromIni, item.Offset)));
      EXPECT_EQ(relative, "morvik6\\theme\\默认主题\\" + name) << item.Name;
      EXPECT_TRUE(std::filesystem::is_regular_file(kThemeDir + "/" + name)) << name;
    }
  }
  EXPECT_EQ(fromModule.PreviewDerived, fromIni.PreviewDerived);
}

// The module draws the default configuration from the installed images: the status bar
// is as high as its background and as wide as its blanks and buttons.
TEST(DefaultTheme, ModuleDrawsTheInstalledImages) {
  setenv("MORVIK_COMMON_DATA", MORVIK_DATA_DIR, 1);
  TIMConfig holder;
  holder.LoadIMConfig();
  TIMConfigRecord copy = holder.Loaded();
  int32_t sw = 0, sh = 0, cw = 0, ch = 0;
  PaintDemoWindow(&copy, nullptr, nullptr, &sw, &sh, &cw, &ch, 0, 0, 0);
  unsetenv("MORVIK_COMMON_DATA");
  EXPECT_EQ(sh, 30);  // status_bg.png
  EXPECT_EQ(sw, copy.StatusLeftBlank + 4 * 22 + copy.StatusRightBlank);
  EXPECT_GT(cw, 0);
  EXPECT_GT(ch, 0);
}

}  // namespace
}  // namespace themetool
