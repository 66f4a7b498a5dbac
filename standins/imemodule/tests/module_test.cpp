/*
 * Tests the module's two exports through their C interface: the default record, copying a record
 * file whole, refusing record files of the wrong size, the dump written on each paint, and the
 * sizes reported when the surfaces are null. Each test gets its own temporary folder from
 * TempFolder, whose teardown clears the environment variables set here.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "ime_fixture.h"

namespace morvik6ime::testing {
namespace {

using ModuleTest = TempFolder;

std::vector<unsigned char> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file; a file that is missing yields an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string &path, const std::vector<unsigned char> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TEST_F(ModuleTest, DefaultConfigurationNamesTheDefaultTheme) {
  Record r = DefaultRecord();
  RecordView v = r.View();
  EXPECT_EQ(v.Text(off::ThemeName), "默认主题");
  // The record keeps the path relative and with backslashes; it is resolved only when drawing.
  EXPECT_EQ(v.Text(off::InputBackImage), "morvik6\\theme\\默认主题\\input_bg.png");
  EXPECT_GT(v.Int(off::FontSize), 0);
  EXPECT_EQ(v.Int(off::ExpandEnabled), 1);
}

TEST_F(ModuleTest, RecordFileIsCopiedWhole) {
  std::vector<unsigned char> file(kRecordSize);
  // Each byte follows its index, so a partial copy fails the comparison.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<unsigned char>(i * 7 + 3);
  WriteFile(Path("config.bin"), file);
  setenv("MORVIK_IMCONFIG", Path("config.bin").c_str(), 1);
  Record r;
  LoadConfig(r.bytes.data());
  EXPECT_EQ(r.bytes, file);
}

// A record file of any other size, or none at all, leaves the caller's record as it was
// and says why on standard error.
TEST_F(ModuleTest, RecordFileOfAnotherSizeIsRefused) {
  struct Case {
    const char *name;
    long size;  // -1: no file
  };
  const Case cases[] = {{"empty", 0},
                        {"short", kRecordSize - 1},
                        {"long", kRecordSize + 1},
                        {"double", 2 * kRecordSize},
                        {"missing", -1}};
  for (const Case &c : cases) {
    const std::string path = Path(c.name);
    if (c.size >= 0) WriteFile(path, std::vector<unsigned char>(static_cast<size_t>(c.size), 0x5A));
    setenv("MORVIK_IMCONFIG", path.c_str(), 1);
    Record r;
    // The fill is 0xC3, unlike the file's 0x5A or the zero default, so any write to the record
    // shows up.
    std::fill(r.bytes.begin(), r.bytes.end(), 0xC3);
    ::testing::internal::CaptureStderr();
    LoadConfig(r.bytes.data());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.bytes, std::vector<unsigned char>(kRecordSize, 0xC3)) << c.name;
    // The message must name the file, so the path is looked for in the captured standard error.
    EXPECT_NE(err.find(path), std::string::npos) << c.name << ": " << err;
  }
}

TEST_F(ModuleTest, EveryPaintReplacesTheDumpWithRecordAndFlags) {
  const std::string dump = Path("dump.bin");
  setenv("MORVIK_DEMO_DUMP", dump.c_str(), 1);
  Record r = DefaultRecord();
  // Marks bytes 100 to 163, so the dump is shown to hold the record exactly as it was passed in.
  for (size_t i = 0; i < 64; ++i) r.bytes[100 + i] = static_cast<unsigned char>(i + 1);  // opaque
  Paint(r, 1, 0, 1);
  std::vector<unsigned char> expected = r.bytes;
  // expand 1, vertical 0 and guides 1, as three little-endian 32-bit integers after the record.
  for (uint8_t b : {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}) expected.push_back(b);
  EXPECT_EQ(ReadFile(dump), expected);

  r.View().SetInt(off::FontSize, 30);
  Paint(r, 0, 1, 0);
  expected.assign(r.bytes.begin(), r.bytes.end());
  for (uint8_t b : {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}) expected.push_back(b);
  EXPECT_EQ(ReadFile(dump), expected);
  // Only the dump itself is left in the folder: the temporary file was renamed over it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(ModuleTest, NullSurfacesStillReportSizes) {
  Record r = DefaultRecord();
  const Demo drawn = Paint(r);
  int32_t sw = 0, sh = 0, cw = 0, ch = 0;
  // Null surfaces skip the drawing, but the sizes must still match those of the drawn call.
  PaintDemoWindow(r.bytes.data(), nullptr, nullptr, &sw, &sh, &cw, &ch, 0, 0, 0);
  EXPECT_EQ(sw, drawn.sw);
  EXPECT_EQ(sh, drawn.sh);
  EXPECT_EQ(cw, drawn.cw);
  EXPECT_EQ(ch, drawn.ch);
  // Null outputs must be skipped without a crash.
  PaintDemoWindow(r.bytes.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
}

}  // namespace
}  // namespace morvik6ime::testing
