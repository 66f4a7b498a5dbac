// Fixture fonts for the font tests: made once per build tree by
// fonts/make_font_fixtures.py (python3-fonttools), shared by every test process.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fs/whole_file.h"

namespace fonttest {

// The folder holding the generated fixtures. Test processes run in parallel: the first one
// makes the fonts under a lock, the others wait for it and reuse them.
inline std::string FixtureDir() {
  static const std::string dir = [] {
    namespace fs = std::filesystem;
    const fs::path out = fs::path(MORVIK_DATA_DIR) / "font_fixtures";
    const fs::path script =
        fs::path(MORVIK_SOURCE_DIR) / "lookup" / "tests" / "fonts" / "make_font_fixtures.py";
    const std::string stamp =
        std::to_string(fs::last_write_time(script).time_since_epoch().count()) + "/" +
        std::to_string(fs::file_size(script));
    const std::string lockPath = out.string() + ".lock";
    int lock = ::open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
      throw std::runtime_error("cannot lock " + lockPath);
    std::string seen;
    std::ifstream(out / ".stamp") >> seen;
    if (seen != stamp) {
      const fs::path tmp = out.string() + ".tmp";
      fs::remove_all(tmp);
      const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + tmp.string() + "'";
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("fixture script failed");
      std::ofstream(tmp / ".stamp") << stamp;
      fs::remove_all(out);
      fs::rename(tmp, out);
    }
    ::close(lock);
    return out.string();
  }();
  return dir;
}

inline std::string Fixture(const std::string &name) {
  return FixtureDir() + "/" + name;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string &path) {
  std::vector<std::uint8_t> bytes;
  platform::ReadWholeFile(path, std::size_t{256} << 20, bytes);
  return bytes;
}

inline void WriteBytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  if (!platform::WriteFileAtomically(path, bytes)) throw std::runtime_error("cannot write " + path);
}

// A scratch folder of this test process, under the build tree; removed at exit.
inline std::string ScratchDir() {
  struct Holder {
    std::string dir;
    ~Holder() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  };
  static const Holder holder{[] {
    auto d = std::filesystem::path(MORVIK_BINARY_DIR) / "font_scratch" / std::to_string(::getpid());
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d.string();
  }()};
  return holder.dir;
}

}  // namespace fonttest
