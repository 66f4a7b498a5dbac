// Shared by the stroke and variant table tests: little-endian writers for hand-made files,
// and a fixture with a private folder for them and a clean attribute table.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chardata/uClasses_CC.h"

namespace chardata::testing {

inline void PutI32(std::vector<uint8_t> &out, int32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  }
}

class TableFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "table.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The attribute table is process-wide: start each test from a clean one.
    for (unsigned bit = 1; bit <= 4; ++bit) ClearCharAttribute(bit);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Write(const std::vector<uint8_t> &bytes) {
    const auto path = dir_ / ("f" + std::to_string(++n_) + ".dat");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
    return path.string();
  }
  std::filesystem::path dir_;
  int n_ = 0;
};

}  // namespace chardata::testing
