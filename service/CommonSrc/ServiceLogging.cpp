/*
 * Works out the log folder from XDG_STATE_HOME or the home folder, and sets glog up once per
 * process to write to one file there.
 */
#include "service/CommonSrc/ServiceLogging.h"

#include <glog/logging.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <system_error>

#include "platform/fs/data_folders.h"
#include "service/CommonSrc/Console.h"

namespace ASR {

std::string LogFolder() {
  const char *state = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (state != nullptr && *state != '\0') {
    base = state;
  } else {
    std::string home = platform::HomeFolder();
    // A home of "/" becomes empty, so the base is "/.local/state" rather than "//.local/state".
    base = (home == "/" ? std::string() : home) + "/.local/state";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Trailing slashes were trimmed just above, so XDG_STATE_HOME="/srv/state//" gives
  // "/srv/state/Sonivex/log".
  return base + "/Sonivex/log";
}

void SetUpLogging(const char *program_path) {
  static std::once_flag once;
  std::call_once(once, [program_path] {
    std::string folder = LogFolder();
    if (!platform::DirectoryExists(folder)) {
      ConsolePrint("Create dir %s \n", folder.c_str());
      std::error_code ec;
      // The error code keeps create_directories from throwing, so a folder that cannot be made
      // does not stop start-up here.
      std::filesystem::create_directories(folder, ec);
    }
    // Zero buffering seconds make glog write each log line out at once.
    FLAGS_logbufsecs = 0;
    FLAGS_max_log_size = 100;
    FLAGS_stderrthreshold = google::GLOG_ERROR;
    FLAGS_logtostderr = false;
    google::InitGoogleLogging(program_path != nullptr ? program_path : "Sonivex");
    // Every severity goes into the one AsrLog file; no per-severity files or links.
    google::SetLogDestination(google::GLOG_INFO, (folder + "/AsrLog").c_str());
    for (auto severity : {google::GLOG_WARNING, google::GLOG_ERROR, google::GLOG_FATAL}) {
      google::SetLogDestination(severity, "");
    }
    google::SetLogSymlink(google::GLOG_INFO, "");
  });
}

}  // namespace ASR
