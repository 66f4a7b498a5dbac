// The theme manager over real theme folders: which folders are listed, deleted and in
// what order; a theme.ini read into the record with its defaults, images and fonts; and
// the files that make up a theme.
#include "themetool/uThemeManager.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "theme_folder_env.h"
#include "themetool/uConfig.h"

namespace themetool {
namespace {

namespace fs = std::filesystem;
using testing::WriteFile;

// Each test builds theme folders under the environment's root and pins ICU's default locale,
// because the manager orders folder names by that locale and the expected lists are written for
// en_US.
class ThemeManager : public testing::ThemeFolderEnv {
 protected:
  // Latin folder names order the same in most locales; en_US makes sure of it.
  void SetUp() override {
    ThemeFolderEnv::SetUp();
    SetLocale("en_US");
  }
  void TearDown() override {
    // Passing nullptr to uloc_setDefault resets ICU to the locale taken from the process
    // environment, so a locale set by one test does not leak into the next.
    SetLocale(nullptr);  // back to the environment's
    ThemeFolderEnv::TearDown();
  }
  static void SetLocale(const char *locale) {
    // ICU requires the status to start at U_ZERO_ERROR; a failing ASSERT here returns only from
    // this helper, and the calling test carries on.
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(locale, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << (locale ? locale : "default");
  }

  // A theme folder with a theme.ini of these lines and, optionally, files beside it.
  std::string AddTheme(const std::string &folder, const std::string &lines,
                       const std::vector<std::string> &files = {}) {
    const std::string dir = ThemeDir(folder);
    WriteIni(dir + "/theme.ini", lines);
    // Only the file's existence and name matter to the manager, so every extra file holds the same
    // three bytes.
    for (const std::string &file : files) WriteFile(dir + "/" + file, "png");
    return dir;
  }

  // The folders of the theme root in the order the file system enumerates them.
  std::vector<std::string> Enumerated() {
    std::vector<std::string> names;
    // readdir gives the unsorted order in which the file system hands out entries, which is the
    // order the manager meets folders in; it also yields "." and "..", which are dropped.
    DIR *dir = ::opendir((root_ / "common/morvik6/theme").c_str());
    while (const dirent *entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
  }

  // Each theme becomes "folder:name" in the manager's order, so a whole listing compares in one
  // EXPECT_EQ.
  static std::vector<std::string> Listed(TIMThemeManager &manager) {
    std::vector<std::string> list;
    for (int i = 0; i < manager.Count(); ++i) {
      list.push_back(manager.Items(i).Folder + ":" + manager.Items(i).Name);
    }
    return list;
  }

  // A record with every byte set, so that untouched fields show.
  static std::unique_ptr<TIMConfigRecord> PatternRecord() {
    auto record = std::make_unique<TIMConfigRecord>();
    auto *bytes = reinterpret_cast<unsigned char *>(record.get());
    // Byte i gets i % 253, so byte 253 wraps to 0 again; no field is all zero, so a field the
    // loader leaves alone still shows the pattern.
    for (size_t i = 0; i < sizeof *record; ++i) bytes[i] = static_cast<unsigned char>(i % 253);
    // 33 is the size the font-size tests expect whenever no usable size is read.
    record->FontSize = 33;
    return record;
  }
};

// Listing rules in one tree: marked folders are deleted; folders without theme.ini, with a blank
// theme name or with a missing background image stay on disk but are not listed; a plain file at
// the root is ignored.
TEST_F(ThemeManager, ListsUsableFoldersAndDeletesMarkedOnes) {
  // This folder comes first in the listing although its theme name, Zed, would sort last.
  AddTheme("默认主题", "主题名称=Zed\r\n输入栏背景图=bg.png\r\n", {"bg.png"});
  AddTheme("Beta", "主题名称=Blue\r\n");
  AddTheme("ágil", "主题名称=Accent\r\n");
  AddTheme("other", "主题名称=默认主题\r\n");  // named like the default theme
  AddTheme("winbg", "主题名称=Win\r\n输入栏背景图=img\\bg.png\r\n");
  fs::create_directories(ThemeDir("winbg") + "/img");
  WriteFile(ThemeDir("winbg") + "/img/bg.png", "png");
  AddTheme("dup1", "主题名称=Sky\r\n");
  // The names differ only in case, so just one of the two folders is listed.
  AddTheme("dup2", "主题名称=SKY\r\n");
  // Not listed:
  AddTheme("marked", "主题名称=Gone\r\n", {"theme.deleted.ini", "bg.png"});
  // A deletion marker with no theme.ini beside it still gets its folder removed.
  WriteFile(ThemeDir("markedonly") + "/theme.deleted.ini", "");
  WriteFile(ThemeDir("noini") + "/bg.png", "png");
  AddTheme("noname", "主题名称=\r\n作者=Somebody\r\n");
  AddTheme("nobg", "主题名称=Lost\r\n输入栏背景图=gone.png\r\n");
  WriteFile(Path("common/morvik6/theme/readme.txt"), "a file, not a folder");

  // Of two names that differ in case only, the folder enumerated first is listed.
  std::string firstDup;
  for (const std::string &name : Enumerated()) {
    if (firstDup.empty() && (name == "dup1" || name == "dup2")) firstDup = name;
  }
  // The expected entry is built after the fact because which twin wins depends on readdir's order,
  // not on the names.
  const std::string dup = firstDup + (firstDup == "dup1" ? ":Sky" : ":SKY");

  TIMThemeManager manager;
  // After the default folder, the order is ágil, Beta, the dup folder, other, winbg. Case and the
  // accent on á are ignored, so ágil sorts with a.
  const std::vector<std::string> expected = {"默认主题:Zed",   "ágil:Accent", "Beta:Blue", dup,
                                             "other:默认主题", "winbg:Win"};
  EXPECT_EQ(Listed(manager), expected);
  // The root is Path("common") followed by morvik6/theme/, and it ends in a slash so that folder
  // names can be appended directly.
  EXPECT_EQ(manager.Root(), Path("common") + "/morvik6/theme/");
  EXPECT_EQ(manager.Items(0).IniPath, manager.Root() + "默认主题/theme.ini");

  // Merely constructing the manager removed these folders.
  for (const char *gone : {"marked", "markedonly"}) {
    EXPECT_FALSE(fs::exists(Path("common/morvik6/theme/") + gone)) << gone;
  }
  for (const char *kept : {"noini", "noname", "nobg", "readme.txt"}) {
    EXPECT_TRUE(fs::exists(Path("common/morvik6/theme/") + kept)) << kept;
  }

  // FindByName ignores case and returns the theme listed first, so "sky" finds the folder that won
  // the duplicate check.
  ASSERT_NE(manager.FindByName("sky"), nullptr);
  EXPECT_EQ(manager.FindByName("sky")->Folder, firstDup);
  // The lookup goes by theme name: the default folder's theme is called Zed, so the theme named
  // 默认主题 is the one in "other".
  EXPECT_EQ(manager.FindByName("默认主题")->Folder, "other");
  EXPECT_EQ(manager.FindByName("Gone"), nullptr);
  // Six themes are listed, so index 6 and index -1 are out of range and both throw.
  EXPECT_THROW(manager.Items(6), std::out_of_range);
  EXPECT_THROW(manager.Items(-1), std::out_of_range);

  // A refresh starts again from the folders; a newly marked theme goes.
  WriteFile(ThemeDir("Beta") + "/theme.deleted.ini", "");
  // Refresh discards the old list and scans again, which also deletes folders marked since the
  // last scan: 6 themes become 5.
  manager.Refresh();
  EXPECT_EQ(manager.Count(), 5);
  EXPECT_EQ(manager.FindByName("Blue"), nullptr);
  EXPECT_FALSE(fs::exists(Path("common/morvik6/theme/Beta")));

  // The configuration holder scans as it is made.
  TIMConfig holder;
  // The holder builds its own manager, and it lists the same folders as the one above.
  EXPECT_EQ(Listed(holder.ThemeManager()), Listed(manager));
}

TEST_F(ThemeManager, MissingThemeRootListsNothing) {
  // No folder was created, so the theme root does not exist; construction must not fail and lists
  // nothing.
  TIMThemeManager manager;
  EXPECT_EQ(manager.Count(), 0);
}

// The default folder first; then folder names by the user's locale, case ignored.
TEST_F(ThemeManager, OrderFollowsTheUsersLocale) {
  const auto theme = [](const std::string &folder) {
    TIMTheme t;
    t.Folder = folder;
    t.Name = "name of " + folder;
    return t;
  };
  // Expected results are -1, 0 or 1. The default folder compares as first even against itself, and
  // alpha against ALPHA gives 0 because case is ignored.
  const struct {
    const char *a, *b;
    int expected;
  } cases[] = {
      {"默认主题", "aaa", -1}, {"aaa", "默认主题", 1}, {"默认主题", "默认主题", -1},
      {"alpha", "ALPHA", 0},   {"Beta", "alpha", 1},   {"ágil", "Beta", -1},
  };
  // Both locales must give the same answers for these Latin and default-folder cases.
  for (const char *locale : {"en_US", "en_US_POSIX"}) {  // the latter is the C locale's
    SetLocale(locale);
    for (const auto &c : cases) {
      EXPECT_EQ(CompareThemes(theme(c.a), theme(c.b)), c.expected)
          << locale << ": " << c.a << " / " << c.b;
    }
  }

  for (const char *folder : {"天津", "北京", "默认主题", "上海"}) {
    AddTheme(folder, std::string("主题名称=") + folder + "\r\n");
  }
  // The manager sorts while it is constructed, so the default locale has to be set before each one
  // is made.
  SetLocale("zh_CN");
  TIMThemeManager chinese;  // by pinyin: bei, shang, tian
  SetLocale("en_US");
  TIMThemeManager english;  // by code point: 上 U+4E0A, 北 U+5317, 天 U+5929
  EXPECT_EQ(Listed(chinese),
            (std::vector<std::string>{"默认主题:默认主题", "北京:北京", "上海:上海", "天津:天津"}));
  EXPECT_EQ(Listed(english),
            (std::vector<std::string>{"默认主题:默认主题", "上海:上海", "北京:北京", "天津:天津"}));
}

TEST_F(ThemeManager, ImageKeysResolveBesideTheIni) {
  const std::string dir = AddTheme("蓝", "", {"bg.png", "图.png"});
  fs::create_directories(Path("elsewhere"));
  WriteFile(Path("elsewhere/abs.png"), "png");
  // A directory named like an image does not count, so this value resolves to an empty path.
  fs::create_directories(dir + "/folder.png");
  TIMTheme theme;
  theme.IniPath = dir + "/theme.ini";
  theme.Folder = "蓝";
  // A name found beside the ini becomes "morvik6/theme/<Folder>/<name>". An existing file
  // elsewhere keeps its full path. A path that does not exist falls back to its last component,
  // split on / or \, and that file is looked up beside the ini. Anything not found gives an empty
  // result.
  const struct {
    std::string value, expected;
  } cases[] = {
      {"bg.png", "morvik6/theme/蓝/bg.png"},
      {"图.png", "morvik6/theme/蓝/图.png"},
      {"nothere.png", ""},
      {"", ""},
      {"BG.PNG", ""},  // file names are exact
      {"folder.png", ""},
      {"/gone/folder/bg.png", "morvik6/theme/蓝/bg.png"},  // a lost full path
      {"C:\\Themes\\图.png", "morvik6/theme/蓝/图.png"},   // a Windows path
      {"sub/bg.png", "morvik6/theme/蓝/bg.png"},           // relative to nothing
      {Path("elsewhere/abs.png"), Path("elsewhere/abs.png")},
      {Path("elsewhere/bg.png"), "morvik6/theme/蓝/bg.png"},
  };
  for (const auto &c : cases) {
    const platform::ProfileDocument ini = platform::ProfileDocument::Parse(
        chardata::TextToCp936(chardata::Utf8ToText("[Morvik Theme]\n输入栏背景图=" + c.value)));
    TTextSlot slot;
    // The slot is filled with 'x' first, so any unit the call does not write would show in the
    // result.
    std::fill(std::begin(slot), std::end(slot), u'x');
    TIMThemeManager::ReadImagePath(ini, "输入栏背景图", slot, theme);
    EXPECT_EQ(SlotToString(slot), c.expected) << c.value;
    // Index 255 must be zero after every call, even when the resolved path is empty.
    EXPECT_EQ(slot[255], 0) << c.value;
  }
}

TEST_F(ThemeManager, NearlyEmptyIniGivesTheTableDefaults) {
  const std::string dir = AddTheme("plain", "主题名称=Plain\r\n");
  auto record = PatternRecord();
  // This copy is taken before the load so that later checks can compare the bytes no key maps to.
  const auto before = std::make_unique<TIMConfigRecord>(*record);
  TIMTheme theme;
  theme.IniPath = dir + "/theme.ini";
  std::string error;
  ASSERT_TRUE(TIMThemeManager::LoadThemeToConfig(theme, *record, &error)) << error;

  EXPECT_EQ(theme.Name, "Plain");
  // The directory is "plain", but an unnamed theme takes both its name and its folder from the
  // ini's 主题名称.
  EXPECT_EQ(theme.Folder, "Plain");
  EXPECT_EQ(SlotToString(record->ThemeName), "Plain");
  EXPECT_EQ(record->ForcedA, 1);
  EXPECT_EQ(record->ForcedB, 1);
  EXPECT_EQ(record->ExpandEnabled, 1);
  EXPECT_EQ(record->FontSize, 33);  // no size: as it was
  EXPECT_EQ(record->TabUsesVertBack, 0);
  EXPECT_EQ(record->StatusButtonTop, -1);
  EXPECT_EQ(record->StatusLeftBlank, 8);
  EXPECT_EQ(record->StatusRightBlank, 4);
  EXPECT_EQ(std::vector<int32_t>(record->InputBackBorder, record->InputBackBorder + 4),
            (std::vector<int32_t>{3, 26, 26, 3}));
  EXPECT_EQ(std::vector<int32_t>(record->VertTextBorder, record->VertTextBorder + 4),
            (std::vector<int32_t>{6, 6, 6, 6}));
  EXPECT_EQ(record->InputRemainRight, 16);
  EXPECT_EQ(record->PinyinColor, 0x00FF8000);      // 0x0080FF swapped
  EXPECT_EQ(record->ActiveCandColor, 0x000000FF);  // 0xFF0000
  EXPECT_EQ(record->HintBackColor, 0x00F8F4F4);    // 0xF4F4F8
  // Every draw-mode row defaults to 1. Every image row comes out empty because the ini names no
  // images.
  for (const TThemeItem &item : TThemeSet) {
    if (item.Kind == tkDrawMode) {
      EXPECT_EQ(RecordIntAt(*record, item.Offset), 1) << item.Name;
    }
    if (item.Kind == tkImage) {
      EXPECT_EQ(SlotToString(RecordSlotAt(*record, item.Offset)), "");
    }
  }
  // The fixture installs no fonts, so even the fallback families are unavailable and the empty
  // name stays.
  EXPECT_EQ(SlotToString(record->ChineseFont), "");  // no font installed to fall back to
  // Bytes no key names keep their values.
  EXPECT_EQ(std::memcmp(record->Opaque33596, before->Opaque33596, sizeof record->Opaque33596), 0);
  EXPECT_EQ(std::memcmp(record->PathSlotsA, before->PathSlotsA, sizeof record->PathSlotsA), 0);
  EXPECT_EQ(record->DemoSettingD, before->DemoSettingD);
  EXPECT_EQ(record->PreviewDerived, before->PreviewDerived);
}

TEST_F(ThemeManager, IniValuesReachTheirFields) {
  // 120 characters, more than the record holds: the record keeps the first 100, and theme.Name is
  // not replaced because the theme already had one.
  const std::string longName(120, 'n');
  const std::string dir =
      AddTheme("full", "主题名称=" + longName +
                           "\r\n"
                           "作者=作者甲\r\n作者邮箱=a@b.c\r\n制作日期=2024-05-06\r\n"
                           "说明=说明文字\r\n"
                           "状态栏按钮图上边界=$10\r\n"
                           "输入栏背景图左边界=0x10\r\n"
                           "输入栏背景图右边界=-7\r\n"
                           "输入栏背景图上边界=abc\r\n"
                           "输入栏拼音字符颜色=0x0080ff\r\n"
                           "输入栏数字颜色=33023\r\n"
                           "输入栏候选字符颜色=$0080FF\r\n"
                           "输入栏光标颜色=red\r\n"
                           "输入栏背景图中心绘制模式=平铺\r\n"
                           "输入栏中心线绘制模式=其他\r\n"
                           "Tab扩展时使用竖排背景=是\r\n"
                           "字体大小=20\r\n");
  auto record = PatternRecord();
  TIMTheme theme;
  theme.IniPath = dir + "/theme.ini";
  theme.Name = "Listed";
  theme.Folder = "full";
  ASSERT_TRUE(TIMThemeManager::LoadThemeToConfig(theme, *record));
  EXPECT_EQ(theme.Name, "Listed");  // a named theme keeps its name
  EXPECT_EQ(SlotToString(record->ThemeName), std::string(100, 'n'));
  EXPECT_EQ(theme.Author, "作者甲");
  EXPECT_EQ(theme.EMail, "a@b.c");
  EXPECT_EQ(theme.Date, "2024-05-06");
  EXPECT_EQ(theme.Description, "说明文字");
  // Numbers accept a $ or 0x hex prefix, so $10 and 0x10 both read as 16, and a negative decimal
  // like -7 is also accepted. Text that is not a number, like abc, leaves the table default of 26.
  EXPECT_EQ(record->StatusButtonTop, 16);
  EXPECT_EQ(record->InputBackBorder[0], 16);
  EXPECT_EQ(record->InputBackBorder[1], -7);
  EXPECT_EQ(record->InputBackBorder[2], 26);  // not a number: the default
  // Written as 0x0080ff, as decimal 33023 (that is 0x80FF) or as $0080FF, all three colours store
  // 0x00FF8000 once red and blue are swapped.
  EXPECT_EQ(record->PinyinColor, 0x00FF8000);
  EXPECT_EQ(record->DigitColor, 0x00FF8000);
  EXPECT_EQ(record->CandColor, 0x00FF8000);
  EXPECT_EQ(record->CursorColor, 0x000080FF);  // default 0xFF8000
  // Only 平铺 gives 0. Any other text, such as 其他, gives 1, the same value as the default.
  EXPECT_EQ(record->InputCenterMode, 0);
  EXPECT_EQ(record->InputCenterLineMode, 1);
  // The key here is spelled Tab, unlike the table's TAB, so key names are matched without regard
  // to case.
  EXPECT_EQ(record->TabUsesVertBack, 1);
  EXPECT_EQ(record->FontSize, 20);

  // Any answer but 是 is no.
  for (const char *text : {"否", "1", "yes", ""}) {
    // The same record is loaded again with only this key, so the 0 must be written over the 1 set
    // above, not left from the pattern.
    WriteIni(theme.IniPath, std::string("Tab扩展时使用竖排背景=") + text + "\r\n");
    ASSERT_TRUE(TIMThemeManager::LoadThemeToConfig(theme, *record));
    EXPECT_EQ(record->TabUsesVertBack, 0) << text;
  }
}

TEST_F(ThemeManager, FontSizeIsTakenOnlyAboveZero) {
  const std::string ini = ThemeDir("sizes") + "/theme.ini";
  const struct {
    const char *line;
    int32_t expected;
  } cases[] = {{"", 33},
               {"字体大小=0\r\n", 33},
               {"字体大小=-3\r\n", 33},
               {"字体大小=abc\r\n", 33},
               {"字体大小=\r\n", 33},
               {"字体大小=20\r\n", 20},
               {"字体大小=0x10\r\n", 16}};
  for (const auto &c : cases) {
    // Each case writes a fresh ini and a fresh pattern record, so 33 means the size was left
    // alone.
    WriteIni(ini, c.line);
    auto record = PatternRecord();
    TIMTheme theme;
    theme.IniPath = ini;
    ASSERT_TRUE(TIMThemeManager::LoadThemeToConfig(theme, *record));
    EXPECT_EQ(record->FontSize, c.expected) << c.line;
  }
}

// Fonts that are not installed fall back to 宋体, then SimSun (Chinese) and to Arial
// (English) when those are installed; otherwise they stay as written.
TEST_F(ThemeManager, FontsFallBackToInstalledFamilies) {
  // A family name matches an installed one regardless of case and is then kept as written. A
  // missing or empty Chinese name tries 宋体 and then SimSun; an English name tries Arial. With no
  // match, the name stays as written.
  const struct {
    std::vector<std::string> installed;
    const char *chinese, *chineseWanted, *english, *englishWanted;
  } cases[] = {
      {{"宋体", "SimSun", "Arial", "Installed Face"},
       "Installed Face",
       "Installed Face",
       "installed face",
       "installed face"},
      {{"宋体", "SimSun", "Arial", "Installed Face"}, "Missing", "宋体", "Missing", "Arial"},
      {{"宋体", "SimSun", "Arial", "Installed Face"}, "", "宋体", "", "Arial"},
      {{"SimSun"}, "Missing", "SimSun", "Missing", "Missing"},
      {{"Installed Face"}, "Missing", "Missing", "Installed Face", "Installed Face"},
  };
  const std::string ini = ThemeDir("fonts") + "/theme.ini";
  for (const auto &c : cases) {
    InstallFonts(c.installed);
    WriteIni(ini, std::string("中文字体=") + c.chinese + "\r\n英文字体=" + c.english + "\r\n",
             false);
    auto record = PatternRecord();
    TIMTheme theme;
    theme.IniPath = ini;
    ASSERT_TRUE(TIMThemeManager::LoadThemeToConfig(theme, *record));
    EXPECT_EQ(SlotToString(record->ChineseFont), c.chineseWanted) << c.chinese;
    EXPECT_EQ(SlotToString(record->EnglishFont), c.englishWanted) << c.english;
  }
}

// theme.Files starts with the ini's full path and then lists the images that were found. Images
// beside the ini are listed by file name (bg.png twice, as both keys name it); one outside the
// folder is listed by full path; missing.png is left out.
TEST_F(ThemeManager, CollectsTheIniAndImagesForPacking) {
  fs::create_directories(Path("elsewhere"));
  WriteFile(Path("elsewhere/abs.png"), "png");
  const std::string dir = ThemeDir("files");
  const std::string lines =
      "输入栏背景图=bg.png\r\n"
      "输入栏竖排背景图=bg.png\r\n"
      "输入栏中心线图=" +
      Path("elsewhere/abs.png") +
      "\r\n"
      "输入栏竖排中心线图=" +
      dir +
      "/c.png\r\n"
      "状态栏背景图=missing.png\r\n"
      "状态栏按钮图=s.png\r\n";
  AddTheme("files", lines, {"bg.png", "c.png", "s.png"});
  auto record = PatternRecord();
  TIMTheme theme;
  theme.IniPath = dir + "/theme.ini";
  theme.Folder = "files";
  ASSERT_TRUE(TIMThemeManager::LoadThemeToConfig(theme, *record));
  EXPECT_EQ(SlotToString(record->InputBackImage), "morvik6/theme/files/bg.png");
  // A full path that exists is kept as written, even when it points inside the theme folder.
  EXPECT_EQ(SlotToString(record->VertCenterImage), dir + "/c.png");
  const std::vector<std::string> expected = {dir + "/theme.ini",        "bg.png", "bg.png",
                                             Path("elsewhere/abs.png"), "c.png",  "s.png"};
  EXPECT_EQ(theme.Files, expected);
  EXPECT_EQ(theme.FileCount(), 6);
  EXPECT_EQ(theme.GetFile(3), Path("elsewhere/abs.png"));
  // Six files are listed, so GetFile(6) is out of range.
  EXPECT_THROW(theme.GetFile(6), std::out_of_range);
}

// A theme outside the theme root, read without a name (as a packer does): its name and
// folder come from the ini, and its images are still found beside the ini.
TEST_F(ThemeManager, UnlistedThemeTakesItsNameFromTheIni) {
  // The directory name "work" is never used: the folder and the relative image path both come from
  // the ini's theme name.
  fs::create_directories(Path("work"));
  WriteFile(Path("work/bg.png"), "png");
  WriteIni(Path("work/theme.ini"), "主题名称=外面的主题\r\n输入栏背景图=bg.png\r\n", false);
  auto record = PatternRecord();
  TIMTheme theme;
  theme.IniPath = Path("work/theme.ini");
  ASSERT_TRUE(TIMThemeManager::LoadThemeToConfig(theme, *record));
  EXPECT_EQ(theme.Name, "外面的主题");
  EXPECT_EQ(theme.Folder, "外面的主题");
  EXPECT_EQ(SlotToString(record->InputBackImage), "morvik6/theme/外面的主题/bg.png");
  EXPECT_EQ(theme.Files, (std::vector<std::string>{Path("work/theme.ini"), "bg.png"}));
}

TEST_F(ThemeManager, UnreadableIniFailsTheRead) {
  auto record = PatternRecord();
  // A missing file and a directory both fail the load, and each error message names the path it
  // tried.
  for (const std::string &path : {Path("missing/theme.ini"), Path("common")}) {
    TIMTheme theme;
    theme.IniPath = path;
    std::string error;
    EXPECT_FALSE(TIMThemeManager::LoadThemeToConfig(theme, *record, &error)) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace themetool
