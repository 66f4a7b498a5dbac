// Folders, folder deletion and the installed font families.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "theme_test_env.h"
#include "themetool/uConfig.h"

namespace themetool {
namespace {

namespace fs = std::filesystem;
using Folders = testing::ThemeTestEnv;
using testing::ReadFile;
using testing::WriteFile;

TEST_F(Folders, ThemeRootLiesInTheCommonDataFolder) {
  EXPECT_EQ(GetThemeRoot(), Path("common") + "/morvik6/theme/");
}

// Each export gets a fresh folder of its own that nobody else can enter.
TEST_F(Folders, TempThemeFolderIsFreshAndPrivate) {
  setenv("TMPDIR", Path("tmp/nested").c_str(), 1);  // missing parents are made
  const std::string a = GetTempThemeFolder();
  const std::string b = GetTempThemeFolder();
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  for (const std::string &folder : {a, b}) {
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(Path("tmp/nested")));
    EXPECT_EQ(fs::path(folder).filename().string().rfind("mvktheme.", 0), 0u) << folder;
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // A temporary folder that cannot be made is reported as "".
  WriteFile(Path("plainfile"), "x");
  setenv("TMPDIR", Path("plainfile").c_str(), 1);
  EXPECT_EQ(GetTempThemeFolder(), "");
}

TEST_F(Folders, DeleteFolderRemovesTheTreeButNothingALinkPointsTo) {
  fs::create_directories(root_ / "outside/sub");
  WriteFile(Path("outside/keep.txt"), "keep");
  WriteFile(Path("outside/sub/keep2.txt"), "keep");
  fs::create_directories(root_ / "doomed/a/b");
  WriteFile(Path("doomed/theme.ini"), "x");
  WriteFile(Path("doomed/a/b/deep.png"), "x");
  fs::create_directory_symlink(root_ / "outside", root_ / "doomed/a/dirlink");
  fs::create_symlink(root_ / "outside/keep.txt", root_ / "doomed/filelink");
  fs::create_symlink(root_ / "nowhere", root_ / "doomed/dangling");
  fs::permissions(root_ / "doomed/a/b",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);

  EXPECT_TRUE(DeleteFolder(Path("doomed") + "/"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "doomed")));
  EXPECT_EQ(ReadFile(Path("outside/keep.txt")), "keep");
  EXPECT_EQ(ReadFile(Path("outside/sub/keep2.txt")), "keep");

  // A path that is itself a link loses the link only.
  fs::create_directory_symlink(root_ / "outside", root_ / "link");
  EXPECT_TRUE(DeleteFolder(Path("link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "link")));
  EXPECT_EQ(ReadFile(Path("outside/keep.txt")), "keep");

  EXPECT_FALSE(DeleteFolder(Path("missing")));
  EXPECT_FALSE(DeleteFolder(""));
  EXPECT_FALSE(DeleteFolder("/"));
}

// Only scalable fonts with TrueType or OpenType outlines, every name a family goes by,
// sorted without duplicates: a private fontconfig set-up with one font of each sort.
TEST_F(Folders, FontFamiliesAreTheOutlineFonts) {
  fs::create_directories(root_ / "fonts");
  const struct {
    const char *file;
  } fonts[] = {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
               {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
               {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"},
               {"/usr/share/fonts/opentype/urw-base35/C059-Roman.otf"},
               {"/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb"}};
  for (const auto &f : fonts) {
    if (!fs::exists(f.file)) GTEST_SKIP() << f.file << " is not installed";
    fs::create_symlink(f.file, root_ / "fonts" / fs::path(f.file).filename());
  }
  WriteFile(Path("fonts.conf"), "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" + Path("fonts") +
                                    "</dir>\n<cachedir>" + Path("cache") +
                                    "</cachedir>\n</fontconfig>\n");
  setenv("FONTCONFIG_FILE", Path("fonts.conf").c_str(), 1);
  EXPECT_EQ(GetFontFamilies(),
            (std::vector<std::string>{"C059", "DejaVu Sans", "WenQuanYi Micro Hei",
                                      "WenQuanYi Micro Hei Mono", "文泉驛微米黑",
                                      "文泉驛等寬微米黑", "文泉驿微米黑", "文泉驿等宽微米黑"}));
}

}  // namespace
}  // namespace themetool
