// Helpers shared by the pinyin table tests: a private temporary folder, the generated
// hzpy.dat, and a builder of hand-made files for the loader's edge cases.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "chardata/uClasses_CC.h"
#include "chardata/uHZ_PY.h"
#include "chardata/uHZ_PY_format.h"
#include "platform/fs/whole_file.h"
#include "tests/support/temp_dir.h"

namespace chardata::testing {

inline std::string GeneratedHzpy() {
  return std::string(MORVIK_DATA_DIR) + "/morvik6/zi/hzpy.dat";
}

// Tests over the real table need the file that tools/hzpy_gen generates at build time; a
// build narrowed to folders without tools/ has none, and those tests are skipped there.
#define REQUIRE_GENERATED_HZPY()                                                     \
  do {                                                                               \
    if (!std::filesystem::exists(::chardata::testing::GeneratedHzpy())) {            \
      GTEST_SKIP() << "no generated hzpy.dat: build with tools/ (target hzpy_data)"; \
    }                                                                                \
  } while (0)

inline std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::vector<uint8_t> bytes;
  platform::ReadWholeFile(path, size_t{64} << 20, bytes);
  return bytes;
}

inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  EXPECT_TRUE(platform::WriteFileAtomically(path, bytes)) << path;
}

inline void Put32(std::vector<uint8_t> &bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t Get32(const std::vector<uint8_t> &bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// Recomputes the checksum of a current-format file after a test changed it.
inline void FixChecksum(std::vector<uint8_t> &bytes) {
  Put32(bytes, 12, DataChecksum(bytes.data() + 16, bytes.size() - 16));
}

struct TempDir : morvik_test::TempDir {
  TempDir() : morvik_test::TempDir("hzpy_test") {}
};

// `count` valid records, two readings per character from U+4E00 on (ma1 and ba2).
inline std::vector<TPinyinItem> SampleItems(int count) {
  std::vector<TPinyinItem> items;
  for (int i = 0; i < count; ++i) {
    TPinyinItem item;
    item.CodePoint = 0x4E00 + static_cast<uint32_t>(i / 2);
    item.Id = static_cast<uint16_t>(i + 1);
    bool first = i % 2 == 0;
    item.Reading = MakeReadingWord(first ? 11 : 1, 1, ToneBit(first ? 1 : 2));
    item.Flags = kPinyinValidFlag;
    items.push_back(item);
  }
  return items;
}

// A current-format file of `count` records with an attribute bitmap of `bitmap` bytes
// (all ones) and `padding` trailing zero bytes, checksum set.
inline std::vector<uint8_t> SampleFile(int count, size_t bitmap, size_t padding = 0,
                                       bool scrambled = false) {
  TPinyinFileHeader header;
  header.FormatStamp = kPinyinCurrentFormatStamp;
  header.SaveStamp = 2020010103;
  std::vector<TPinyinItem> items = SampleItems(count);
  std::vector<uint8_t> bits(bitmap, 0xFF);
  std::vector<uint8_t> bytes =
      BuildPinyinFile(header, items, 0, BuiltinSyllableRecords(), bits, scrambled);
  bytes.resize(bytes.size() + padding, 0);
  FixChecksum(bytes);
  return bytes;
}

// Size of a sample file without bitmap bytes and padding.
inline size_t SampleFileBase(int count) {
  return 16 + 4 + 16 * static_cast<size_t>(count) + 4 + 40 * kBuiltinSyllableCount + 4;
}

}  // namespace chardata::testing
