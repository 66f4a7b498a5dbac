// A private per-user ("user") and common ("common") data folder for each test, named by the
// variables that the data-folder helpers read; both variables are unset again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace chardata::testing {

class DataFolderEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "datafolders.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "user");
    std::filesystem::create_directories(root_ / "common");
    setenv("XDG_DATA_HOME", (root_ / "user").c_str(), 1);
    setenv("MORVIK_COMMON_DATA", (root_ / "common").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    unsetenv("MORVIK_COMMON_DATA");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path root_;
};

}  // namespace chardata::testing
