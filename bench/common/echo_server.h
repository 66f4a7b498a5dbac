// A loopback server that sends every wire frame (4-byte big-endian length, then the body) back
// as it came: the peer for timing the transport's bare round trip.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/testing/loopback_listener.h"

// Blocking loops over recv and send (without SIGPIPE) until `size` bytes moved; false when
// the connection ends or fails first.
bool ReadFull(int fd, char *data, size_t size);
bool WriteFull(int fd, const char *data, size_t size);

class EchoServer {
 public:
  EchoServer() = default;
  ~EchoServer() { Stop(); }
  EchoServer(const EchoServer &) = delete;
  EchoServer &operator=(const EchoServer &) = delete;

  // Owner thread. Listens on 127.0.0.1 with a free port; false when that fails.
  bool Start();
  // Owner thread. Closes the listener and every connection and joins the threads.
  void Stop();
  int port() const { return listener_ != nullptr ? listener_->port() : 0; }

 private:
  void AcceptLoop();
  static void Serve(int fd);

  std::unique_ptr<nettest::LoopbackListener> listener_;
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<int> connections_;      // guarded by lock_
  std::vector<std::thread> servers_;  // guarded by lock_
};
