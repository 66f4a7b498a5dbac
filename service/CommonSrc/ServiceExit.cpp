/*
 * Flushes standard output, standard error and glog's files, then ends the process through _exit
 * without running destructors.
 */
#include "service/CommonSrc/ServiceExit.h"

#include <glog/logging.h>
#include <unistd.h>

#include <cstdio>

namespace ASR {

void ExitService(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  google::FlushLogFiles(google::GLOG_INFO);
  ::_exit(code);
}

}  // namespace ASR
