// Which files an image row may name: the signatures of the four picture formats, whole,
// and regular files only, read without waiting on a FIFO.
#include "themetool/uImageFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "theme_test_env.h"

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

TEST_F(ImageFile, OnlyRegularFilesThatStartAsPictures) {
  WriteFile(Path("a.png"), "GIF89a and the rest");
  WriteFile(Path("text.png"), "not a picture");
  ASSERT_EQ(::mkfifo(Path("pipe.png").c_str(), 0600), 0);
  const struct {
    std::string path;
    const char *why;  // nullptr: accepted
  } cases[] = {
      {Path("a.png"), nullptr},
      {Path("text.png"), "not a PNG, BMP, JPEG or GIF image"},
      {Path("pipe.png"), "not a regular file"},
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

}  // namespace
}  // namespace themetool
