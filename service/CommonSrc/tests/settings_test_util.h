// Helpers for the settings tests: a fresh documents folder, file bytes in code page 936,
// environment variables set for one scope, and the settings reads of one start.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fs/data_folders.h"
#include "platform/text/text_codec.h"
#include "service/CommonSrc/RouteConfig.h"
#include "tests/support/temp_dir.h"

namespace settings_test {

struct TempFolder : morvik_test::TempDir {
  TempFolder() : morvik_test::TempDir("settings") {}
};

inline void WriteBytes(const std::string &path, const std::string &bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The file's bytes; nullopt when it does not exist.
inline std::optional<std::string> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Gbk(const std::string &utf8) {
  return platform::Utf8ToCp936(utf8);
}

// Sets (or, with nullptr, unsets) a variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  const char *name_;
  std::optional<std::string> old_;
};

// The settings reads of one start, in the service's order, with the microphones given.
inline void RunStart(const std::string &documents, const std::vector<std::string> &devices) {
  const RouteConfig config = BuildRouteConfig(documents);
  ReadResultShowAddress({}, config);
  ReadAudioStorePath(config);
  if (!platform::RegularFileExists(config.route_config_path)) CreateConfigFile(config);
  const int engine = ReadCurrentEngine(config);
  EnsureSpeakerNameFile(config);
  // Opening the devices.
  ReadEngineHost(engine, config);
  ReadEnginePort(engine, config);
  EnsureHotWordId(config);
  std::vector<std::string> used;
  for (size_t d = 0; d < devices.size(); ++d) {
    if (ReadDeviceSettings(devices[d], config).channel_type.empty()) {
      WriteDeviceDefaults(devices[d], static_cast<int>(d), config);
    }
    const std::string type = ReadDeviceSettings(devices[d], config).channel_type;
    if (type == "1" || type == "2") used.push_back(devices[d]);
  }
  for (const std::string &device : used) ReadDeviceMinVolume(device, config);
}

}  // namespace settings_test
