// The stand-in recogniser as a child process (recogniser-standin): a test that loads the real
// proxy cannot also hold the server in-process, since both would register the same protocol
// descriptors.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;

  // Starts `program` on a free loopback port, with `args` after the port, and waits (up to
  // 30 s) for it to say which one. False with a message in error() on failure.
  bool Start(const std::string &program, const std::vector<std::string> &args = {});
  // Sends SIGTERM and reaps the child. Safe to call twice.
  void Stop();

  int port() const { return port_; }
  // The child's process id; -1 when it is not running.
  pid_t pid() const { return pid_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string &error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
};
