// Packed theme files checked byte for byte by an independent reader (qsk_reader.py,
// Python's struct), the packer's refusals, and saving over existing files.
#include "themetool/uPackTheme.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "theme_folder_env.h"
#include "themetool/uConfig.h"

namespace themetool {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Distinct bytes per file, so that contents out of order show, after a PNG signature.
std::string Picture(char seed, size_t size) {
  // The fixed 8-byte PNG signature comes first, so the packer's picture check accepts the file.
  // Each byte after it is seed + i*31 narrowed to a char, so seed 'a' gives 'a', 'a'+31, 'a'+62
  // and so on. Files of different seeds therefore differ from their first body byte, and contents
  // swapped between entries show up.
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(seed + i * 31);
  return bytes;
}

// Each test gets a theme folder "packed" holding six pictures of different seeds and sizes and one
// empty file. Ini lines name these by bare name; Image and Ini give the full paths that the reader
// is told to expect as sources.
class PackTheme : public testing::ThemeFolderEnv {
 protected:
  void SetUp() override {
    ThemeFolderEnv::SetUp();
    // dir_ must be set before the images are written, because every path below is built from it.
    dir_ = ThemeDir("packed");
    const struct {
      const char *name;
      char seed;
      size_t size;
    } images[] = {{"bg.png", 'a', 300}, {"v.png", 'b', 120}, {"c.png", 'c', 77},
                  {"vc.png", 'd', 64},  {"s.png", 'e', 500}, {"按钮.png", 'f', 33}};
    for (const auto &image : images)
      WriteFile(dir_ + "/" + image.name, Picture(image.seed, image.size));
    // An empty file counts as an image, so the empty-image cases pack it with size 0.
    WriteFile(dir_ + "/empty.png", "");
  }

  // The theme of these ini lines, read as the export reads it (no name given).
  TIMTheme LoadTheme(const std::string &lines) {
    // The ini is written fresh on each call, so one fixture serves every case of a loop.
    WriteIni(dir_ + "/theme.ini", lines);
    TIMTheme theme;
    theme.IniPath = dir_ + "/theme.ini";
    // The record only receives what the load fills in; callers use the returned theme. EXPECT
    // rather than ASSERT lets a failed load still return, and its error is printed.
    auto record = std::make_unique<TIMConfigRecord>();
    std::string error;
    EXPECT_TRUE(TIMThemeManager::LoadThemeToConfig(theme, *record, &error)) << error;
    return theme;
  }

  // Runs the independent reader on a saved pack against the expected name and files
  // ("name", source path), in order.
  void Check(const std::string &qsk, bool old, const std::string &name,
             const std::vector<std::pair<std::string, std::string>> &files) {
    // The expected file holds "old" or "current", then the name, then one "file<TAB>source" line
    // per entry in pack order. With the "background only" case it reads "current", "Only",
    // "theme.ini\t<ini>", "bg.png\t<bg.png>".
    std::string expected = std::string(old ? "old" : "current") + "\n" + name + "\n";
    for (const auto &[file, source] : files) expected += file + "\t" + source + "\n";
    WriteFile(Path("expected.txt"), expected);
    // Paths go inside single quotes for the shell. The reader's output is redirected to reader.out
    // so that a mismatch prints why.
    const std::string command = std::string("/usr/bin/python3 ") + MORVIK_SOURCE_DIR +
                                "/themetool/tests/qsk_reader.py check '" + qsk + "' '" +
                                Path("expected.txt") + "' > '" + Path("reader.out") + "' 2>&1";
    // std::system gives 0 only when the reader exits with 0.
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(Path("reader.out"));
  }

  std::string Image(const std::string &name) const { return dir_ + "/" + name; }
  std::string Ini() const { return dir_ + "/theme.ini"; }

  std::string dir_;
};

TEST_F(PackTheme, PacksAreReadBackByAnIndependentReader) {
  const std::string all =
      "主题名称=蓝天한\r\n"
      "输入栏背景图=bg.png\r\n输入栏竖排背景图=v.png\r\n"
      "输入栏中心线图=c.png\r\n输入栏竖排中心线图=vc.png\r\n"
      "状态栏背景图=s.png\r\n状态栏按钮图=按钮.png\r\n";
  // theme.ini comes first and the images follow in ini row order, since the reader compares
  // entries in order.
  const std::vector<std::pair<std::string, std::string>> allFiles = {
      {"theme.ini", Ini()},           {"bg.png", Image("bg.png")}, {"v.png", Image("v.png")},
      {"c.png", Image("c.png")},      {"vc.png", Image("vc.png")}, {"s.png", Image("s.png")},
      {"按钮.png", Image("按钮.png")}};
  const std::string longName(300, 'x');
  std::string longChinese;
  // Each "长" is 3 bytes of UTF-8, so the name is 900 bytes against the 300 bytes of longName.
  for (int i = 0; i < 300; ++i)
    longChinese += "长";  // 127 and a half characters fit the old header
  const struct {
    const char *what;
    std::string lines;
    bool old;
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
  } cases[] = {
      {"six images", all, false, "蓝天한", allFiles},
      {"six images, old format", all, true, "蓝天한", allFiles},
      {"background only",
       "主题名称=Only\r\n输入栏背景图=bg.png\r\n",
       false,
       "Only",
       {{"theme.ini", Ini()}, {"bg.png", Image("bg.png")}}},
      {"one image, two keys",
       "主题名称=Twice\r\n输入栏背景图=bg.png\r\n状态栏背景图=bg.png\r\n",
       true,
       "Twice",
       {{"theme.ini", Ini()}, {"bg.png", Image("bg.png")}, {"bg.png", Image("bg.png")}}},
      {"an empty image: size 0, no content bytes",
       "主题名称=Empty\r\n输入栏背景图=empty.png\r\n状态栏背景图=s.png\r\n",
       false,
       "Empty",
       {{"theme.ini", Ini()}, {"empty.png", Image("empty.png")}, {"s.png", Image("s.png")}}},
      {"an empty image, old format",
       "主题名称=Empty\r\n状态栏按钮图=empty.png\r\n",
       true,
       "Empty",
       {{"theme.ini", Ini()}, {"empty.png", Image("empty.png")}}},
      {"long name", "主题名称=" + longName + "\r\n", false, longName, {{"theme.ini", Ini()}}},
      {"long name, old format",
       "主题名称=" + longName + "\r\n",
       true,
       longName,
       {{"theme.ini", Ini()}}},
      {"long Chinese name",
       "主题名称=" + longChinese + "\r\n",
       false,
       longChinese,
       {{"theme.ini", Ini()}}},
      {"long Chinese name, old format",
       "主题名称=" + longChinese + "\r\n",
       true,
       longChinese,
       {{"theme.ini", Ini()}}},
  };
  // Every case saves to the same out.qsk, replacing the previous case's pack before it is read
  // back.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const TIMTheme theme = LoadTheme(c.lines);
    EXPECT_EQ(theme.Name, c.name);
    TPackTheme pack;
    std::string error;
    // ASSERT ends the case on a failed pack, so Check never reads a file left by an earlier case.
    ASSERT_TRUE(c.old ? pack.PackThemeOld(theme, &error) : pack.PackTheme(theme, &error)) << error;
    ASSERT_TRUE(pack.SavePack(Path("out.qsk"), &error)) << error;
    Check(Path("out.qsk"), c.old, c.name, c.files);
  }
}

// Files past the tenth are left out.
TEST_F(PackTheme, TenFilesAtMost) {
  // The theme is built by hand, so theme.Files holds the ini plus eleven images, twelve entries in
  // all.
  TIMTheme theme;
  theme.IniPath = Ini();
  theme.Name = "Many";
  WriteIni(Ini(), "主题名称=Many\r\n");
  theme.Files = {Ini()};
  std::vector<std::pair<std::string, std::string>> expected = {{"theme.ini", Ini()}};
  for (int i = 0; i < 11; ++i) {
    const std::string name = "img" + std::to_string(i) + ".png";
    WriteFile(Image(name), Picture(static_cast<char>('A' + i), 10 + i));
    theme.Files.push_back(name);
    // theme.ini and img0 to img8 make ten expected entries, so img9 and img10 must be dropped.
    if (i < 9) expected.emplace_back(name, Image(name));
  }
  TPackTheme pack;
  ASSERT_TRUE(pack.PackTheme(theme));
  ASSERT_TRUE(pack.SavePack(Path("many.qsk")));
  Check(Path("many.qsk"), false, "Many", expected);
}

// Two different images of one name would unpack over each other: refused.
TEST_F(PackTheme, RefusesTwoFilesOfOneName) {
  // The second bg.png has other bytes and another folder, so two entries would share one name.
  fs::create_directories(Path("elsewhere"));
  WriteFile(Path("elsewhere/bg.png"), Picture('z', 5));
  const TIMTheme theme = LoadTheme(
      "主题名称=Clash\r\n输入栏背景图=bg.png\r\n状态栏背景图=" + Path("elsewhere/bg.png") + "\r\n");
  // Three files: theme.ini and the two images.
  ASSERT_EQ(theme.FileCount(), 3);
  // The earlier export shows that a refused pack writes nothing at its path.
  WriteFile(Path("out.qsk"), "an earlier export");
  for (const bool old : {false, true}) {
    TPackTheme pack;
    std::string error;
    EXPECT_FALSE(old ? pack.PackThemeOld(theme, &error) : pack.PackTheme(theme, &error));
    // The error must carry both the bare name and the second file's full path.
    EXPECT_NE(error.find("bg.png"), std::string::npos) << error;
    EXPECT_NE(error.find(Path("elsewhere/bg.png")), std::string::npos) << error;
    // An empty Stream is what makes the following SavePack fail.
    EXPECT_TRUE(pack.Stream().empty());
    EXPECT_FALSE(pack.SavePack(Path("out.qsk"), &error));
  }
  EXPECT_EQ(ReadFile(Path("out.qsk")), "an earlier export");
}

// A file that cannot be read fails the pack before anything is built, and the packer
// then has nothing to save, so an earlier export stays.
TEST_F(PackTheme, UnreadableFileFailsThePack) {
  WriteFile(Path("out.qsk"), "an earlier export");
  const TIMTheme theme =
      LoadTheme("主题名称=Broken\r\n输入栏背景图=bg.png\r\n状态栏背景图=s.png\r\n");
  TPackTheme pack;
  std::string error;
  // The first pack succeeds on the same object, so the later empty Stream shows that a failed pack
  // drops an earlier result.
  ASSERT_TRUE(pack.PackTheme(theme, &error)) << error;
  fs::remove(Image("s.png"));
  EXPECT_FALSE(pack.PackTheme(theme, &error));
  EXPECT_NE(error.find(Image("s.png")), std::string::npos) << error;
  EXPECT_TRUE(pack.Stream().empty());
  EXPECT_FALSE(pack.SavePack(Path("out.qsk"), &error));

  // The old format runs the same file check and reports a directory as not a regular file.
  fs::create_directory(Image("s.png"));  // a folder where the image was
  EXPECT_FALSE(pack.PackThemeOld(theme, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(Path("out.qsk")), "an earlier export");
}

// Only pictures go into a pack beside its theme.ini, whatever names the files: anything
// but an empty file that does not start with the signature of a PNG, BMP, JPEG or GIF file
// fails it.
TEST_F(PackTheme, RefusesFilesThatAreNoPictures) {
  WriteFile(Path("secret.txt"), "password=hunter2\n");
  // link.png sits in the theme folder but leads to the text file; the refusal names the link's own
  // path.
  fs::create_symlink(Path("secret.txt"), Image("link.png"));
  const struct {
    const char *what;
    std::string file;  // as theme.Files lists it
    std::string named;
  } refused[] = {
      {"a secret by its path", Path("secret.txt"), Path("secret.txt")},
      {"a link to it", "link.png", Image("link.png")},
      {"the environment", "/proc/self/environ", "/proc/self/environ"},
  };
  WriteIni(Ini(), "主题名称=Refused\r\n");
  for (const auto &c : refused) {
    SCOPED_TRACE(c.what);
    TIMTheme theme;
    theme.IniPath = Ini();
    theme.Name = "Refused";
    // A valid bg.png comes before the refused file, so one good image does not carry the pack.
    theme.Files = {Ini(), "bg.png", c.file};
    for (const bool old : {false, true}) {
      TPackTheme pack;
      std::string error;
      EXPECT_FALSE(old ? pack.PackThemeOld(theme, &error) : pack.PackTheme(theme, &error));
      // The message is the named path followed by the reason, with a colon between them.
      EXPECT_NE(error.find(c.named + ": not a PNG, BMP, JPEG or GIF image"), std::string::npos)
          << error;
      EXPECT_TRUE(pack.Stream().empty());
    }
  }
  // Each kind of picture packs.
  const char *signatures[] = {"\x89PNG\r\n\x1a\nrest", "BMrest", "\xFF\xD8\xFFrest", "GIF87arest",
                              "GIF89arest"};
  TIMTheme theme;
  theme.IniPath = Ini();
  theme.Name = "Pictures";
  theme.Files = {Ini()};
  for (const char *bytes : signatures) {
    // theme.Files already holds the ini, so the names run kind1.img to kind5.img. The .img
    // extension shows that the bytes decide, not the name.
    const std::string name = "kind" + std::to_string(theme.Files.size()) + ".img";
    WriteFile(Image(name), bytes);
    theme.Files.push_back(name);
  }
  TPackTheme pack;
  std::string error;
  EXPECT_TRUE(pack.PackTheme(theme, &error)) << error;
}

TEST_F(PackTheme, SaveReplacesReadOnlyFilesAndLinkTargets) {
  const TIMTheme theme = LoadTheme("主题名称=Saved\r\n输入栏背景图=bg.png\r\n");
  TPackTheme pack;
  ASSERT_TRUE(pack.PackTheme(theme));
  fs::create_directories(Path("exports"));
  const std::string target = Path("exports/saved.qsk");
  WriteFile(target, "read-only");
  // The target keeps only read permission, yet saving must still replace it.
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
  std::string error;
  ASSERT_TRUE(pack.SavePack(target, &error)) << error;
  EXPECT_EQ(ReadFile(target), pack.Stream());
  Check(target, false, "Saved", {{"theme.ini", Ini()}, {"bg.png", Image("bg.png")}});

  // Saving through the link must write into saved.qsk and leave link.qsk a link.
  fs::create_symlink(target, Path("exports/link.qsk"));
  ASSERT_TRUE(pack.PackThemeOld(theme));
  ASSERT_TRUE(pack.SavePack(Path("exports/link.qsk"), &error)) << error;
  EXPECT_TRUE(fs::is_symlink(Path("exports/link.qsk")));
  EXPECT_EQ(ReadFile(target), pack.Stream());
  // Nothing but the two names is left in the folder.
  int entries = 0;
  // Two entries, saved.qsk and link.qsk, mean the save left no temporary file behind.
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(Path("exports"))) ++entries;
  EXPECT_EQ(entries, 2);

  EXPECT_FALSE(pack.SavePack(Path("no/such/folder/x.qsk"), &error));
  // The error names the missing folder.
  EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
}

// A write that fails half-way (here: the file size limit) leaves the old file whole.
TEST_F(PackTheme, FailedWriteKeepsTheExistingFile) {
  // s.png carries 508 bytes, and the test relies on the whole pack passing the 1000-byte limit set
  // below.
  const TIMTheme theme = LoadTheme("主题名称=Big\r\n状态栏背景图=s.png\r\n");
  TPackTheme pack;
  ASSERT_TRUE(pack.PackTheme(theme));
  fs::create_directories(Path("exports"));
  const std::string target = Path("exports/big.qsk");
  WriteFile(target, "an earlier export");

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
  // process.
  const sighandler_t handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, so setrlimit can restore the saved value afterwards.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  // The limit and the handler are restored before any expectation runs, so a failed check never
  // leaves them in force.
  const bool saved_ok = pack.SavePack(target, &error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, handler);

  EXPECT_FALSE(saved_ok);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadFile(target), "an earlier export");
  int entries = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(Path("exports"))) ++entries;
  // A single entry means the failed save left no partial temporary file beside the target.
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace themetool
