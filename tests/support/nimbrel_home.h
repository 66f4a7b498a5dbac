// The NIMBREL_HOME folder the speech client library reads, for tests and benchmarks: bin/
// with a link to the recogniser proxy under test, conf/Qalvo_SDK.conf, and
// conf/Qalvo_SDK_log.conf sending the libraries' log lines to a file in the folder rather than
// to the program's output.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace morvik_test {

// Fills the existing folder `home`. `log_level` is log4cpp's (DEBUG .. ERROR); the log goes to
// `home`/`log_name`.
inline void MakeNimbrelHome(const std::string &home, const std::string &proxy,
                            const std::string &sdk_conf, const std::string &log_level,
                            const std::string &log_name,
                            const std::string &log_pattern = "%d %p %c: %m%n") {
  std::filesystem::create_directories(home + "/bin");
  std::filesystem::create_directories(home + "/conf");
  std::filesystem::create_symlink(proxy, home + "/bin/libTalvexProxy.so");
  std::ofstream(home + "/conf/Qalvo_SDK.conf") << sdk_conf;
  std::ofstream(home + "/conf/Qalvo_SDK_log.conf")
      << "log4cpp.rootCategory=" << log_level << ", file\n"
      << "log4cpp.appender.file=FileAppender\n"
      << "log4cpp.appender.file.fileName=" << home << "/" << log_name << "\n"
      << "log4cpp.appender.file.layout=PatternLayout\n"
      << "log4cpp.appender.file.layout.ConversionPattern=" << log_pattern << "\n";
}

}  // namespace morvik_test
