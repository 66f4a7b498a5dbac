// Where the audio of a RIFF/WAVE file lies and what it holds, read from the chunk headers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

struct WavLayout {
  uint16_t format_tag = 0;  // 1 = PCM (an extensible header with the PCM sub-format reads as 1)
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
  uint64_t data_offset = 0;  // of the first sample
  uint64_t data_bytes = 0;   // whole frames only; a length past the end of the file is cut to it
};

// Walks the chunks of `file` from its start. Every length is checked against the file's size.
// False with a message naming `path` when the file is not a WAVE file with a format chunk
// before its data chunk.
bool ReadWavLayout(std::FILE *file, const std::string &path, WavLayout *layout, std::string *error);

// True when `layout` is what a file device plays: 16 kHz, 16-bit PCM, mono or stereo;
// otherwise false with a message naming `path`.
bool CheckFileDeviceAudio(const WavLayout &layout, const std::string &path, std::string *error);

}  // namespace platform
