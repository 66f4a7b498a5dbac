// The steps that move a connection's state. Each says which thread may run it.
#pragma once

namespace network {

class ConnectEventData;
class Session;

class EventHelper {
 public:
  // Loop thread. One connect attempt; on success the connect event is added. 0 or -1.
  static int Connect(ConnectEventData *data);
  // Loop thread. Attempts with back-off until one connects, the retry count is used up
  // (status SHUTDOWN) or a stop arrives. The last connect result.
  static int ReConnect(ConnectEventData *data);
  // Loop thread. Starts a new session: handler told, read event armed, status CONNECTED.
  static void StartProc(Session *session);
  // Request thread. Status SHUTDOWN and a wake-up for the loop.
  static void DisconnectProc(ConnectEventData *data);
  // Loop thread. Ends a session (null is logged and ignored); it is deleted.
  static void DoError(Session *session);
  static void DoTimeout(Session *session);
  static void ErrorProc(Session *session);
  // Loop thread. Hands the frame held by the session's decoder to its handler.
  static void WorkProc(Session *session);
};

}  // namespace network
