// Whole-file reads and atomic replacement of a file, the two ways the programs touch their
// data files. A reader sees a file either before or after a replacement, never half of
// one, and a failed write leaves the old file as it was.
//
// Any thread, as long as no two threads replace the same file at once.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class ReadResult {
  kOk,
  kCannotOpen,  // missing, unreadable, or no name given
  kNotRegular,  // a folder, a device, a pipe
  kTooLarge,    // larger than the caller's limit; nothing was read
  kShortRead,   // the file shrank, or a read failed, before all of it was read
  kNoMemory,    // no room for the whole file
};

// Reads the whole regular file at `path` into `out`. A file larger than `max_size` bytes is
// refused before any of it is read. On any failure `out` is left empty. `info`, when given,
// receives the status of the file that was opened (kept on every result but kCannotOpen),
// so that a caller can tell later whether it is still the same file.
ReadResult ReadWholeFile(const std::string &path, size_t max_size, std::vector<uint8_t> &out);
ReadResult ReadWholeFile(const std::string &path, size_t max_size, std::string &out,
                         struct stat *info = nullptr);

// Writes `data` to a new temporary file in the folder of `path`, flushes it to the disk,
// gives it `mode` and renames it over `path`. False with errno set when any step fails: the
// target is then unchanged and the temporary file is gone. The folder is not flushed: after
// a crash the old file may be back, whole (FileReplacement flushes the folder on request).
bool WriteFileAtomically(const std::string &path, std::span<const uint8_t> data,
                         mode_t mode = 0644);
bool WriteFileAtomically(const std::string &path, std::string_view data, mode_t mode = 0644);

}  // namespace platform
