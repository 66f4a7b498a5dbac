/*
 * Implements the process-wide facade. Init checks NIMBREL_HOME, starts logging, builds the engine
 * table, loads the configuration file, splits the "host:port[,path]" text and probes the server,
 * and it sets initialised_ only after every step passes. Sessions live in a map keyed by handle.
 * Each per-session call takes the read lock, looks up the session and forwards to ProxySession
 * together with the server address. End refuses to run while sessions or loaded resources remain.
 */
#include "talvex_proxy.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "config_file.h"
#include "logger.h"
#include "machine_id.h"
#include "protocol/capkey/cap_key.h"
#include "server_probe.h"
#include "tcpclient_synch.h"

namespace proxy {

TalvexProxy &TalvexProxy::Instance() {
  // Created once, thread-safely, and never destroyed: exports may still run while the
  // process ends.
  static TalvexProxy *instance = new TalvexProxy;
  return *instance;
}

TalvexProxy::TalvexProxy() {
  // Each capability key in capkey::kCapKeys maps to its index. SessionStart reads the engine type
  // from this map.
  for (int type = 0; type < QALVO_ENGINE_COUNT; ++type) engineTypes_[capkey::kCapKeys[type]] = type;
  apiLock_.Init(RwLock::Preference::kWriters);
}

TalvexProxy::~TalvexProxy() {
  apiLock_.Destroy();
}

int TalvexProxy::Init(const char *config) {
  if (initialised_) {
    LOG_ERROR("Qalvo already init.");
    return QALVO_ERR_ALREADY_INIT;
  }
  // These checks run before the logger exists, so they report with printf.
  const char *homeEnv = getenv("NIMBREL_HOME");
  if (homeEnv == nullptr) {
    printf("fatal: env NIMBREL_HOME is not found, pls set NIMBREL_HOME first, try again\n");
    return QALVO_ERR_HOME_NOT_SET;
  }
  if (access(homeEnv, F_OK) != 0) {
    printf("fatal: env NIMBREL_HOME is not valid, %s\n", homeEnv);
    return QALVO_ERR_HOME_INVALID;
  }
  std::string home = homeEnv;
  // The home path gets a trailing '/' so the "conf/..." suffixes join onto it. For example,
  // "/opt/nb" becomes "/opt/nb/conf/Qalvo_SDK_log.conf".
  if (home.empty() || home.back() != '/') home += '/';
  std::string logConf = home + "conf/Qalvo_SDK_log.conf";
  printf("conf_file=%s\n", logConf.c_str());
  GetLogger().Init(logConf.c_str(), "TalvexProxy");
  srand(static_cast<unsigned>(time(nullptr)));

  // The check at the top reads the atomic flag without the lock. Two Inits can both pass it, so
  // the check below repeats it under the write lock.
  RwLockGuard guard(apiLock_, RwLockGuard::kWrite);
  TRACE_SCOPE("TalvexProxy::Init");
  if (initialised_) {  // another thread finished an Init while this one waited
    LOG_ERROR("Qalvo already init.");
    return QALVO_ERR_ALREADY_INIT;
  }
  // First: whatever step of Init fails, sessions that start afterwards send this identity.
  GetMachineId(&machineId_);
  // A failure clears the engine table, so End has nothing to tear down.
  if (!GetEngineList()) {
    LOG_ERROR("Error while get engine list.");
    engines_.clear();
    return QALVO_ERR_ENGINE_LIST;
  }
  // With no comma, the whole text is the address and the configuration file defaults to home +
  // "conf/Qalvo_SDK.conf". For example, "host:8000,/etc/q.conf" gives address "host:8000" and path
  // "/etc/q.conf".
  std::string text = config != nullptr ? config : "";
  std::string address;
  std::string path;
  size_t comma = text.find(',');
  if (comma == std::string::npos) {
    address = text;
    path = home + "conf/Qalvo_SDK.conf";
    LOG_INFO("Not found [,] in pcszLibPath[%s]", path.c_str());
  } else {
    address = text.substr(0, comma);
    path = text.substr(comma + 1);
    LOG_INFO("User custom path");
  }
  // A configuration file that fails to load is reported with the same code as an empty engine
  // list.
  if (!LoadConfigFile(path)) {
    LOG_INFO("Init path: [%s]", path.c_str());
    engines_.clear();
    return QALVO_ERR_ENGINE_LIST;
  }
  // Failures from here on keep engines_ filled while initialised_ stays false. A later Init
  // rebuilds the table, because GetEngineList clears it first.
  size_t colon = address.find(':');
  if (colon == std::string::npos) {
    LOG_ERROR("Not found [:] in ip_port[%s]", address.c_str());
    return QALVO_ERR_UNSUPPORTED;
  }
  serverHost_ = address.substr(0, colon);
  // atoi parses the leading digits: "host:80x" gives 80, and a port with no digits gives 0.
  serverPort_ = atoi(address.c_str() + colon + 1);
  if (ProbeServer(serverHost_.c_str(), serverPort_) != 0) {
    LOG_ERROR("connect to [%s] failed!", address.c_str());
    return QALVO_ERR_FAILED;
  }
  initialised_ = true;
  return QALVO_ERR_NONE;
}

bool TalvexProxy::GetEngineList() {
  TRACE_SCOPE("TalvexProxy::GetEngineList");
  static const char *const kKeys[] = {QALVO_CAPKEY_FREETALK, QALVO_CAPKEY_ANALYSIS,
                                      QALVO_CAPKEY_KEYWORDSPOT, QALVO_CAPKEY_GRAMMAR};
  engines_.clear();
  for (const char *key : kKeys) {
    // Only keys whose first nine characters are "asr.cloud", in any case, enter the table. An
    // empty table makes Init fail.
    if (strncasecmp(key, "asr.cloud", 9) != 0) continue;
    // The erase means a key listed twice starts again from a fresh EngineInfo.
    engines_.erase(key);
    EngineInfo &engine = engines_[key];
    engine.capKey = key;
    engine.engineType = capkey::EngineTypeFromName(key);
    // These are starting values. ApplyEngineSection later replaces sampleRate with the configured
    // one.
    engine.sampleRate = 8000;
    engine.lastResourceId = 1;
    engine.SetBuiltinDefaults();
  }
  return !engines_.empty();
}

bool TalvexProxy::LoadConfigFile(const std::string &path) {
  ConfigFile config;
  if (!config.Load(path)) {
    printf("config file load from (%s) failed\n", path.c_str());
    return false;
  }
  // The [engine] section is applied first, then each engine reads its own defaults from the same
  // file.
  ApplyEngineSection(config);
  for (auto &[key, engine] : engines_) engine.LoadDefaults(config);

  LOG_INFO("%s", "Default params for engine :\n");
  for (const auto &[key, engine] : engines_) {
    std::string text = " <" + key + ">:\n";
    // Only parameters that have a configuration key name are logged. Text parameters print their
    // text, and the others print their number.
    for (const auto &[id, value] : engine.params.entries()) {
      const char *name = ParamConfigKey(id);
      if (name == nullptr) continue;
      text += std::string(name) + "\t=\t";
      text += IsTextParam(id) ? engine.params.Text(id) : std::to_string(value);
      text += "\n";
    }
    text += "\n";
    LOG_INFO("%s", text.c_str());
  }
  return true;
}

bool TalvexProxy::ApplyEngineSection(const ConfigFile &config) {
  // One sample_rate, 8000 when absent, applies to every engine.
  int rate = config.GetInt("engine", "sample_rate", 8000);
  for (auto &[key, engine] : engines_) engine.sampleRate = rate;
  // A server that accepts and never answers must not hold the caller, and every writer of
  // the API lock behind it, for good.
  int timeout = config.GetInt("engine", "reply_timeout", kDefaultReplyTimeoutSeconds);
  // For example, reply_timeout=-5 gives 30 s. A value above the client's maximum is cut down to
  // that maximum.
  if (timeout < 1) {
    LOG_WARN("reply_timeout %d is not a number of seconds above 0, %d s used", timeout,
             kDefaultReplyTimeoutSeconds);
    timeout = kDefaultReplyTimeoutSeconds;
  } else if (timeout > SynchRequestClient::kMaxTimeoutSeconds) {
    timeout = SynchRequestClient::kMaxTimeoutSeconds;
  }
  replyTimeoutSeconds_ = timeout;
  LOG_INFO("reply time-out %d s", replyTimeoutSeconds_);
  return true;
}

int TalvexProxy::End() {
  RwLockGuard guard(apiLock_, RwLockGuard::kWrite);
  TRACE_SCOPE("TalvexProxy::End");
  // Refusing here leaves the engine table and initialised_ untouched, so End can be retried after
  // the caller stops its sessions or unloads its resources.
  if (!sessions_.empty()) {
    LOG_ERROR("There're still %d sessions working.", static_cast<int>(sessions_.size()));
    return QALVO_ERR_SESSIONS_REMAIN;
  }
  for (const auto &[key, engine] : engines_) {
    if (!engine.resources.empty()) {
      LOG_ERROR("Resource for [%s] not unload, [%d] remaining.", key.c_str(),
                static_cast<int>(engine.resources.size()));
      return QALVO_ERR_RESOURCES_REMAIN;
    }
  }
  engines_.clear();
  // Handles are never 0: a new Init numbers sessions from the start again.
  nextSessionId_ = kFirstSessionId;
  initialised_ = false;
  return QALVO_ERR_NONE;
}

int TalvexProxy::GetCapabilityInfoList(Qalvo_CapabilityInfoList *list) {
  RwLockGuard guard(apiLock_, RwLockGuard::kRead);
  TRACE_SCOPE("TalvexProxy::GetCapabilityInfoList");
  if (list == nullptr) {
    LOG_ERROR("pCapabilityInfoList is NULL.");
    return QALVO_ERR_FAILED;
  }
  // The count is written before items. With no engines, items is null and the call still succeeds.
  list->count = static_cast<int>(engines_.size());
  if (engines_.empty()) {
    LOG_WARN("No engine found.");
    list->items = nullptr;
    return QALVO_ERR_NONE;
  }
  // The array is value-initialised, so each capName starts zeroed. snprintf truncates a key that
  // is too long to fit the field.
  list->items = new Qalvo_CapabilityInfo[engines_.size()]();
  int i = 0;
  for (const auto &[key, engine] : engines_) {
    snprintf(list->items[i].capName, sizeof(list->items[i].capName), "%s", key.c_str());
    list->items[i].engineType = engine.engineType;
    ++i;
  }
  return QALVO_ERR_NONE;
}

int TalvexProxy::SessionStart(const char *name, int *handle) {
  RwLockGuard guard(apiLock_, RwLockGuard::kWrite);
  TRACE_SCOPE("TalvexProxy::SessionStart");
  if (handle == nullptr) {
    LOG_ERROR("phSession is NULL");
    return QALVO_ERR_FAILED;
  }
  std::string key;
  std::string remainder;
  // NormalizeCapKey splits the name into a key and a remainder. Any remainder counts as an invalid
  // name.
  if (!capkey::NormalizeCapKey(name, &key, &remainder)) return QALVO_ERR_FAILED;
  if (!remainder.empty()) {
    LOG_ERROR("capkey name is invalid[%s].", name);
    return QALVO_ERR_FAILED;
  }
  auto engine = engines_.find(key);
  if (engine == engines_.end()) {
    LOG_ERROR("Engine[%s] not found.", key.c_str());
    return QALVO_ERR_CAPABILITY_NOT_FOUND;
  }
  int type = engineTypes_[key];
  // The session takes the engine's parameters at this moment. Changes to the engine's defaults
  // made afterwards do not reach it.
  auto session = std::make_unique<ProxySession>(type, key, engine->second.params);
  session->SetReplyTimeout(replyTimeoutSeconds_);
  session->SetMachineId(machineId_);
  *handle = nextSessionId_++;
  sessions_[*handle] = std::move(session);
  return QALVO_ERR_NONE;
}

int TalvexProxy::SessionStop(int handle) {
  RwLockGuard guard(apiLock_, RwLockGuard::kWrite);
  TRACE_SCOPE("TalvexProxy::SessionStop");
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) {
    LOG_ERROR("Session [%d] not found in session list.", handle);
    return QALVO_ERR_SESSION_NOT_FOUND;
  }
  // Both refusals keep the session, so the caller can free the result or unset the resource and
  // then stop it again.
  if (it->second->resultPresent()) return QALVO_ERR_RESULT_NOT_FREED;
  if (it->second->hasResource()) return QALVO_ERR_RESOURCE_ACTIVE;
  sessions_.erase(it);
  return QALVO_ERR_NONE;
}

ProxySession *TalvexProxy::FindSession(int handle) const {
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) {
    LOG_ERROR("Session [%d] not found in session list.", handle);
    return nullptr;
  }
  return it->second.get();
}

int TalvexProxy::Recognize(int handle, const void *data, int dataLen, int isLast,
                           int *pRecogStatus) {
  // The read lock is held for the whole network exchange, so a writer such as SessionStop can wait
  // up to the reply timeout behind this call.
  RwLockGuard guard(apiLock_, RwLockGuard::kRead);
  TRACE_SCOPE("TalvexProxy::Recognize");
  ProxySession *session = FindSession(handle);
  if (session == nullptr) return QALVO_ERR_SESSION_NOT_FOUND;
  // The facade's server address is passed on every call. In the middle of a real-time stream, the
  // session uses the host its stream began on.
  return session->Recognize(serverHost_, serverPort_, data, dataLen, isLast, pRecogStatus);
}

int TalvexProxy::GetRecogResult(int handle, Qalvo_RecogResult **ppResult) {
  RwLockGuard guard(apiLock_, RwLockGuard::kRead);
  TRACE_SCOPE("TalvexProxy::GetRecogResult");
  ProxySession *session = FindSession(handle);
  if (session == nullptr) return QALVO_ERR_SESSION_NOT_FOUND;
  return session->GetRecogResult(ppResult);
}

int TalvexProxy::FreeRecogResult(int handle, Qalvo_RecogResult **ppResult) {
  RwLockGuard guard(apiLock_, RwLockGuard::kRead);
  TRACE_SCOPE("TalvexProxy::FreeRecogResult");
  if (ppResult == nullptr) return QALVO_ERR_FAILED;
  ProxySession *session = FindSession(handle);
  if (session == nullptr) return QALVO_ERR_SESSION_NOT_FOUND;
  // Only success clears the caller's pointer. After a failure, the record stays the caller's.
  int code = session->FreeRecogResult(*ppResult);
  // The caller's pointer would dangle now; take it away.
  if (code == QALVO_ERR_NONE) *ppResult = nullptr;
  return code;
}

int TalvexProxy::SetParam(int handle, int id, intptr_t value) {
  RwLockGuard guard(apiLock_, RwLockGuard::kRead);
  TRACE_SCOPE("TalvexProxy::SetParam");
  ProxySession *session = FindSession(handle);
  if (session == nullptr) return QALVO_ERR_SESSION_NOT_FOUND;
  return session->SetParam(id, value);
}

int TalvexProxy::GetParam(int handle, int id, intptr_t *value) {
  RwLockGuard guard(apiLock_, RwLockGuard::kRead);
  TRACE_SCOPE("TalvexProxy::GetParam");
  ProxySession *session = FindSession(handle);
  if (session == nullptr) return QALVO_ERR_SESSION_NOT_FOUND;
  return session->GetParam(id, value);
}

const EngineInfo *TalvexProxy::FindEngine(const std::string &key) const {
  auto it = engines_.find(key);
  return it == engines_.end() ? nullptr : &it->second;
}

// The result is -1 for both a missing engine and a missing resource. Otherwise it is an atomic
// load of the reference count.
int TalvexProxy::ResourceRefCount(const std::string &key, int id) const {
  const EngineInfo *engine = FindEngine(key);
  if (engine == nullptr) return -1;
  auto it = engine->resources.find(id);
  return it == engine->resources.end() ? -1 : it->second.refCount.load();
}

}  // namespace proxy
