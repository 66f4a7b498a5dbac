// The service's log: glog files whose names begin with "AsrLog" in the log folder
// ($XDG_STATE_HOME/Sonivex/log, else ~/.local/state/Sonivex/log), unbuffered, at most
// 100 MB each; ERROR and above also go to standard error.
#pragma once

#include <string>

namespace ASR {

std::string LogFolder();

// Sets up logging once per process; later calls do nothing. Creates the log folder when
// it is missing, printing "Create dir <folder>".
void SetUpLogging(const char *program_path);

}  // namespace ASR
