// A regular file opened for reading in pieces, for a loader that wants parts of a file in
// different places of its own memory (a record block read straight into place) instead of
// one buffer it copies out of. Refuses the same files ReadWholeFile refuses.
//
// One thread at a time per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/fs/whole_file.h"

namespace platform {

class FileReader {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader &) = delete;
  FileReader &operator=(const FileReader &) = delete;

  // Opens the regular file at `path`; a file larger than `max_size` bytes is refused
  // (kTooLarge) before any of it is read. kShortRead and kNoMemory are not returned here.
  ReadResult Open(const std::string &path, size_t max_size);
  // The file's size when it was opened.
  size_t Size() const { return size_; }
  // Fills `out` with the bytes at `offset`. False when the file ends before (it shrank) or a
  // read fails; `out` is then partly filled.
  bool ReadAt(size_t offset, std::span<uint8_t> out) const;

 private:
  int fd_ = -1;
  size_t size_ = 0;
};

}  // namespace platform
