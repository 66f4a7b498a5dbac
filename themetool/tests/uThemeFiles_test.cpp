// Saving the grid's values as theme.ini with its images, and exporting them: where images
// are copied and how their rows read afterwards, keys that stay, read-only and other
// awkward files, and an export that works on copies and cleans up after itself.
#include "themetool/uThemeFiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "platform/profile/private_profile.h"
#include "platform/profile/profile_document.h"
#include "theme_folder_env.h"
#include "themetool/uConfig.h"
#include "themetool/uPackTheme.h"
#include "themetool/uThemeIni.h"

namespace themetool {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// These index the grid's values, one string per TThemeSet row.
constexpr std::size_t kName = 0;
constexpr std::size_t kStatusBack = 7;    // 状态栏背景图
constexpr std::size_t kStatusButton = 8;  // 状态栏按钮图
constexpr std::size_t kInputBack = 9;     // 输入栏背景图
constexpr std::size_t kFontSize = 24;

// Two pictures: what an image row may name.
const std::string kBackground = std::string("\x89PNG\r\n\x1a\n", 8) + "background bytes";
const std::string kStatus = "GIF89a status bytes";

// This gives 0 when stat fails. An equal inode before and after shows the image was not replaced
// by another file.
ino_t Inode(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class ThemeFiles : public testing::ThemeFolderEnv {
 protected:
  // from_ plays the folder of the currently open theme and holds both pictures; to_ starts empty.
  // Every row is blank except the name and the font size.
  void SetUp() override {
    ThemeFolderEnv::SetUp();
    from_ = Path("from");
    to_ = Path("to");
    fs::create_directories(from_);
    fs::create_directories(to_);
    WriteFile(from_ + "/bg.png", kBackground);
    WriteFile(from_ + "/状态.png", kStatus);
    values_.assign(kThemeRowCount, "");
    values_[kName] = "蓝天";
    values_[kFontSize] = "20";
  }

  // Reads only the theme section into a map; a repeated key keeps its last value.
  std::map<std::string, std::string> Keys(const std::string &path) {
    std::map<std::string, std::string> keys;
    platform::ProfileDocument doc;
    std::string error;
    EXPECT_TRUE(ReadThemeDocument(path, doc, error)) << error;
    for (const platform::ProfileEntry &entry : doc.Section(kThemeSection)) {
      keys[entry.key] = entry.value;
    }
    return keys;
  }

  std::string from_, to_;
  std::vector<std::string> values_;
};

TEST_F(ThemeFiles, BareNamesInTheirOwnFolderAreNotCopied) {
  values_[kInputBack] = "bg.png";
  values_[kStatusBack] = "状态.png";
  const ino_t before = Inode(from_ + "/bg.png");
  std::string savedName, error;
  // The target is the current file itself, so bare names already sit beside it.
  ASSERT_TRUE(SaveThemeValues(from_ + "/theme.ini", from_ + "/theme.ini", values_, true, &savedName,
                              &error))
      << error;
  EXPECT_EQ(savedName, "蓝天");
  EXPECT_EQ(Inode(from_ + "/bg.png"), before);  // not even rewritten in place
  EXPECT_EQ(values_[kInputBack], "bg.png");
  const auto keys = Keys(from_ + "/theme.ini");
  EXPECT_EQ(keys.at("输入栏背景图"), "bg.png");
  EXPECT_EQ(keys.at("状态栏背景图"), "状态.png");
  EXPECT_EQ(keys.at("字体大小"), "20");
  // The saved file starts with the UTF-16 little-endian byte-order mark.
  EXPECT_EQ(ReadFile(from_ + "/theme.ini").substr(0, 2), "\xFF\xFE");
}

TEST_F(ThemeFiles, ImagesFromElsewhereAreCopiedAndTheirRowsBecomeBareNames) {
  // The second argument is the current theme.ini, whose folder resolves bare names.
  values_[kInputBack] = "bg.png";                  // bare: taken from the current file's folder
  values_[kStatusBack] = from_ + "/状态.png";      // a full path
  WriteFile(to_ + "/bg.png", "an older picture");  // replaced
  std::string error;
  ASSERT_TRUE(
      SaveThemeValues(to_ + "/theme.ini", from_ + "/theme.ini", values_, true, nullptr, &error))
      << error;
  EXPECT_EQ(ReadFile(to_ + "/bg.png"), kBackground);
  EXPECT_EQ(ReadFile(to_ + "/状态.png"), kStatus);
  // values_ is passed by reference, and its image rows come back as the bare names that were
  // written.
  EXPECT_EQ(values_[kInputBack], "bg.png");
  EXPECT_EQ(values_[kStatusBack], "状态.png");
  const auto keys = Keys(to_ + "/theme.ini");
  EXPECT_EQ(keys.at("输入栏背景图"), "bg.png");
  EXPECT_EQ(keys.at("状态栏背景图"), "状态.png");
  // Nothing but the ini and the images is left in the folder (no temporary files).
  std::set<std::string> names;
  // Only the ini and two copies may remain, so the copies leave no temporary names behind.
  for (const auto &entry : fs::directory_iterator(to_)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"theme.ini", "bg.png", "状态.png"}));
}

TEST_F(ThemeFiles, AnImageThatCannotBeCopiedIsWrittenWithItsFullPath) {
  // A failed copy does not fail the save; the row is written with a full path instead.
  values_[kInputBack] = "gone.png";                  // not in the current file's folder
  values_[kStatusBack] = from_ + "/状态.png";        // a picture, but
  fs::create_directories(to_ + "/状态.png/inside");  // a folder holds its place beside the ini
  std::string error;
  ASSERT_TRUE(
      SaveThemeValues(to_ + "/theme.ini", from_ + "/theme.ini", values_, true, nullptr, &error))
      << error;
  EXPECT_EQ(values_[kInputBack], "gone.png");  // the row stays as it was
  EXPECT_EQ(values_[kStatusBack], from_ + "/状态.png");
  const auto keys = Keys(to_ + "/theme.ini");
  // The bare name is written resolved against the current file's folder.
  EXPECT_EQ(keys.at("输入栏背景图"), from_ + "/gone.png");
  EXPECT_EQ(keys.at("状态栏背景图"), from_ + "/状态.png");
}

// A row naming an existing file that is no picture would give a theme.ini that is refused
// when it is opened: the save refuses it first, says which row and file, and writes and
// copies nothing, leaving a read-only theme.ini read-only.
TEST_F(ThemeFiles, SaveRefusesImagesThatAreNoPictures) {
  WriteFile(Path("secret.txt"), "password=hunter2\n");
  // link.png sits beside the current theme and points at the text file; the error names the link,
  // not its target.
  ASSERT_EQ(::symlink(Path("secret.txt").c_str(), (from_ + "/link.png").c_str()), 0);
  const std::string ini = to_ + "/theme.ini";
  WriteIni(ini, "主题名称=旧名\r\n");
  // With mode 0444 the file would normally be replaced on save, so unchanged bytes and mode show
  // that nothing was written.
  ASSERT_EQ(::chmod(ini.c_str(), 0444), 0);
  const std::string before = ReadFile(ini);
  const struct {
    const char *what;
    std::size_t row;
    std::string value, named, why;
  } cases[] = {
      {"a secret", kStatusButton, Path("secret.txt"), Path("secret.txt"),
       "not a PNG, BMP, JPEG or GIF image"},
      {"a link beside the current theme", kStatusBack, "link.png", from_ + "/link.png",
       "not a PNG, BMP, JPEG or GIF image"},
      {"the environment", kInputBack, "/proc/self/environ", "/proc/self/environ",
       "not a PNG, BMP, JPEG or GIF image"},
      {"a device", kInputBack, "/dev/zero", "/dev/zero", "not a regular file"},
      {"a folder", kStatusButton, Path("elsewhere"), Path("elsewhere"), "not a regular file"},
  };
  // The folder for the last case must exist before the loop.
  fs::create_directories(Path("elsewhere"));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> values = values_;
    // For the link case this row is then overwritten by the case's value.
    values[kStatusBack] = "状态.png";  // a picture, to be copied, listed first
    values[c.row] = c.value;
    const std::vector<std::string> given = values;
    std::string error;
    EXPECT_FALSE(SaveThemeValues(ini, from_ + "/theme.ini", values, true, nullptr, &error));
    // The error is exact: row key, " names ", resolved path, ": ", reason.
    EXPECT_EQ(error, std::string(TThemeSet[c.row].Name) + " names " + c.named + ": " + c.why);
    EXPECT_EQ(values, given);
    EXPECT_TRUE(ReadFile(ini) == before) << "theme.ini was rewritten";
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(to_)) names.insert(entry.path().filename());
    // 状态.png was not copied even though its row comes first, so every row is checked before any
    // copy.
    EXPECT_EQ(names, std::set<std::string>{"theme.ini"});
  }
}

TEST_F(ThemeFiles, AnEmptyImageRowKeepsTheKeyAlreadyInTheFile) {
  WriteIni(to_ + "/theme.ini",
           "输入栏背景图=old.png\r\n状态栏按钮图=button.png\r\n自定义=kept\r\n[Other]\r\na=1\r\n");
  // A value ending in a slash names no file, so the key from the file stays.
  values_[kStatusButton] = "dir/";  // no file-name part: not written either
  std::string error;
  // An empty current path means there is no folder for bare names.
  ASSERT_TRUE(SaveThemeValues(to_ + "/theme.ini", "", values_, true, nullptr, &error)) << error;
  const auto keys = Keys(to_ + "/theme.ini");
  EXPECT_EQ(keys.at("输入栏背景图"), "old.png");
  EXPECT_EQ(keys.at("状态栏按钮图"), "button.png");
  EXPECT_EQ(keys.at("自定义"), "kept");
  EXPECT_EQ(keys.at("主题名称"), "蓝天");
  // The [Other] section keeps its one entry.
  EXPECT_EQ(platform::ReadProfileDocument(to_ + "/theme.ini").Section("Other").size(), 1u);
}

TEST_F(ThemeFiles, AReadOnlyThemeIniIsSavedOverAndBecomesWritable) {
  const std::string ini = to_ + "/theme.ini";
  WriteIni(ini, "主题名称=旧名\r\n");
  ASSERT_EQ(::chmod(ini.c_str(), 0444), 0);
  std::string error;
  ASSERT_TRUE(SaveThemeValues(ini, ini, values_, true, nullptr, &error)) << error;
  EXPECT_EQ(Keys(ini).at("主题名称"), "蓝天");
  struct stat st {};
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  // The file replaced over the read-only one ends with mode 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ThemeFiles, AFailedWriteReportsWhyAndLeavesTheFile) {
  const std::string ini = to_ + "/theme.ini";
  WriteIni(ini, "主题名称=旧名\r\n");
  const std::string before = ReadFile(ini);
  // A newline would split the value across two ini lines, so the save refuses it.
  values_[kName] = "two\nlines";  // a value theme.ini cannot hold
  std::string error;
  EXPECT_FALSE(SaveThemeValues(ini, ini, values_, true, nullptr, &error));
  EXPECT_NE(error.find("主题名称"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(ini), before);
  // An empty target path fails too.
  EXPECT_FALSE(SaveThemeValues("", "", values_, true, nullptr, &error));
}

TEST_F(ThemeFiles, CopyReadsRegularFilesOnly) {
  // A FIFO named as an image would block a plain open for reading until a writer came.
  const std::string fifo = Path("pipe.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(to_ + "/pipe.png", "kept");
  std::string error;
  // The refusal comes back without blocking on the FIFO, and the existing target is kept.
  EXPECT_FALSE(CopyImageFile(fifo, to_ + "/pipe.png", &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_FALSE(CopyImageFile(Path("missing.png"), to_ + "/pipe.png", &error));
  EXPECT_EQ(ReadFile(to_ + "/pipe.png"), "kept");
  // A link at the target is replaced by the copy; the file it named stays.
  WriteFile(Path("elsewhere.png"), "elsewhere");
  fs::create_symlink(Path("elsewhere.png"), to_ + "/link.png");
  ASSERT_TRUE(CopyImageFile(from_ + "/bg.png", to_ + "/link.png", &error)) << error;
  // The target becomes a regular file holding the copy, while the file the link named is left as
  // it was.
  EXPECT_FALSE(fs::is_symlink(to_ + "/link.png"));
  EXPECT_EQ(ReadFile(to_ + "/link.png"), kBackground);
  EXPECT_EQ(ReadFile(Path("elsewhere.png")), "elsewhere");
}

TEST_F(ThemeFiles, ExportWorksOnCopiesAndRemovesItsTemporaryFolder) {
  const std::string tmp = Path("tmp");
  fs::create_directories(tmp);
  // Pointing TMPDIR at a folder of the test's own makes the export's temporary folder visible, so
  // it can be seen emptied.
  setenv("TMPDIR", tmp.c_str(), 1);
  values_[kInputBack] = "bg.png";
  const std::vector<std::string> before = values_;
  auto record = std::make_unique<TIMConfigRecord>();
  // The record's name and font size differ from the grid's, and the byte compare after export
  // shows the record was left unchanged.
  StringToSlot("录入时的名字", record->ThemeName);
  record->FontSize = 33;
  const auto recordBefore = std::make_unique<TIMConfigRecord>(*record);
  std::string error;
  ASSERT_TRUE(
      ExportThemePack(values_, from_ + "/theme.ini", *record, to_ + "/out.qsk", false, &error))
      << error;
  EXPECT_EQ(values_, before);
  EXPECT_EQ(std::memcmp(record.get(), recordBefore.get(), sizeof(TIMConfigRecord)), 0);
  EXPECT_TRUE(fs::is_empty(tmp));
  const std::string qsk = ReadFile(to_ + "/out.qsk");
  // The size check comes first, so substr reads within the header.
  ASSERT_GT(qsk.size(), kPackHeaderSize);
  EXPECT_EQ(qsk.substr(0, 4), "\x94\x19\x08\x14");
}

// A theme received from someone else may name any file as an image: the export refuses
// every image row that names no picture, says which row and file, and writes nothing.
TEST_F(ThemeFiles, ExportRefusesImagesThatAreNoPictures) {
  const std::string tmp = Path("tmp");
  fs::create_directories(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  WriteFile(Path("secret.txt"), "password=hunter2\n");
  ASSERT_EQ(::symlink(Path("secret.txt").c_str(), (from_ + "/link.png").c_str()), 0);
  const struct {
    const char *what;
    std::size_t row;
    std::string value, named, why;
  } cases[] = {
      {"a secret", kStatusButton, Path("secret.txt"), Path("secret.txt"),
       "not a PNG, BMP, JPEG or GIF image"},
      {"a link beside the theme", kStatusBack, "link.png", from_ + "/link.png",
       "not a PNG, BMP, JPEG or GIF image"},
      {"the environment", kInputBack, "/proc/self/environ", "/proc/self/environ",
       "not a PNG, BMP, JPEG or GIF image"},
      {"a device", kInputBack, "/dev/zero", "/dev/zero", "not a regular file"},
      {"a folder", kStatusButton, to_, to_, "not a regular file"},
      {"a missing file", kStatusBack, "gone.png", from_ + "/gone.png", "no such file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> values = values_;
    values[kInputBack] = "bg.png";
    values[c.row] = c.value;
    auto record = std::make_unique<TIMConfigRecord>();
    for (const bool old : {false, true}) {
      std::string error;
      EXPECT_FALSE(
          ExportThemePack(values, from_ + "/theme.ini", *record, to_ + "/out.qsk", old, &error));
      EXPECT_EQ(error, std::string(TThemeSet[c.row].Name) + " names " + c.named + ": " + c.why);
      // No out.qsk exists before or after, and the temporary folder is emptied after each refusal.
      EXPECT_FALSE(fs::exists(to_ + "/out.qsk"));
      EXPECT_TRUE(fs::is_empty(tmp));
    }
  }
}

TEST_F(ThemeFiles, AFailedExportKeepsTheOldPack) {
  WriteFile(to_ + "/out.qsk", "an older pack");
  WriteFile(Path("not-a-folder"), "");
  // TMPDIR names a regular file, so no temporary folder can be made under it.
  setenv("TMPDIR", Path("not-a-folder").c_str(), 1);
  auto record = std::make_unique<TIMConfigRecord>();
  std::string error;
  EXPECT_FALSE(ExportThemePack(values_, "", *record, to_ + "/out.qsk", false, &error));
  EXPECT_NE(error.find("temporary folder"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(to_ + "/out.qsk"), "an older pack");
}

TEST(ExportFileName, NeverPointsIntoAnotherFolder) {
  const struct {
    const char *name, *file;
  } cases[] = {
      {"默认主题", "默认主题.qsk"},       {"a/b", "a_b.qsk"}, {"../../etc/x", ".._.._etc_x.qsk"},
      {"c:\\skins\\x", "c:_skins_x.qsk"}, {"", ".qsk"},
  };
  // Slashes and backslashes become '_', so the name keeps no folder separator; dots and colons
  // stay, and an empty name gives ".qsk".
  for (const auto &c : cases) EXPECT_EQ(ExportFileName(c.name), c.file) << c.name;
}

}  // namespace
}  // namespace themetool
