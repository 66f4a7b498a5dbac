// Helpers of the module tests: records, surfaces, PNG fixtures and a private folder.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "standins/imemodule/ime_record.h"
#include "standins/imemodule/morvik6ime.h"

namespace morvik6ime::testing {

// Starts as kRecordSize zero bytes; View wraps the vector's storage, so the view is only good
// while bytes is neither resized nor destroyed.
struct Record {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(kRecordSize, 0);
  RecordView View() { return RecordView(bytes.data()); }
};

// The module's default record.
inline Record DefaultRecord() {
  // Cleared first so LoadConfig fills in the default configuration instead of copying a file named
  // by an earlier test.
  unsetenv("MORVIK_IMCONFIG");
  Record r;
  LoadConfig(r.bytes.data());
  return r;
}

struct Picture {
  int width, height;
  std::vector<uint32_t> pixels;
  MorvikImeSurface surface;
  // Pixels start as zero, which is transparent, and rows are packed, so the stride is four bytes
  // per pixel.
  Picture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {
    surface = {pixels.data(), w, h, w * 4};
  }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Demo {
  Picture status{500, 100};
  Picture composition{1000, 1000};
  // Starts at -1 so that a size the module did not write can be seen.
  int32_t sw = -1, sh = -1, cw = -1, ch = -1;
};

inline Demo Paint(Record &r, int expand = 0, int vertical = 0, int guides = 0) {
  Demo d;
  PaintDemoWindow(r.bytes.data(), &d.status.surface, &d.composition.surface, &d.sw, &d.sh, &d.cw,
                  &d.ch, expand, vertical, guides);
  return d;
}

// Writes an RGBA PNG whose pixel (x, y) is pixel(x, y) as 0xAARRGGBB.
template <typename F>
void WritePng(const std::string &path, int w, int h, F pixel) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t p = pixel(x, y);
      uint8_t *o = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      // Unpacks 0xAARRGGBB into the R, G, B, A byte order that PNG_FORMAT_RGBA expects.
      o[0] = static_cast<uint8_t>(p >> 16);
      o[1] = static_cast<uint8_t>(p >> 8);
      o[2] = static_cast<uint8_t>(p);
      o[3] = static_cast<uint8_t>(p >> 24);
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  // A row stride of zero tells libpng that the rows are packed at width times four bytes.
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr));
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "imemodule.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern becomes the path of the folder it created.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Clears every variable the tests may set so none leaks into a later test, then removes the
    // folder and ignores any error.
    unsetenv("MORVIK_IMCONFIG");
    unsetenv("MORVIK_DEMO_DUMP");
    unsetenv("MORVIK_COMMON_DATA");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string &name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

}  // namespace morvik6ime::testing
