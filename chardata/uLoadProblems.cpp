/*
 * Builds one-line load reports and passes them to a single function-local sink that
 * SetLoadProblemSink swaps. ReportFileDoesNotLoad and ReportDataFileNotFound both go through
 * ReportLoadProblem, which drops the text when no sink is set. ReportDataFileNotFound asks
 * GetDataFilePath for the two places of a name and reports the folder of each, marking folders
 * that do not exist. FileSizeProblem and ReadProblem only build text for the caller to report.
 */
#include "chardata/uLoadProblems.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "chardata/uCommonFuns.h"
#include "platform/fs/data_folders.h"

namespace chardata {
namespace {

// A function-local static, so the sink exists before the first report whatever the order of static
// initialization; it starts empty, so reports are dropped until one is installed.
TLoadProblemSink &CurrentSink() {
  static TLoadProblemSink sink;
  return sink;
}

// The folder part of path, with its trailing '/'.
std::string FolderOf(const std::string &path) {
  // Example: "morvik6/zi/hzbs.dat" gives "morvik6/zi/"; a path without '/' gives the empty string.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Strips trailing slashes but keeps a lone "/", so the root stays "/" rather than becoming empty;
// "/opt/data//" becomes "/opt/data".
std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// "/opt/data (MORVIK_COMMON_DATA)" or "/usr/local/share (MORVIK_COMMON_DATA is not set)".
std::string FolderAndVariable(const std::string &folder, const char *variable) {
  const char *value = std::getenv(variable);
  // An empty value is reported as not set, the same as a missing variable.
  const bool set = value != nullptr && *value != '\0';
  return WithoutSlash(folder) + " (" + variable + (set ? ")" : " is not set)");
}

}  // namespace

// std::exchange installs the new sink and hands back the old one, so a caller can put it back
// later.
TLoadProblemSink SetLoadProblemSink(TLoadProblemSink sink) {
  return std::exchange(CurrentSink(), std::move(sink));
}

void ReportLoadProblem(const std::string &problem) {
  if (const TLoadProblemSink &sink = CurrentSink()) sink(problem);
}

void ReportFileDoesNotLoad(const std::string &path, const std::string &why) {
  ReportLoadProblem(path + " does not load: " + why);
}

void ReportDataFileNotFound(const std::string &relativeName) {
  // Returns early without a sink, so the path lookups and folder checks are skipped for a report
  // that would be dropped.
  if (!CurrentSink()) return;
  const size_t slash = relativeName.rfind('/');
  const std::string name =
      slash == std::string::npos ? relativeName : relativeName.substr(slash + 1);
  auto place = [&relativeName](bool common) {
    // place(false) is named first in the report and place(true) second.
    const std::string folder = FolderOf(GetDataFilePath(relativeName, common));
    return folder + (platform::DirectoryExists(folder) ? "" : " (no such folder)");
  };
  ReportLoadProblem(name + " not found: looked in " + place(false) + " and " + place(true));
}

std::string DataFoldersHint(const std::string &relativeFolder) {
  const std::string folder = WithoutSlash(relativeFolder);
  return folder + "/ is looked for in " +
         FolderAndVariable(GetUserDataFolder(), platform::kUserDataVariable) + ", then in " +
         FolderAndVariable(GetCommonDataFolder(), platform::kCommonDataVariable) + "; set " +
         platform::kCommonDataVariable + " to the folder that holds " + folder +
         " to read it from elsewhere";
}

std::string FileSizeProblem(const std::string &path, uint64_t minSize, uint64_t maxSize,
                            const char *kind) {
  // An empty path is answered before the filesystem is asked.
  if (path.empty()) return "no file name";
  std::error_code error;
  // The error_code overloads keep status and file_size from throwing; a missing file gives "cannot
  // be opened: " plus the system's message.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) return "cannot be opened: " + error.message();
  // Folders and other non-regular entries get the same wording that ReadProblem gives a failed
  // read of one.
  if (!std::filesystem::is_regular_file(status)) {
    return ReadProblem(platform::ReadResult::kNotRegular, 0);
  }
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return "cannot be opened: " + error.message();
  // Both bounds are inclusive: with 393216..1048576, 393216 fits, while 327680 gives "327680
  // bytes, where a pinyin table has 393216 to 1048576".
  if (size >= minSize && size <= maxSize) return {};
  return std::to_string(size) + " bytes, where " + kind + " has " + std::to_string(minSize) +
         " to " + std::to_string(maxSize);
}

std::string ReadProblem(platform::ReadResult result, int error) {
  switch (result) {
    case platform::ReadResult::kOk:
      return {};
    case platform::ReadResult::kCannotOpen:
      // An errno of 0 means no cause is known, so no strerror text is appended.
      return error == 0 ? std::string("cannot be opened")
                        : std::string("cannot be opened: ") + std::strerror(error);
    case platform::ReadResult::kNotRegular:
      return "not a regular file";
    case platform::ReadResult::kTooLarge:
      return "too large";
    case platform::ReadResult::kShortRead:
      return "could not be read whole (it changed while it was read, or a read failed)";
    case platform::ReadResult::kNoMemory:
      return "no memory to read it";
  }
  // Reached only for a result value outside the listed enumerators.
  return "could not be read";
}

}  // namespace chardata
