// An INI file read from the disk as the private-profile functions take it: only a regular
// file, only up to a size limit, and, for a reader that asks again and again, read and
// parsed again only when the file changed.
//
// Any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/profile/profile_document.h"

namespace platform {

// No settings file comes near this size. A larger one is a mistake (a log, a dump or a
// device linked in its place) that must neither stall its reader nor fill its memory.
inline constexpr size_t kProfileSizeLimit = size_t{1} << 20;

// One version of a file: a write through these functions replaces the file (a new inode),
// and an editor that rewrites it in place changes its size or its times.
struct ProfileFileKey {
  int missing = 0;  // errno of a file that could not be looked at (ENOENT: none there)
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  struct timespec changed {};

  static ProfileFileKey Of(const struct stat &st);
  static ProfileFileKey Missing(int error);
  bool operator==(const ProfileFileKey &other) const;
};

struct ProfileFile {
  ProfileDocument document;  // empty when the file is missing or refused
  ProfileFileKey key;
  // Empty for a sound file and a missing one; else what is wrong with the file, naming it:
  // not read at all (not a regular file, too large, unreadable), or read but not to be
  // written (in no known encoding, ProfileDocument::bad_line).
  std::string problem;
};

// Reads the file at `path` (through links). A missing file is an empty document. A file
// that is not a regular file, or is larger than `max_size`, is refused without being read
// (a device or a FIFO is not even opened).
ProfileFile LoadProfileFile(const std::string &path, size_t max_size = kProfileSizeLimit);

// The texts of the refusals, shared by reads and writes.
std::string NotRegularFileText(const std::string &path);
std::string OverLimitText(uint64_t size, size_t max_size);  // "N bytes long, more than ..."
std::string TooLargeFileText(const std::string &path, uint64_t size, size_t max_size);
std::string BadLineText(const std::string &path, size_t line);

// A file that a reader consults often (a lookup for every result line): each call looks at
// the file's status only, and reads and parses it again when its key changed (or when the
// version it holds was read within a clock tick of its last change, which the key cannot
// tell from a later change of the same size).
class CachedProfile {
 public:
  using Report = std::function<void(const ProfileFile &file)>;

  // `report`, when given, receives every version of the file that has a problem, once per
  // version, on the thread that read that version and with no lock held.
  explicit CachedProfile(std::string path, Report report = {}, size_t max_size = kProfileSizeLimit);
  CachedProfile(const CachedProfile &) = delete;
  CachedProfile &operator=(const CachedProfile &) = delete;

  // The file as it is now, indexed for lookups (ProfileDocument::BuildIndex).
  std::shared_ptr<const ProfileFile> Current();

  const std::string &path() const { return path_; }
  // How many times the file was read and parsed.
  size_t loads() const;

 private:
  const std::string path_;
  const Report report_;
  const size_t max_size_;
  mutable std::mutex mutex_;
  std::shared_ptr<const ProfileFile> file_;  // guarded by mutex_
  bool recent_ = false;                      // guarded by mutex_: file_ changed as it was read
  size_t loads_ = 0;                         // guarded by mutex_
};

}  // namespace platform
