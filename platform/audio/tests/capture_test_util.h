// Fixtures shared by the capture tests: a temporary folder, environment overrides and WAV
// files written byte by byte.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace capture_test {

struct TempDir : morvik_test::TempDir {
  TempDir() : morvik_test::TempDir("capture") {}
};

// Sets (or, with nullopt, removes) an environment variable for the scope. Use it before any
// thread of the test starts.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, std::optional<std::string> value) : name_(name) {
    if (const char *old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char *name_;
  std::optional<std::string> old_;
};

inline void PutLe(std::string *out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// Little-endian bytes of interleaved 16-bit samples.
inline std::string PcmBytes(const std::vector<int16_t> &samples) {
  std::string out;
  for (int16_t s : samples) PutLe(&out, static_cast<uint16_t>(s), 2);
  return out;
}

struct WavHeader {
  uint16_t format_tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 16000;
  uint16_t bits = 16;
};

// A canonical WAV file: "RIFF", a 16-byte format chunk and the data chunk.
inline std::string WavBytes(const WavHeader &h, const std::string &data) {
  std::string out = "RIFF";
  PutLe(&out, static_cast<uint32_t>(36 + data.size()), 4);
  out += "WAVEfmt ";
  PutLe(&out, 16, 4);
  PutLe(&out, h.format_tag, 2);
  PutLe(&out, h.channels, 2);
  PutLe(&out, h.rate, 4);
  PutLe(&out, h.rate * h.channels * h.bits / 8, 4);
  PutLe(&out, h.channels * h.bits / 8, 2);
  PutLe(&out, h.bits, 2);
  out += "data";
  PutLe(&out, static_cast<uint32_t>(data.size()), 4);
  return out + data;
}

inline void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Interleaved stereo frames whose left and right channels differ everywhere.
inline std::vector<int16_t> StereoRamp(size_t frames) {
  std::vector<int16_t> samples;
  for (size_t i = 0; i < frames; ++i) {
    samples.push_back(static_cast<int16_t>(i * 3));
    samples.push_back(static_cast<int16_t>(-static_cast<int>(i % 20000) - 7));
  }
  return samples;
}

}  // namespace capture_test
