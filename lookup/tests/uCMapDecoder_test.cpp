/*
 * Tests the coverage file decoder. A coverage file is a bitmap of covered code points followed by
 * a UTF-16LE trailer, and the bracketed, semicolon-separated part of that trailer is the face
 * list. Files are written to the scratch folder of this process, and ErrorOf turns the decoder's
 * own error into its message text.
 */
#include "lookup/uCMapDecoder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lookup/tests/font_fixtures.h"

namespace {

using lookup::ECMapDataError;
using lookup::TCMapDataDecoder;
using Bytes = std::vector<std::uint8_t>;

// A coverage file: bitmap with the given code points set, then trailer as UTF-16LE.
Bytes CoverageFile(const std::vector<std::uint32_t> &covered, const std::u16string &trailer,
                   std::size_t extraBytes = 0) {
  Bytes b(lookup::kCoverageBitmapBytes, 0);
  // Sets bit cp % 8 of byte cp / 8; for example, U+0041 sets bit 1 of byte 8.
  for (std::uint32_t cp : covered) b[cp / 8] |= static_cast<std::uint8_t>(1 << (cp % 8));
  for (char16_t u : trailer) {
    b.push_back(static_cast<std::uint8_t>(u & 0xFF));
    b.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  // Zero bytes after the trailer count toward the trailer size, as TrailerSize shows.
  b.resize(b.size() + extraBytes, 0);
  return b;
}

std::string Write(const Bytes &b, const std::string &name = "cmap.dat") {
  const std::string path = fonttest::ScratchDir() + "/" + name;
  fonttest::WriteBytes(path, b);
  return path;
}

std::string ErrorOf(const std::string &path) {
  // Exceptions of any other type pass through to the test.
  try {
    TCMapDataDecoder::CreateFromFile(path);
  } catch (const ECMapDataError &e) {
    return e.what();
  }
  return "no error";
}

TEST(CMapDecoder, ReadsBitmapAndFaceList) {
  const std::u16string trailer = u"built by hand (宋体;;SimSun) end";
  const std::string path = Write(CoverageFile({0x41, 0x4E00, 0x2FFFF}, trailer, 1));
  TCMapDataDecoder d = TCMapDataDecoder::CreateFromFile(path);
  EXPECT_TRUE(d.Ready());
  // Empty items between semicolons are dropped, so "宋体;;SimSun" gives two faces.
  EXPECT_EQ(d.FaceList(), (std::vector<std::string>{"宋体", "SimSun"}));
  EXPECT_EQ(d.FaceListCount(), 2);
  EXPECT_EQ(d.TrailerSize(), static_cast<int>(2 * trailer.size() + 1));
  EXPECT_EQ(d.FaceListText(), "built by hand (宋体;;SimSun) end");
  EXPECT_TRUE(d.IsCovered(0x41));
  EXPECT_FALSE(d.IsCovered(0x42));
  EXPECT_FALSE(d.IsCovered(0x40));
  EXPECT_TRUE(d.IsCovered(0x4E00));
  EXPECT_TRUE(d.IsCovered(0x2FFFF));  // the last bit of the bitmap
  EXPECT_FALSE(d.IsCovered(0x2FFFE));
  // Because 0x2FFFF is the last bit, the bitmap covers 0x30000 code points. Anything at or above
  // that throws instead of reading false.
  EXPECT_THROW(d.IsCovered(0x30000), std::out_of_range);
  EXPECT_THROW(d.IsCovered(0xFFFFFFFF), std::out_of_range);
}

TEST(CMapDecoder, RefusesFilesOfTheWrongShape) {
  const std::string missing = fonttest::ScratchDir() + "/absent/cmap.dat";
  EXPECT_EQ(ErrorOf(missing), "文件不存在：" + missing);
  struct Case {
    const char *what;
    Bytes bytes;
  };
  // The bitmap is therefore 0x6000 bytes, and 0x5FFF is one byte short. "(A)" is 6 trailer bytes,
  // padded here to exactly 2048. An empty trailer is refused, and so is one without a non-empty
  // bracketed part.
  const Case cases[] = {
      {"bitmap only, empty trailer", CoverageFile({}, u"")},
      {"shorter than the bitmap", Bytes(0x5FFF, 0)},
      {"trailer of 2048 bytes", CoverageFile({}, u"(A)", 2048 - 6)},
      {"no opening bracket", CoverageFile({}, u"A;B)")},
      {"no closing bracket", CoverageFile({}, u"(A;B")},
      {"closing bracket before the opening one", CoverageFile({}, u")A(")},
      {"nothing between the brackets", CoverageFile({}, u"()")},
  };
  for (const Case &c : cases) {
    const std::string path = Write(c.bytes, "bad.dat");
    EXPECT_EQ(ErrorOf(path), "文件[" + path + "]并非所望") << c.what;
  }
  // 2047 bytes of trailer are still accepted.
  EXPECT_EQ(ErrorOf(Write(CoverageFile({}, u"(A)", 2047 - 6), "ok.dat")), "no error");
}

TEST(CMapDecoder, DefaultFileLiesInTheCommonDataFolder) {
  const std::string common = fonttest::ScratchDir() + "/common";
  std::filesystem::create_directories(common + "/morvik6/zi");
  ::setenv("MORVIK_COMMON_DATA", common.c_str(), 1);
  const std::string path = common + "/morvik6/zi/cmap.dat";
  try {
    TCMapDataDecoder::CreateForFace("");
    ADD_FAILURE() << "no error without the file";
  } catch (const ECMapDataError &e) {
    EXPECT_EQ(std::string(e.what()), "文件不存在：" + path);
  }
  fonttest::WriteBytes(path, CoverageFile({0x3400}, u"(Face)"));
  TCMapDataDecoder d = TCMapDataDecoder::CreateForFace("");
  EXPECT_TRUE(d.IsCovered(0x3400));
  EXPECT_EQ(d.FaceList(), std::vector<std::string>{"Face"});
}

}  // namespace
