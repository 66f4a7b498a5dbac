// Test helpers: a NIMBREL_HOME with conf/Qalvo_SDK.conf and a log configuration that
// writes into the home (made once per process, so the logger's file stays valid), and a
// loopback listener for the server probe.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/testing/loopback_listener.h"
#include "platform/fs/whole_file.h"

namespace proxytest {

inline const char kDefaultConf[] = "[engine]\nsample_rate = 16000\n[default]\n";

class TestHome {
 public:
  static TestHome &Get() {
    static TestHome *home = new TestHome;
    return *home;
  }
  const std::string &path() const { return path_; }
  std::string conf() const { return path_ + "/conf/Qalvo_SDK.conf"; }
  std::string log() const { return path_ + "/proxy.log"; }
  void WriteConf(const std::string &text) const { Write(conf(), text); }
  void RemoveConf() const { unlink(conf().c_str()); }
  // Points NIMBREL_HOME here.
  void Use() const { setenv("NIMBREL_HOME", path_.c_str(), 1); }
  std::string ReadLog() const {
    std::string text;
    platform::ReadWholeFile(log(), size_t{256} << 20, text);
    return text;
  }
  static void Write(const std::string &path, const std::string &text) {
    platform::WriteFileAtomically(path, std::string_view(text));
  }

 private:
  TestHome() {
    char dir[] = "/tmp/proxy_home_XXXXXX";
    path_ = mkdtemp(dir);
    std::string conf = path_ + "/conf";
    mkdir(conf.c_str(), 0700);
    Write(conf + "/Qalvo_SDK_log.conf",
          "log4cpp.rootCategory=DEBUG, A1\n"
          "log4cpp.appender.A1=org.apache.log4cpp.FileAppender\n"
          "log4cpp.appender.A1.fileName=" +
              log() +
              "\n"
              "log4cpp.appender.A1.layout=org.apache.log4cpp.PatternLayout\n"
              "log4cpp.appender.A1.layout.ConversionPattern=%p %m%n\n");
    WriteConf(kDefaultConf);
    Use();
  }
  std::string path_;
};

// A loopback listener that never accepts: the kernel completes connects on its own, and
// the queue has room for every connection a test's clients make.
class ProbeTarget : public nettest::LoopbackListener {
 public:
  ProbeTarget() : LoopbackListener(64) {}
};

}  // namespace proxytest
