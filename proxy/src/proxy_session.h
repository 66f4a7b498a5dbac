// One recognition session of the proxy: a copy of its engine's parameters, the texts
// derived from them, the active resource, the state of a real-time stream and the result
// record handed to the caller.
//
// Threads: a session has no lock. The facade calls its methods under its API lock (write
// for construction and destruction, read for the rest); a caller must not use one session
// from two threads at once.
#pragma once

#include <memory>
#include <string>

#include "proxy_params_mgr.h"
#include "qalvo_sdk.h"

namespace nimbrel::protocol {
class MessageHeader;
class QalvoRequestMessage;
class QalvoResponseMessage;
}  // namespace nimbrel::protocol
template <class M>
class BasicTcpClientUser;
using TcpClientUser = BasicTcpClientUser<nimbrel::protocol::MessageHeader>;

namespace proxy {

// Seconds a recognition waits for the server unless Qalvo_SDK.conf says otherwise.
inline constexpr int kDefaultReplyTimeoutSeconds = 30;

class ProxySession {
 public:
  ProxySession(int engineType, const std::string &capKey, const ParamSet &engineParams);
  ~ProxySession();
  ProxySession(const ProxySession &) = delete;
  ProxySession &operator=(const ProxySession &) = delete;

  // ---- parameters ----
  int SetParam(int id, intptr_t value);
  int GetParam(int id, intptr_t *out) const;
  // The task configuration: "wire=value" items of every parameter but the post-process
  // text, in id order, joined by ",".
  std::string GetConfig() const;

  // ---- recognition ----
  // One audio chunk to the server at host:port (or, in the middle of a real-time stream, to
  // the server the stream began on) and its reply applied: build the request, exchange it
  // over a pooled connection, apply the reply.
  int Recognize(const std::string &host, int port, const void *data, int dataLen, int isLast,
                int *pRecogStatus);
  void ResetRealtime();
  // Seconds Recognize waits for the server (for the connection and its reply together)
  // before it gives up with QALVO_ERR_NETWORK and the connection is made again.
  void SetReplyTimeout(int seconds) { replyTimeoutSeconds_ = seconds; }
  int replyTimeout() const { return replyTimeoutSeconds_; }
  // The machine identity every request carries (as GetMachineId gives it); the facade sets
  // it when it makes the session.
  void SetMachineId(const std::string &machineId) { udid_ = "0:" + machineId; }

  // ---- results ----
  // Fills `record` from the response's tree; false for an engine type it does not know.
  // Copies only entries that are present, whatever the counts claim.
  static bool ConvertResult(const nimbrel::protocol::QalvoResponseMessage &response,
                            Qalvo_RecogResult *record);
  // Frees every array and text under `record` and empties it. False for an unknown type.
  static bool ReleaseResult(Qalvo_RecogResult *record);
  int GetRecogResult(Qalvo_RecogResult **out);
  int FreeRecogResult(Qalvo_RecogResult *record);

  // ---- resources ----
  int SetActiveData(std::shared_ptr<const char[]> data, int length, int id, int format);
  void SetActiveName(const std::string &name);
  void ClearResource();

  const std::string &capKey() const { return capKey_; }
  int engineType() const { return engineType_; }
  const std::string &propertyText() const { return propertyText_; }
  const std::string &postProcessText() const { return postProcessText_; }
  bool isRealtime() const { return is_realtime_; }
  bool hasResource() const { return hasResource_; }
  bool isPreload() const { return isPreload_; }
  int resourceId() const { return resourceId_; }
  bool resultPresent() const { return resultPresent_; }

 private:
  void RebuildPropertyText();

  // The steps of Recognize. Each returns QALVO_ERR_NONE to go on, or the code Recognize
  // returns.
  // Fills `envelope` with the access message around the recognition request of this chunk;
  // a new task gets a new identity, its task configuration and its resource.
  int BuildRequest(const void *data, int dataLen, bool closing,
                   nimbrel::protocol::MessageHeader *envelope);
  // Sends the client's request and reads the recognition response out of the reply,
  // checking that it answers this request.
  int Exchange(TcpClientUser *client, const std::string &targetHost, int targetPort,
               nimbrel::protocol::QalvoResponseMessage *response);
  // Maps the response to the status, the result record and the stream's state; returns the
  // code of the whole call.
  int ApplyReply(const nimbrel::protocol::QalvoResponseMessage &response,
                 const std::string &targetHost, int targetPort, bool closing, int *pRecogStatus);
  void RealtimeBookkeeping(const std::string &targetHost, int targetPort, const std::string &token,
                           bool closing);
  std::string NewIdentify() const;

  ParamSet params_;
  std::string capKey_;
  std::string propertyText_;
  std::string postProcessText_;
  int engineType_;

  bool hasResource_ = false;
  bool isPreload_ = false;
  std::string resourceName_;
  int resourceId_ = 0;
  std::shared_ptr<const char[]> resourceData_;  // bytes of the engine's ResourceInfo
  int resourceLength_ = 0;
  int resourceFormat_ = 0;

  bool is_realtime_ = false;
  bool is_first_of_realtime_ = true;
  std::string pinnedHost_;
  int pinnedPort_ = 0;
  std::string resultToken_;
  int chunkCounter_ = 1;
  std::string identify_;
  // The recognition request, filled afresh for every chunk: its audio field keeps its memory
  // from one chunk to the next.
  std::unique_ptr<nimbrel::protocol::QalvoRequestMessage> request_;
  int replyTimeoutSeconds_ = kDefaultReplyTimeoutSeconds;
  std::string udid_ = "0:";  // "0:" and the machine identity

  bool resultPresent_ = false;
  // A converted record that was never handed out (no ready bit): freed before the next
  // conversion so nothing leaks.
  bool resultHeld_ = false;
  Qalvo_RecogResult result_{};
};

// The sequence number in a task's identity: 1, 2, ..., 2147483646, then 1 again. Any thread.
int NextRequestSeq();
// Sets the value the next NextRequestSeq hands out (tests of the wrap-around).
void SetNextRequestSeq(int value);

}  // namespace proxy
