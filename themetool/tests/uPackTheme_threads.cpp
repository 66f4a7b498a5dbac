// Threads packing and saving different themes at once: each pack reads its own theme's
// files, whatever the others do, and equals the pack made alone.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "theme_folder_env.h"
#include "themetool/uConfig.h"
#include "themetool/uPackTheme.h"

namespace themetool {
namespace {

using testing::ReadFile;
using testing::WriteFile;

using PackThreads = testing::ThemeFolderEnv;

TEST_F(PackThreads, ThemesPackedAtOnceAreEachTheirOwn) {
  constexpr int kThemes = 4;
  constexpr int kRounds = 26;  // the last round packs the old format
  std::vector<TIMTheme> themes(kThemes);
  std::vector<std::string> alone(kThemes), aloneOld(kThemes);
  for (int t = 0; t < kThemes; ++t) {
    // Every theme names the same bare file names, each with contents of its own.
    const std::string dir = ThemeDir("theme" + std::to_string(t));
    WriteIni(dir + "/theme.ini", "主题名称=主题" + std::to_string(t) +
                                     "\r\n输入栏背景图=bg.png\r\n状态栏背景图=status.png\r\n");
    WriteFile(dir + "/bg.png", "GIF89a" + std::string(100 + t * 37, static_cast<char>('a' + t)));
    WriteFile(dir + "/status.png", "GIF89a" + std::string(50 + t, static_cast<char>('A' + t)));
    themes[t].IniPath = dir + "/theme.ini";
    auto record = std::make_unique<TIMConfigRecord>();
    ASSERT_TRUE(TIMThemeManager::LoadThemeToConfig(themes[t], *record));
    TPackTheme pack;
    ASSERT_TRUE(pack.PackTheme(themes[t]));
    alone[t] = pack.Stream();
    ASSERT_TRUE(pack.PackThemeOld(themes[t]));
    aloneOld[t] = pack.Stream();
  }

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThemes; ++t) {
    threads.emplace_back([&, t] {
      const std::string out = Path("out" + std::to_string(t) + ".qsk");
      for (int round = 0; round < kRounds; ++round) {
        const bool old = round % 2 == 1;
        TPackTheme pack;
        const bool packed = old ? pack.PackThemeOld(themes[t]) : pack.PackTheme(themes[t]);
        if (!packed || pack.Stream() != (old ? aloneOld[t] : alone[t]) || !pack.SavePack(out)) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int t = 0; t < kThemes; ++t)
    EXPECT_EQ(ReadFile(Path("out" + std::to_string(t) + ".qsk")), aloneOld[t]);
}

}  // namespace
}  // namespace themetool
