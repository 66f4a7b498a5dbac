// The proxy's facade: one per process. It owns the engine table, the open sessions, the
// recogniser server's address and the API lock that orders every API call.
//
// Threads: any thread may call any method. Init, End, SessionStart, SessionStop,
// LoadResource and UnloadResource take the API lock for writing; the other methods take it
// for reading, Recognize for its whole network exchange. The lock prefers writers, so a
// waiting End or SessionStop is not starved by a stream of recognitions (no method takes the
// read lock twice on one thread, which writer preference would turn into a deadlock).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "engine_info.h"
#include "proxy_session.h"
#include "qalvo_sdk.h"
#include "rw_lock.h"

class ConfigFile;

namespace proxy {

class TalvexProxy {
 public:
  // The process-wide facade, created on first use and never destroyed.
  static TalvexProxy &Instance();

  TalvexProxy();
  ~TalvexProxy();
  TalvexProxy(const TalvexProxy &) = delete;
  TalvexProxy &operator=(const TalvexProxy &) = delete;

  int Init(const char *config);
  int End();
  int GetCapabilityInfoList(Qalvo_CapabilityInfoList *list);
  int SessionStart(const char *name, int *handle);
  int SessionStop(int handle);

  int Recognize(int handle, const void *data, int dataLen, int isLast, int *pRecogStatus);
  int GetRecogResult(int handle, Qalvo_RecogResult **ppResult);
  int FreeRecogResult(int handle, Qalvo_RecogResult **ppResult);
  int SetParam(int handle, int id, intptr_t value);
  int GetParam(int handle, int id, intptr_t *value);

  int LoadResource(const char *name, int resourceType, const char *data, int dataLen, int format,
                   int *id);
  int UnloadResource(const char *name, int id);
  int ActiveResource(int handle, int id);
  int ActivePreloadResource(int handle, const char *resourceName);
  int UnsetResource(int handle);

  // For tests and log lines; call under no lock only when no other thread uses the facade.
  const EngineInfo *FindEngine(const std::string &key) const;
  int ResourceRefCount(const std::string &key, int id) const;
  bool initialised() const { return initialised_.load(); }
  const std::string &serverHost() const { return serverHost_; }
  const RwLock &apiLock() const { return apiLock_; }
  int serverPort() const { return serverPort_; }
  int replyTimeoutSeconds() const { return replyTimeoutSeconds_; }

 private:
  bool GetEngineList();
  bool LoadConfigFile(const std::string &path);
  bool ApplyEngineSection(const ConfigFile &config);
  ProxySession *FindSession(int handle) const;  // logs when absent

  // Inner resource operations, run under the caller's read lock.
  // The engine a capability name normalises to: 1 when the name does not normalise, 6
  // (logged) when no engine has the key.
  int EngineOfName(const char *name, EngineInfo **out);
  // The resource `id` of the engine `key`, or the refusal (logged) shared by taking and
  // dropping a reference: 6 without the engine, 2 for a freetalk engine, `missing` without
  // the resource.
  int FindResource(const std::string &key, int id, int missing, ResourceInfo **out);
  int GetResouceByID(const std::string &key, int id, std::shared_ptr<const char[]> *data,
                     int *length, int *format);
  int ResourceReleaseRef(const std::string &key, int id);
  int SetResourceData(int handle, int id);
  int SetResourceName(int handle, const char *name);

  std::map<std::string, EngineInfo> engines_;
  std::map<std::string, int> engineTypes_;
  int nextSessionId_ = kFirstSessionId;
  std::map<int, std::unique_ptr<ProxySession>> sessions_;
  RwLock apiLock_;
  std::string serverHost_;
  int serverPort_ = 0;
  // How long a recognition waits for the server's reply ([engine] reply_timeout); also the
  // longest that End, SessionStop and the other writers wait behind a recognition.
  int replyTimeoutSeconds_ = kDefaultReplyTimeoutSeconds;
  // This machine's identity, sent with every request: read once by Init, since it cannot
  // change while the library runs (reading it costs a netlink dump of the interfaces).
  std::string machineId_;
  std::atomic<bool> initialised_{false};  // also read before the lock, by a second Init

  static constexpr int kFirstSessionId = 10000;
};

}  // namespace proxy
