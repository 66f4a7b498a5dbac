// Reads and writes RIFF/WAVE files holding 16-bit PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavAudio {
  int sample_rate = 0;
  int channels = 0;
  int bits_per_sample = 0;
  std::vector<uint8_t> data;  // the "data" chunk as stored (little-endian samples)
};

// Reads `path`; false with a message in `error` when the file cannot be read or is not a PCM
// WAVE file. Every chunk length is checked against the bytes actually present.
bool ReadWavFile(const std::string &path, WavAudio &audio, std::string &error);

// Writes 16 kHz 16-bit mono `samples` as a PCM WAVE file; false when it cannot be written.
bool WriteWavFile(const std::string &path, const std::vector<int16_t> &samples);
