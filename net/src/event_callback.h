// The libevent callbacks of a connection: the connect event makes the session, the read
// and write events of a session move its bytes. Loop thread only.
#pragma once

namespace network {

class Session;

class EventCallback {
 public:
  // `arg` is the ConnectEventData; `fd` a connected socket.
  static void OnConnectCallback(int fd, short what, void *arg);
  // `arg` is the Session.
  static void OnReadCallback(int fd, short what, void *arg);
  static void OnWriteCallback(int fd, short what, void *arg);

  // Takes every whole frame out of the session's input buffer and hands each to the
  // handler. False when the session was closed on the way (it is then deleted).
  static bool DecodeAll(Session *session);
};

}  // namespace network
