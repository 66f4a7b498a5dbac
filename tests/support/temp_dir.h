// A fresh folder for one test, made with mkdtemp under the system's temporary folder and
// removed with everything in it when the test ends (also when it fails).
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace morvik_test {

class TempDir {
 public:
  // `prefix` names the folder (prefix.XXXXXX), so that a folder left by a killed test says
  // whose it was.
  explicit TempDir(std::string_view prefix = "morvik") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }
  std::string operator/(const std::string &name) const { return File(name); }

  // A file of the folder written whole, and read whole ("" when it cannot be read).
  void Put(const std::string &name, std::string_view bytes) const {
    std::ofstream(File(name), std::ios::binary) << bytes;
  }
  std::string Get(const std::string &name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The names of everything in the folder, sorted, so that a left-over file shows.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(path_)) {
      names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

}  // namespace morvik_test
