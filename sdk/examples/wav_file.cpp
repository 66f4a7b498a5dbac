#include "wav_file.h"

#include <fstream>
#include <iterator>

namespace {

uint32_t Le32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

bool ReadWavFile(const std::string &path, WavAudio &audio, std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "RIFF" ||
      std::string(file.begin() + 8, file.begin() + 12) != "WAVE") {
    error = path + " is not a RIFF/WAVE file";
    return false;
  }
  bool have_format = false;
  size_t pos = 12;
  while (pos + 8 <= file.size()) {
    std::string id(file.begin() + pos, file.begin() + pos + 4);
    uint64_t size = Le32(&file[pos + 4]);
    size_t body = pos + 8;
    if (size > file.size() - body) {
      // A writer that streamed the audio may leave the data length unset; take what is there.
      if (id != "data") {
        error = path + ": chunk \"" + id + "\" runs past the end of the file";
        return false;
      }
      size = file.size() - body;
    }
    if (id == "fmt ") {
      if (size < 16) {
        error = path + ": format chunk too short";
        return false;
      }
      const uint8_t *f = &file[body];
      if (Le16(f) != 1) {
        error = path + ": not PCM (format tag " + std::to_string(Le16(f)) + ")";
        return false;
      }
      audio.channels = Le16(f + 2);
      audio.sample_rate = static_cast<int>(Le32(f + 4));
      audio.bits_per_sample = Le16(f + 14);
      have_format = true;
    } else if (id == "data") {
      if (!have_format) {
        error = path + ": data chunk before the format chunk";
        return false;
      }
      audio.data.assign(file.begin() + body, file.begin() + body + size);
      return true;
    }
    pos = body + size + (size & 1);  // chunks are padded to even length
  }
  error = path + ": no data chunk";
  return false;
}

bool WriteWavFile(const std::string &path, const std::vector<int16_t> &samples) {
  auto le32 = [](std::ofstream &out, uint32_t v) { out.write(reinterpret_cast<char *>(&v), 4); };
  auto le16 = [](std::ofstream &out, uint16_t v) { out.write(reinterpret_cast<char *>(&v), 2); };
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  le32(out, 36 + data_bytes);
  out.write("WAVEfmt ", 8);
  le32(out, 16);     // fmt chunk size
  le16(out, 1);      // PCM
  le16(out, 1);      // mono
  le32(out, 16000);  // sample rate
  le32(out, 32000);  // bytes per second
  le16(out, 2);      // block align
  le16(out, 16);     // bits per sample
  out.write("data", 4);
  le32(out, data_bytes);
  out.write(reinterpret_cast<const char *>(samples.data()), data_bytes);
  return static_cast<bool>(out.flush());
}
