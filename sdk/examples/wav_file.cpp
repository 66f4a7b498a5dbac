/*
 * Reads a WAV file whole, up to kMaxWavFileSize, and walks its RIFF chunks from offset 12. It
 * takes the format fields from the "fmt " chunk and copies the first "data" chunk, skipping all
 * other chunks. Writing emits a fixed 44-byte header for 16 kHz 16-bit mono, followed by the
 * samples.
 */
#include "wav_file.h"

#include "platform/fs/whole_file.h"

namespace {

// Far more than any recording the example or the tests use.
constexpr size_t kMaxWavFileSize = size_t{1} << 30;

// The top byte is widened to uint32_t before shifting, because a byte of 0x80 or more shifted left
// 24 as an int would overflow; bytes 10 00 00 00 give 16.
uint32_t Le32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

bool ReadWavFile(const std::string &path, WavAudio &audio, std::string &error) {
  std::vector<uint8_t> file;
  if (platform::ReadWholeFile(path, kMaxWavFileSize, file) != platform::ReadResult::kOk) {
    error = "cannot open " + path;
    return false;
  }
  if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "RIFF" ||
      std::string(file.begin() + 8, file.begin() + 12) != "WAVE") {
    error = path + " is not a RIFF/WAVE file";
    return false;
  }
  bool have_format = false;
  size_t pos = 12;
  // Each chunk needs an 8-byte id and size; fewer trailing bytes end the walk.
  while (pos + 8 <= file.size()) {
    std::string id(file.begin() + pos, file.begin() + pos + 4);
    uint64_t size = Le32(&file[pos + 4]);
    size_t body = pos + 8;
    // The loop condition keeps body at or below file.size(), so this subtraction cannot wrap.
    if (size > file.size() - body) {
      // A writer that streamed the audio may leave the data length unset; take what is there.
      if (id != "data") {
        error = path + ": chunk \"" + id + "\" runs past the end of the file";
        return false;
      }
      size = file.size() - body;
    }
    if (id == "fmt ") {
      // Sixteen bytes cover tag, channels, rate, byte rate, block align and bits, the last at
      // offset 14.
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
      // The first data chunk ends the walk. Channels, rate and bit depth are not checked here; the
      // caller checks them.
      audio.data.assign(file.begin() + body, file.begin() + body + size);
      return true;
    }
    // A 15-byte chunk puts the next header at body + 16.
    pos = body + size + (size & 1);  // chunks are padded to even length
  }
  error = path + ": no data chunk";
  return false;
}

bool WriteWavFile(const std::string &path, const std::vector<int16_t> &samples) {
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> file;
  file.reserve(44 + data_bytes);
  auto text = [&file](const char *four) { file.insert(file.end(), four, four + 4); };
  auto le = [&file](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  text("RIFF");
  // 36 counts "WAVE", the 8-byte fmt header with its 16-byte body, and the 8-byte data header. For
  // example, 16000 samples give 32000 data bytes, 32036 here and a 32044-byte file.
  le(36 + data_bytes, 4);
  text("WAVE");
  text("fmt ");
  le(16, 4);     // fmt chunk size
  le(1, 2);      // PCM
  le(1, 2);      // mono
  le(16000, 4);  // sample rate
  // The byte rate is 16000 samples × 2 bytes.
  le(32000, 4);  // bytes per second
  le(2, 2);      // block align
  le(16, 2);     // bits per sample
  text("data");
  le(data_bytes, 4);
  // The cast keeps the two's-complement bits, so -1 is written as FF FF.
  for (int16_t sample : samples) le(static_cast<uint16_t>(sample), 2);
  return platform::WriteFileAtomically(path, file);
}
