// Idle connections to recogniser servers, kept per "host:port" and rented out one request at
// a time.
//
// Threads: every function may be called from any thread; the pool's own mutex guards its
// map. A rented client belongs to its renter alone until it is given back.
#pragma once

#include <cstdint>
#include <string>

#include "tcpclient_user.h"

namespace proxy {

class ConnectionPool {
 public:
  // A usable idle client for the server, or a new one. *generation receives the pool's
  // generation, to be handed back with the client.
  static TcpClientUser *Rent(const std::string &host, int port, uint64_t *generation);
  // Returns a client to the idle list of its server. A client rented before the last
  // Shutdown is destroyed instead: the pool it came from is gone.
  static void GiveBack(const std::string &host, int port, TcpClientUser *client,
                       uint64_t generation);
  // Destroys every idle client (stopping its thread and closing its connection) and starts a
  // new generation; clients still rented are destroyed when they come back.
  static void Shutdown();
  // Number of idle clients for the server (tests and log lines).
  static int IdleCount(const std::string &host, int port);
  // Counts the Shutdowns so far (tests).
  static uint64_t Generation();
};

// Rents a client when made and gives it back when it goes away, on every path.
class PooledConnection {
 public:
  PooledConnection(const std::string &host, int port);
  ~PooledConnection();
  PooledConnection(const PooledConnection &) = delete;
  PooledConnection &operator=(const PooledConnection &) = delete;
  TcpClientUser *client() const { return client_; }

 private:
  std::string host_;
  int port_;
  uint64_t generation_ = 0;
  TcpClientUser *client_;
};

}  // namespace proxy
