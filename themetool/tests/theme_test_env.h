// A private temporary folder per test, with the common data folder pointed into it; the
// environment variables the tests set are cleared again afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace themetool::testing {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, because
// the stream then reads nothing.
inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the bytes in binary mode, so there is no newline translation, and replaces any file
// already at the path.
inline void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class ThemeTestEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp swaps the six X's for a unique suffix in place and creates the folder, so pattern
    // then holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "themetool.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "common");
    setenv("MORVIK_COMMON_DATA", (root_ / "common").c_str(), 1);
  }
  // Restores owner permissions before remove_all so that folders a test locked down can still be
  // deleted; errors go to ec, so teardown never throws.
  void TearDown() override {
    for (const char *name :
         {"MORVIK_COMMON_DATA", "MORVIK_IMCONFIG", "TMPDIR", "FONTCONFIG_FILE"}) {
      unsetenv(name);
    }
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }
  std::string Path(const std::string &name) const { return (root_ / name).string(); }

  std::filesystem::path root_;
};

}  // namespace themetool::testing
