// A loopback relay between a client and a server that keeps a copy of every frame the client
// sends (4-byte big-endian length, then the body): how the benchmark gets the exact request
// frames the chain sends, to send them again through the bare client.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/testing/loopback_listener.h"

class FrameRelay {
 public:
  FrameRelay() = default;
  ~FrameRelay() { Stop(); }
  FrameRelay(const FrameRelay &) = delete;
  FrameRelay &operator=(const FrameRelay &) = delete;

  // Owner thread. Listens on 127.0.0.1 and relays each connection to 127.0.0.1:`target_port`.
  bool Start(int target_port);
  // Owner thread. Closes every connection and joins the threads.
  void Stop();
  int port() const { return listener_ != nullptr ? listener_->port() : 0; }
  // Any thread. The bodies of the client's frames so far, in order.
  std::vector<std::string> Frames();

 private:
  void AcceptLoop();
  void ClientToServer(int client, int server);
  static void ServerToClient(int server, int client);

  int target_port_ = 0;
  std::unique_ptr<nettest::LoopbackListener> listener_;
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<int> sockets_;         // guarded by lock_
  std::vector<std::thread> pumps_;   // guarded by lock_
  std::vector<std::string> frames_;  // guarded by lock_
};
