// The table loaders read named files; fuzz targets hand them their input through one
// anonymous in-memory file, reached by its /proc path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace chardata_fuzz {

// Writes data, then `fill` bytes up to minSize (the last of them 0 when nulAtEnd), as the
// whole content of the memory file; returns its path.
inline std::string MemoryFile(const uint8_t *data, size_t size, size_t minSize, uint8_t fill,
                              bool nulAtEnd = false) {
  static const int fd = memfd_create("chardata_fuzz", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() < minSize) {
    bytes.resize(minSize, fill);
    if (nulAtEnd) bytes.back() = 0;
  }
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    __builtin_trap();
  }
  return path;
}

}  // namespace chardata_fuzz
