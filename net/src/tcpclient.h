// One outgoing TCP connection to one server, kept up for the life of the client: connect,
// reconnect with back-off, drop and re-make on a request time-out, stop on request.
//
// Threads: Run (and everything it calls) runs on the loop thread. Init, SetRetryCount and
// SetBackoffWait are called before the loop thread starts. Send, Stop, ResetOnTimeout and
// status may be called from the request thread while the loop runs. Destroy is called after
// the loop thread has ended (or when it never started).
#pragma once

#include <cstdint>

#include "connect_event_data.h"

class TcpClient {
 public:
  TcpClient();
  ~TcpClient();
  TcpClient(const TcpClient &) = delete;
  TcpClient &operator=(const TcpClient &) = delete;

  // Takes ownership of `factory`.
  void Init(const char *host, uint16_t port, network::HandlerFactory *factory);
  // -1 stands for 0x7FFFFFFF attempts.
  void SetRetryCount(int count);
  // Replaces the wait between attempts (tests check the back-off without waiting it out).
  void SetBackoffWait(network::ConnectEventData::BackoffWait wait);

  // Loop thread. Connects, then runs the loop until the client is stopped or gives up.
  // 0 after an orderly end, -1 when not initialised, the connect failure otherwise.
  int Run();
  // Request thread. Writes `count` bytes to the current session's socket, or queues a copy
  // of what cannot go out at once for the loop to send, behind frames queued before: 0 sent
  // or queued, -1 stopped, no connection within 2 s or the bytes cannot be queued, -3 no
  // bytes or no session. `queued_on`, when given, receives the id of the session the bytes
  // went to.
  int Send(const void *data, int count, network::SessionId *queued_on = nullptr);
  // Any thread. Final: nothing moves the client out of SHUTDOWN.
  void Stop();
  // Request thread, after a reply time-out: the connection is dropped and made again.
  void ResetOnTimeout();
  // Stops (if not yet stopped) and deletes the connection state. After the loop ended.
  void Destroy();

  // Request thread. Waits up to `ms` for the status to become CONNECTED (or SHUTDOWN);
  // gives the status it ended with.
  network::ConnectStatus WaitConnected(int64_t ms);
  // Any thread. CONNECT_STATUS_SHUTDOWN when not initialised.
  network::ConnectStatus status();
  network::ConnectEventData *data() { return data_; }

 private:
  network::ConnectEventData *data_ = nullptr;
  char host_[32] = "127.0.0.1";
};
