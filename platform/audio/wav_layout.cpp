/*
 * Finds where the audio of a RIFF/WAVE file lies by walking its chunk headers with positioned
 * reads, and checks that layout against what a file device plays. ReadWavLayout measures the file
 * first, so every chunk length can be checked against its size. It stops at the first data chunk,
 * using the format read from an earlier chunk. CheckFileDeviceAudio then tests the layout fields
 * in a fixed order and reports the first that does not fit.
 */
#include "platform/audio/wav_layout.h"

#include <cstring>

namespace platform {

namespace {

constexpr uint16_t kPcm = 1;
constexpr uint16_t kExtensible = 0xFFFE;
// The tail every WAVE sub-format GUID shares after its two-byte format tag.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Le16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// p[3] is widened before the shift, because an int shifted into bit 31 can overflow.
uint32_t Le32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Seeks, then reads exactly size bytes. A failed seek or a short read gives false, so callers
// never use a partly filled buffer.
bool ReadAt(std::FILE *file, uint64_t offset, void *dst, size_t size) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(dst, 1, size, file) == size;
}

}  // namespace

bool ReadWavLayout(std::FILE *file, const std::string &path, WavLayout *layout,
                   std::string *error) {
  // The size comes from seeking to the end, so each chunk length below can be compared with it.
  if (fseeko(file, 0, SEEK_END) != 0) {
    *error = path + ": cannot be read";
    return false;
  }
  const off_t end = ftello(file);
  if (end < 0) {
    *error = path + ": cannot be read";
    return false;
  }
  const uint64_t file_size = static_cast<uint64_t>(end);
  uint8_t riff[12];
  // Fewer than 12 bytes cannot hold "RIFF", the length and "WAVE". The RIFF length field itself is
  // never used.
  if (file_size < 12 || !ReadAt(file, 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    *error = path + ": not a RIFF/WAVE file";
    return false;
  }

  WavLayout found;
  bool have_format = false;
  uint64_t pos = 12;
  // pos starts at 12, no more than file_size, and the loop breaks once pos passes file_size, so
  // the subtraction cannot wrap. A chunk header needs 8 bytes.
  while (file_size - pos >= 8) {
    uint8_t header[8];
    if (!ReadAt(file, pos, header, sizeof header)) break;
    const std::string id(reinterpret_cast<const char *>(header), 4);
    uint64_t size = Le32(header + 4);
    const uint64_t body = pos + 8;
    if (id == "fmt ") {
      // Zeroed, so a 16-byte body leaves the extension fields 0. A longer body is read only up to
      // 40 bytes.
      uint8_t fmt[40] = {};
      if (size < 16 || size > file_size - body ||
          !ReadAt(file, body, fmt, size < sizeof fmt ? size : sizeof fmt)) {
        *error = path + ": the format chunk is cut short";
        return false;
      }
      found.format_tag = Le16(fmt);
      found.channels = Le16(fmt + 2);
      found.sample_rate = Le32(fmt + 4);
      found.block_align = Le16(fmt + 12);
      found.bits_per_sample = Le16(fmt + 14);
      // The sub-format tag at offset 24 replaces 0xFFFE only when the body has all 40 bytes and
      // the 14 bytes after the tag equal kGuidTail. Otherwise 0xFFFE stays, and
      // CheckFileDeviceAudio refuses it.
      if (found.format_tag == kExtensible && size >= 40 &&
          std::memcmp(fmt + 26, kGuidTail, sizeof kGuidTail) == 0) {
        found.format_tag = Le16(fmt + 24);
      }
      // A later format chunk overwrites an earlier one.
      have_format = true;
    } else if (id == "data") {
      if (!have_format) {
        *error = path + ": the audio data comes before the format chunk";
        return false;
      }
      // A writer that streamed the audio may leave the length unset or too large.
      if (size > file_size - body) size = file_size - body;
      found.data_offset = body;
      // Trims to whole frames: 402 stereo bytes with block_align 4 give 400. A block_align of 0
      // gives no data instead of a division by zero.
      found.data_bytes = found.block_align > 0 ? size - size % found.block_align : 0;
      *layout = found;
      return true;
    } else if (size > file_size - body) {
      *error = path + ": chunk \"" + id + "\" runs past the end of the file";
      return false;
    }
    pos = body + size + (size & 1);  // chunks are padded to an even length
    // After an odd last chunk the pad can put pos one past the end; the loop stops there.
    if (pos > file_size) break;
  }
  *error = path + (have_format ? ": no audio data chunk" : ": no format chunk");
  return false;
}

bool CheckFileDeviceAudio(const WavLayout &layout, const std::string &path, std::string *error) {
  const std::string need = " (a file device plays 16000 Hz 16-bit PCM, mono or stereo)";
  // The first failing field wins. The block alignment must be channels * 2: 2 for mono, 4 for
  // stereo.
  if (layout.format_tag != kPcm) {
    *error = path + ": not PCM audio (format tag " + std::to_string(layout.format_tag) + ")" + need;
  } else if (layout.sample_rate != 16000) {
    *error = path + ": " + std::to_string(layout.sample_rate) + " Hz" + need;
  } else if (layout.bits_per_sample != 16) {
    *error = path + ": " + std::to_string(layout.bits_per_sample) + " bits per sample" + need;
  } else if (layout.channels != 1 && layout.channels != 2) {
    *error = path + ": " + std::to_string(layout.channels) + " channels" + need;
  } else if (layout.block_align != layout.channels * 2) {
    *error = path + ": block alignment " + std::to_string(layout.block_align) + " does not fit " +
             std::to_string(layout.channels) + " channel(s) of 16 bits";
  } else {
    return true;
  }
  return false;
}

}  // namespace platform
