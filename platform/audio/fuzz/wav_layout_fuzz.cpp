// Any bytes as a WAV file: the chunk walk stays inside the file and what it reports lies in it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio/wav_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> copy(data, data + size);
  std::FILE *file = fmemopen(copy.data(), copy.size(), "rb");
  if (file == nullptr) return 0;
  platform::WavLayout layout;
  std::string error;
  if (platform::ReadWavLayout(file, "fuzz.wav", &layout, &error)) {
    if (layout.data_offset > size || layout.data_bytes > size - layout.data_offset) std::abort();
    if (layout.block_align != 0 && layout.data_bytes % layout.block_align != 0) std::abort();
    platform::CheckFileDeviceAudio(layout, "fuzz.wav", &error);
  } else if (error.rfind("fuzz.wav: ", 0) != 0) {
    std::abort();  // every refusal names the file
  }
  std::fclose(file);
  return 0;
}
