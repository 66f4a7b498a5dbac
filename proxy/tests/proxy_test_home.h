// Test helpers: a NIMBREL_HOME with conf/Qalvo_SDK.conf and a log configuration that
// writes into the home (made once per process, so the logger's file stays valid), and a
// loopback listener for the server probe.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// A loopback listener that never accepts: the kernel completes connects on its own.
class ProbeTarget {
 public:
  ProbeTarget() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 64);
  }
  ~ProbeTarget() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A listener with backlog 0 whose accept queue a few connects fill: further handshakes are
// dropped, so a connect neither succeeds nor fails for a while.
class FullListener {
 public:
  FullListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr_.sin_family = AF_INET;
    addr_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr *>(&addr_), sizeof(addr_));
    socklen_t len = sizeof(addr_);
    getsockname(fd_, reinterpret_cast<sockaddr *>(&addr_), &len);
    listen(fd_, 0);
  }
  ~FullListener() {
    for (int fd : clients_) close(fd);
    close(fd_);
  }
  // Connects until one connect hangs; true when the queue is full.
  bool Fill() {
    for (int i = 0; i < 16; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(fd, reinterpret_cast<sockaddr *>(&addr_), sizeof(addr_));
      clients_.push_back(fd);
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) == 0) return true;  // loopback handshakes finish far sooner
    }
    return false;
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(ntohs(addr_.sin_port)); }

 private:
  int fd_ = -1;
  sockaddr_in addr_{};
  std::vector<int> clients_;
};

}  // namespace proxytest
