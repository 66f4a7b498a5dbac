// Recognition resources of the facade: loading, unloading, and activation in sessions.
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "logger.h"
#include "platform/fs/whole_file.h"
#include "protocol/capkey/cap_key.h"
#include "talvex_proxy.h"

namespace proxy {

namespace {

// Checks the format against what the engine type accepts; logs and returns the refusal.
int CheckFormat(const EngineInfo &engine, int format) {
  // Freetalk refuses every format. Grammar accepts the inclusive range WORDLIST to WFST, so WFST
  // itself passes and anything beyond it fails with QALVO_ERR_FAILED. Every other engine type
  // accepts only KEYWORD_LIST and reports any other format as not supported.
  switch (engine.engineType) {
    case QALVO_ENGINE_FREETALK:
      LOG_ERROR("Engine [%s] doesn't need resource.", engine.capKey.c_str());
      return QALVO_ERR_NOT_SUPPORTED;
    case QALVO_ENGINE_GRAMMAR:
      if (format < QALVO_RESOURCE_GRAMMAR_WORDLIST || format > QALVO_RESOURCE_GRAMMAR_WFST) {
        LOG_ERROR("grammar don't need resource type [%d].", format);
        return QALVO_ERR_FAILED;
      }
      return QALVO_ERR_NONE;
    default:
      if (format != QALVO_RESOURCE_KEYWORD_LIST) {
        LOG_ERROR("keywordspot and analysis need resource type [KEYWORD_LIST] real [%d].", format);
        return QALVO_ERR_NOT_SUPPORTED;
      }
      return QALVO_ERR_NONE;
  }
}

// Reads a whole resource file. The length field of a resource is an int, so a file of
// 2 GiB or more is refused rather than cut.
int ReadResourceFile(const char *path, std::shared_ptr<char[]> *out, int *length) {
  // The stat check runs first, so a missing path or a directory is reported as an open failure
  // before any read is tried. A null path is logged with an empty name.
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0 || S_ISDIR(st.st_mode)) {
    LOG_ERROR("File [%s] not exists or is a directory.", path != nullptr ? path : "");
    return QALVO_ERR_OPEN_FILE;
  }
  auto bytes = std::make_shared<std::string>();
  // The INT_MAX cap makes the size always fit the int length set below. Each read failure maps to
  // its own code; a short read is reported as an empty resource.
  switch (platform::ReadWholeFile(path, INT_MAX, *bytes)) {
    case platform::ReadResult::kOk:
      break;
    case platform::ReadResult::kTooLarge:
      LOG_ERROR("Resource file [%s] is too large or its size unknown (%ld bytes).", path,
                static_cast<long>(st.st_size));
      return QALVO_ERR_OPEN_FILE;
    case platform::ReadResult::kNoMemory:
      LOG_ERROR("Allocate memory failed(len=%ld)", static_cast<long>(st.st_size));
      return QALVO_ERR_NO_MEMORY;
    case platform::ReadResult::kShortRead:
      LOG_ERROR("Read resource file [%s] failed.", path);
      return QALVO_ERR_RESOURCE_FILE_EMPTY;
    case platform::ReadResult::kCannotOpen:
    case platform::ReadResult::kNotRegular:
      LOG_ERROR("Open resource file [%s] failed.", path);
      return QALVO_ERR_OPEN_FILE;
  }
  // A zero-byte file reads successfully but is still refused. Together with the dataLen < 1 check
  // for in-memory data, neither load path stores a resource of length 0.
  if (bytes->empty()) {
    LOG_ERROR("Resource file [%s] is empty.", path);
    return QALVO_ERR_RESOURCE_FILE_EMPTY;
  }
  *length = static_cast<int>(bytes->size());
  // The buffer shares ownership of the string that holds the bytes: no second copy.
  *out = std::shared_ptr<char[]>(bytes, bytes->data());
  return QALVO_ERR_NONE;
}

}  // namespace

// Normalises the capability name to its key, drops the remainder, and returns a pointer into
// engines_. Both callers here hold apiLock_ for writing, so the pointer stays valid for the call.
// A name that fails normalisation gives QALVO_ERR_FAILED; a valid key with no engine gives
// QALVO_ERR_CAPABILITY_NOT_FOUND.
int TalvexProxy::EngineOfName(const char *name, EngineInfo **out) {
  std::string key;
  std::string remainder;  // ignored: only the key names the engine here
  if (!capkey::NormalizeCapKey(name, &key, &remainder)) return QALVO_ERR_FAILED;
  auto it = engines_.find(key);
  if (it == engines_.end()) {
    LOG_ERROR("Engine[%s] not found.", key.c_str());
    return QALVO_ERR_CAPABILITY_NOT_FOUND;
  }
  *out = &it->second;
  return QALVO_ERR_NONE;
}

// Engine and format are checked before any data is read or copied. The bytes are then stored under
// a fresh id with no references. The write lock keeps this insert from racing sessions that look
// resources up under the read lock.
int TalvexProxy::LoadResource(const char *name, int resourceType, const char *data, int dataLen,
                              int format, int *id) {
  RwLockGuard guard(apiLock_, RwLockGuard::kWrite);
  TRACE_SCOPE("TalvexProxy::LoadResource");
  // *id is zeroed first, so every refusal after this point leaves 0 in it rather than a caller's
  // stale value.
  if (id == nullptr) return QALVO_ERR_FAILED;
  *id = 0;
  EngineInfo *found = nullptr;
  int code = EngineOfName(name, &found);
  if (code != QALVO_ERR_NONE) return code;
  EngineInfo &engine = *found;
  const std::string &key = engine.capKey;
  code = CheckFormat(engine, format);
  if (code != QALVO_ERR_NONE) return code;

  std::shared_ptr<char[]> bytes;
  int length = 0;
  // For a file, data is the path and dataLen is ignored. For raw data, the caller's bytes are
  // copied, so the caller may free them once this returns.
  if (resourceType == QALVO_RESOURCE_TYPE_FILE) {
    code = ReadResourceFile(data, &bytes, &length);
    if (code != QALVO_ERR_NONE) return code;
  } else if (resourceType == QALVO_RESOURCE_TYPE_DATA) {
    if (dataLen < 1 || data == nullptr) return QALVO_ERR_FAILED;
    // The nothrow new turns an allocation failure into QALVO_ERR_NO_MEMORY instead of a thrown
    // exception.
    bytes.reset(new (std::nothrow) char[dataLen]);
    if (bytes == nullptr) {
      LOG_ERROR("Allocate memory failed(len=%d)", dataLen);
      return QALVO_ERR_NO_MEMORY;
    }
    memcpy(bytes.get(), data, static_cast<size_t>(dataLen));
    length = dataLen;
  } else {
    return QALVO_ERR_FAILED;
  }
  // Ids come from pre-incrementing the engine's counter, so a counter at 3 gives id 4. Because the
  // counter only grows here, an unloaded id is not handed out again by later loads.
  int newId = ++engine.lastResourceId;
  ResourceInfo &info = engine.resources[newId];
  info.data = std::move(bytes);
  info.length = length;
  info.format = format;
  // The count starts at 0. Only activation through GetResouceByID raises it, and UnloadResource
  // refuses while it is above 0.
  info.refCount = 0;
  *id = newId;
  LOG_DEBUG("LoadResource cap_name=%s, res_id=%d", key.c_str(), newId);
  return QALVO_ERR_NONE;
}

// Removes a resource only when no session holds a reference to it. The write lock keeps any
// activation from raising the count between the check and the erase.
int TalvexProxy::UnloadResource(const char *name, int id) {
  RwLockGuard guard(apiLock_, RwLockGuard::kWrite);
  TRACE_SCOPE("TalvexProxy::UnloadResource");
  EngineInfo *found = nullptr;
  int code = EngineOfName(name, &found);
  if (code != QALVO_ERR_NONE) return code;
  const std::string &key = found->capKey;
  ResourceInfo *resource = nullptr;
  // FindResource's third argument is the code returned when this engine has no resource with that
  // id.
  code = FindResource(key, id, QALVO_ERR_RESOURCE_IN_USE, &resource);
  if (code != QALVO_ERR_NONE) return code;
  if (resource->refCount.load() > 0) {
    LOG_ERROR("Resource [%s][%d] still referenced", key.c_str(), id);
    return QALVO_ERR_RESOURCE_IN_USE;
  }
  found->resources.erase(id);
  return QALVO_ERR_NONE;
}

// Shared lookup for the load, unload and reference paths. It takes no lock itself, so every caller
// already holds apiLock_. Freetalk engines are refused before the id is looked at, and a found
// resource is returned by pointer into the engine's map.
int TalvexProxy::FindResource(const std::string &key, int id, int missing, ResourceInfo **out) {
  auto it = engines_.find(key);
  if (it == engines_.end()) {
    LOG_ERROR("Engine[%s] not found.", key.c_str());
    return QALVO_ERR_CAPABILITY_NOT_FOUND;
  }
  EngineInfo &engine = it->second;
  if (engine.engineType == QALVO_ENGINE_FREETALK) {
    LOG_ERROR("Engine doesn't need resource.");
    return QALVO_ERR_NOT_SUPPORTED;
  }
  auto res = engine.resources.find(id);
  if (res == engine.resources.end()) {
    LOG_ERROR("Resource [%d] not found.", id);
    return missing;
  }
  *out = &res->second;
  return QALVO_ERR_NONE;
}

// Hands out the shared buffer with its length and format, and counts one more reference. Each
// successful call needs a matching ResourceReleaseRef, or UnloadResource keeps refusing that id.
int TalvexProxy::GetResouceByID(const std::string &key, int id, std::shared_ptr<const char[]> *data,
                                int *length, int *format) {
  ResourceInfo *resource = nullptr;
  int code = FindResource(key, id, QALVO_ERR_RESOURCE_NOT_FOUND, &resource);
  if (code != QALVO_ERR_NONE) return code;
  *data = resource->data;
  *length = resource->length;
  *format = resource->format;
  // The count is atomic because ActiveResource holds the API lock only for reading, so several
  // sessions may take references to one resource at once.
  resource->refCount.fetch_add(1);
  return QALVO_ERR_NONE;
}

// Drops one reference. An unknown id reports QALVO_ERR_RESOURCE_NOT_ACTIVE, which the activation
// paths turn into QALVO_ERR_RESOURCE_NOT_FOUND.
int TalvexProxy::ResourceReleaseRef(const std::string &key, int id) {
  ResourceInfo *resource = nullptr;
  int code = FindResource(key, id, QALVO_ERR_RESOURCE_NOT_ACTIVE, &resource);
  if (code != QALVO_ERR_NONE) return code;
  resource->refCount.fetch_sub(1);
  return QALVO_ERR_NONE;
}

int TalvexProxy::ActiveResource(int handle, int id) {
  RwLockGuard guard(apiLock_, RwLockGuard::kRead);
  TRACE_SCOPE("TalvexProxy::ActiveResource");
  return SetResourceData(handle, id);
}

// The new reference is taken first, and only then is the session's old counted resource released.
// A new id that cannot be found therefore leaves the old one active and still counted.
int TalvexProxy::SetResourceData(int handle, int id) {
  TRACE_SCOPE("TalvexProxy::SetResourceData");
  ProxySession *session = FindSession(handle);
  if (session == nullptr) return QALVO_ERR_SESSION_NOT_FOUND;
  if (strcasecmp(session->capKey().c_str(), QALVO_CAPKEY_FREETALK) == 0) {
    LOG_ERROR("Engine freetalk doesn't need resource.");
    return QALVO_ERR_NOT_SUPPORTED;
  }
  std::shared_ptr<const char[]> data;
  int length = 0;
  int format = 0;
  int code = GetResouceByID(session->capKey(), id, &data, &length, &format);
  if (code != QALVO_ERR_NONE) {
    LOG_ERROR("GetResouceByID failed!");
    return code;
  }
  // A preload resource is only named, never counted, so only a non-preload resource is released
  // here.
  if (session->hasResource() && !session->isPreload()) {
    int old = session->resourceId();
    code = ResourceReleaseRef(session->capKey(), old);
    if (code != QALVO_ERR_NONE) {
      ResourceReleaseRef(session->capKey(), id);  // give back the reference just taken
      return code == QALVO_ERR_RESOURCE_NOT_ACTIVE ? QALVO_ERR_RESOURCE_NOT_FOUND : code;
    }
    // With the same id, one reference was taken and one dropped (for example a count of 1 goes to
    // 2 and back to 1). The session keeps the data it already holds, and neither ClearResource nor
    // SetActiveData runs.
    if (old == id) {
      LOG_INFO("New resource id is equal to old resource id.");
      return QALVO_ERR_NONE;
    }
    session->ClearResource();
  }
  // The session takes over the shared buffer, and its hold is the reference counted above.
  return session->SetActiveData(std::move(data), length, id, format);
}

int TalvexProxy::ActivePreloadResource(int handle, const char *resourceName) {
  RwLockGuard guard(apiLock_, RwLockGuard::kRead);
  TRACE_SCOPE("TalvexProxy::ActivePreloadResource");
  return SetResourceName(handle, resourceName);
}

// Switches a session to a named preload resource. Any counted resource is released first; the name
// itself is neither looked up nor counted.
int TalvexProxy::SetResourceName(int handle, const char *name) {
  TRACE_SCOPE("TalvexProxy::SetResourceName");
  // Null or empty names are refused before the session lookup, so such a call returns
  // QALVO_ERR_FAILED even for an unknown handle.
  if (name == nullptr || name[0] == '\0') return QALVO_ERR_FAILED;
  ProxySession *session = FindSession(handle);
  if (session == nullptr) return QALVO_ERR_SESSION_NOT_FOUND;
  if (strcasecmp(session->capKey().c_str(), QALVO_CAPKEY_FREETALK) == 0) {
    LOG_ERROR("Engine freetalk doesn't need resource.");
    return QALVO_ERR_NOT_SUPPORTED;
  }
  if (session->hasResource() && !session->isPreload()) {
    int code = ResourceReleaseRef(session->capKey(), session->resourceId());
    if (code != QALVO_ERR_NONE) {
      return code == QALVO_ERR_RESOURCE_NOT_ACTIVE ? QALVO_ERR_RESOURCE_NOT_FOUND : code;
    }
    session->ClearResource();
  }
  session->SetActiveName(name);
  return QALVO_ERR_NONE;
}

// Detaches whatever resource a session has. A counted one loses its reference first; if that
// release fails, the session keeps it, and the code is returned as is rather than renamed as in
// the activation paths.
int TalvexProxy::UnsetResource(int handle) {
  RwLockGuard guard(apiLock_, RwLockGuard::kRead);
  TRACE_SCOPE("TalvexProxy::UnsetResource");
  ProxySession *session = FindSession(handle);
  if (session == nullptr) return QALVO_ERR_SESSION_NOT_FOUND;
  // A session with nothing active reports QALVO_ERR_RESOURCE_NOT_ACTIVE instead of succeeding.
  if (!session->hasResource()) return QALVO_ERR_RESOURCE_NOT_ACTIVE;
  if (!session->isPreload()) {
    int code = ResourceReleaseRef(session->capKey(), session->resourceId());
    if (code != QALVO_ERR_NONE) return code;
  }
  session->ClearResource();
  return QALVO_ERR_NONE;
}

}  // namespace proxy
