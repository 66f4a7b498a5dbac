// Which files an image row may name: the signatures of the four picture formats, whole,
// empty files, and regular files only, read without waiting on a FIFO.
#include "themetool/uImageFiles.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include "theme_test_env.h"
#include "themetool/uPubDefs.h"

namespace themetool {
namespace {

using testing::WriteFile;

TEST(ImageSignature, TheFourFormatsWhole) {
  const struct {
    std::string head;
    bool picture;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), true},
      {std::string("\x89PNG\r\n\x1a", 7), false},  // cut short
      {std::string("\x89PNG\r\n\n\n", 8), false},  // line ends converted on the way
      {"BM\x36\x00", true},
      {"B", false},
      {"\xFF\xD8\xFF\xE0", true},
      {"\xFF\xD8", false},
      {"GIF87a", true},
      {"GIF89a", true},
      {"GIF88a", false},
      {"", false},
      {"password=hunter2", false},
      {"RIFF\x24\x00\x00\x00WAVE", false},
  };
  for (const auto &c : cases) EXPECT_EQ(HasImageSignature(c.head), c.picture) << c.head;
}

using ImageFile = testing::ThemeTestEnv;

// A socket file: it exists, but opening it fails (ENXIO).
void MakeSocket(const std::string &path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ::close(fd);
}

TEST_F(ImageFile, OnlyRegularFilesThatStartAsPicturesOrAreEmpty) {
  WriteFile(Path("a.png"), "GIF89a and the rest");
  WriteFile(Path("text.png"), "not a picture");
  WriteFile(Path("empty.png"), "");  // nothing to leak
  ASSERT_EQ(::mkfifo(Path("pipe.png").c_str(), 0600), 0);
  MakeSocket(Path("socket.png"));
  const struct {
    std::string path;
    const char *why;  // nullptr: accepted
  } cases[] = {
      {Path("a.png"), nullptr},
      {Path("empty.png"), nullptr},
      {Path("text.png"), "not a PNG, BMP, JPEG or GIF image"},
      {Path("pipe.png"), "not a regular file"},
      {Path("socket.png"), "not a regular file"},
      {Path(""), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {Path("gone.png"), "No such file or directory"},
  };
  for (const auto &c : cases) {
    std::string why;
    EXPECT_EQ(CheckImageFile(c.path, &why), c.why == nullptr) << c.path;
    if (c.why != nullptr) EXPECT_EQ(why, c.why) << c.path;
  }
}

// A refused image row reads in English for the log and in Chinese for the window, each
// with the key and the file.
TEST_F(ImageFile, RefusalsInEnglishAndChinese) {
  WriteFile(Path("text.png"), "not a picture");
  WriteFile(Path("empty.png"), "");
  ASSERT_EQ(::mkfifo(Path("pipe.png").c_str(), 0600), 0);
  const struct {
    std::string value;
    const char *log, *chinese;
  } cases[] = {
      {"text.png", "not a PNG, BMP, JPEG or GIF image", "不是 PNG、BMP、JPEG 或 GIF 图像"},
      {"pipe.png", "not a regular file", "不是普通文件"},
      {"gone.png", "no such file", "文件不存在"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> values(kThemeRowCount);
    values[9] = "empty.png";  // 输入栏背景图: an empty file passes
    values[8] = c.value;      // 状态栏按钮图
    TImageRefusal refusal;
    EXPECT_FALSE(CheckGridImages(values, Path("theme.ini"), false, &refusal)) << c.value;
    const std::string path = Path(c.value);
    EXPECT_EQ(refusal.Text(), "状态栏按钮图 names " + path + ": " + c.log);
    EXPECT_EQ(refusal.ChineseText(), "“状态栏按钮图”指向的 " + path + "：" + c.chinese);
  }
  // Files that exist but cannot be read (nothing a test run by root can make).
  const struct {
    int error;
    const char *chinese;
  } unreadable[] = {
      {EACCES, "没有读取它的权限"},
      {EPERM, "没有读取它的权限"},
      {ELOOP, "符号链接层数过多"},
      {EIO, "无法读取（错误码 5）"},
  };
  for (const auto &c : unreadable) {
    const TImageRefusal refusal{"状态栏背景图", "/x.png", TImageFault::kUnreadable, c.error};
    EXPECT_EQ(refusal.Text(), std::string("状态栏背景图 names /x.png: ") + std::strerror(c.error));
    EXPECT_EQ(refusal.ChineseText(), std::string("“状态栏背景图”指向的 /x.png：") + c.chinese);
  }
}

}  // namespace
}  // namespace themetool
