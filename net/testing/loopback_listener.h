// A listening TCP socket on 127.0.0.1 for tests and benchmarks. The kernel completes
// connects on its own until the accept queue is full, so a listener nobody accepts from is
// already a server to probe; whoever serves connections accepts them from fd().
//
// Owner thread; fd() may be polled and accepted from by a thread the owner joins before the
// listener goes.
#pragma once

#include <string>
#include <vector>

namespace nettest {

class LoopbackListener {
 public:
  // Binds 127.0.0.1:`port` (0: a free port the kernel picks) and listens with `backlog`.
  explicit LoopbackListener(int backlog = 16, int port = 0);
  // Closes the listener and the clients FillBacklog made.
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener &) = delete;
  LoopbackListener &operator=(const LoopbackListener &) = delete;

  // False when the socket could not be made, bound or set listening.
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The port it listens (or listened) on; still known after Close.
  int port() const { return port_; }
  // "127.0.0.1:<port>".
  std::string address() const;

  // Stops listening: connects to the port are refused from now on.
  void Close();

  // Connects to the listener until a connect neither completes nor fails: the accept queue
  // is full and the kernel drops further handshakes, so a connect to the port hangs. True
  // once that happened within `attempts` connects. The completed clients stay open until
  // the listener goes; the one that hung is closed, so no socket of this process is left
  // connecting to the port.
  bool FillBacklog(int attempts = 16);

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> clients_;
};

}  // namespace nettest
