// Replacement of a whole file through a temporary file beside it: the new contents go into
// a hidden file in the target's folder, which is renamed over the target once complete. A
// reader sees the old file or the new one, never half of one, and a replacement that fails
// at any step leaves the old file as it was and no temporary file behind.
//
// One object per replacement, used by one thread; two threads may replace different files
// (or the same file, the last rename winning) at once.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The file a write through `path` replaces: when `path` is a symbolic link, the file it
// leads to (every link on the way resolved), so that the link stays; when the chain of
// links ends in a name that does not exist, that name (a write creates the file there);
// else, and for a loop, `path` itself.
std::string ResolveLink(const std::string &path);

struct ReplaceOptions {
  // The new file's permissions: `mode` when given; else those of `like` (an existing file's
  // stat), whose owner and group a root process also hands on; else those of any file made
  // now, 0666 less the umask.
  std::optional<mode_t> mode;
  std::optional<struct stat> like;
  // Flush the new contents to the disk before the rename. Off only for scratch files that
  // may be lost in a crash but are rewritten too often to pay for a flush.
  bool sync_data = true;
  // Flush the folder after the rename, so that the rename itself survives a crash.
  bool sync_folder = false;

  ReplaceOptions &WithMode(mode_t new_mode) {
    mode = new_mode;
    return *this;
  }
  ReplaceOptions &Like(const struct stat &existing) {
    like = existing;
    return *this;
  }
  ReplaceOptions &WithoutDataSync() {
    sync_data = false;
    return *this;
  }
  ReplaceOptions &WithFolderSync() {
    sync_folder = true;
    return *this;
  }
};

class FileReplacement {
 public:
  // The step a failed replacement stopped at.
  enum class Step {
    kNone,     // no failure so far
    kCreate,   // the temporary file could not be made
    kWrite,    // the temporary file could not be written, given its mode, flushed or closed
    kReplace,  // the rename over the target failed
  };

  // Makes the temporary file, "." + the target's name + a random suffix, in the target's
  // folder. It stays private (0600) until Commit gives it its permissions.
  explicit FileReplacement(std::string target, ReplaceOptions options = {});
  // Removes the temporary file unless Commit succeeded. Leaves errno alone.
  ~FileReplacement();
  FileReplacement(const FileReplacement &) = delete;
  FileReplacement &operator=(const FileReplacement &) = delete;

  // Appends bytes to the temporary file, again after short or interrupted writes. False
  // with errno set (and the replacement failed at kWrite) when a write fails.
  bool Write(std::span<const uint8_t> bytes);
  bool Write(std::string_view bytes);

  // Gives the file its permissions, flushes it (unless told not to), closes it, renames it
  // over the target and flushes the folder (when asked). False with errno set when a step
  // fails, or when an earlier one already had; the target is then as it was.
  bool Commit();

  // The temporary file's descriptor, for callers that fill it some other way; -1 when it
  // could not be made or after Commit.
  int fd() const { return fd_; }
  // True while no step has failed.
  bool ok() const { return failed_ == Step::kNone; }
  Step failed_step() const { return failed_; }
  // errno of the failed step; 0 while none failed.
  int error() const { return error_; }

  // What failed, with the system's reason: "<cannot_create>: <reason>" when the temporary
  // file could not be made (the caller says where it looked), "cannot write <temporary
  // file>: <reason>" or "cannot replace <target>: <reason>" for the later steps; "" while
  // nothing failed.
  std::string FailureText(const std::string &cannot_create) const;

  const std::string &target() const { return target_; }
  // The target's folder: "." for a bare name, "/" for a file in the root folder.
  const std::string &folder() const { return folder_; }
  // The temporary file's path; its pattern when it could not be made.
  const std::string &temp_path() const { return temp_; }

 private:
  bool Fail(Step step);
  bool Finish();

  std::string target_;
  std::string folder_;
  std::string temp_;
  ReplaceOptions options_;
  int fd_ = -1;
  bool committed_ = false;
  Step failed_ = Step::kNone;
  int error_ = 0;
};

}  // namespace platform
