/*
 * Chooses a back-end library from the Init text, opens it from $NIMBREL_HOME/bin, and binds it by
 * looking up each kOperations name under the back end's prefix, storing each address in the
 * matching AsrInterface field. ClassifyInitPath decides the kind; Init turns the kind into a
 * library, a prefix and an argument, calls LoadDLL and then the bound Init operation. Once LoadDLL
 * or UnloadDLL returns, module_, loaded_ and the 18 operation fields agree: either all are bound
 * with loaded_ set, or all are null. GetAsrInterface creates the single shared object under a lock
 * on first use and never frees it.
 */
#include "asr_interface.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "logger.h"
#include "platform/dl/dynamic_library.h"
#include "recursive_mutex.h"

namespace {

// Guards only the creation of the process-wide binding.
RecursiveMutex g_create_mutex;
std::atomic<AsrInterface *> g_instance{nullptr};

// The fixed text that a back end that does not load is reported with.
constexpr char kLibraryNotLoaded[] = "no find library";

const char *Shown(const char *text) {
  return text != nullptr ? text : "(null)";
}

// One integer as scanf's "%d" reads it: leading white space, an optional sign, then at least
// one decimal digit. Values far out of any valid range are clamped rather than overflowing.
bool ScanInt(const std::string &text, size_t &pos, long &value) {
  while (pos < text.size() && isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  // Example: "  -12.5" skips two spaces, takes the sign, reads 12 and returns true with value -12
  // and pos on the '.'. Digits stop adding once value reaches 1000000, so a long run ends at a
  // seven-digit value but is still consumed.
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  size_t digits_start = pos;
  value = 0;
  while (pos < text.size() && isdigit(static_cast<unsigned char>(text[pos]))) {
    if (value < 1000000) value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == digits_start) return false;
  if (negative) value = -value;
  return true;
}

// "a.b.c.d:port" with each part 0..255 and a port of 1 to 5 digits up to 65535.
bool IsServerAddress(const std::string &text) {
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    long value;
    if (!ScanInt(text, pos, value)) return false;
    if (value < 0 || value > 255) return false;  // a negative part fails as unsigned would
    char separator = part < 3 ? '.' : ':';
    if (pos >= text.size() || text[pos] != separator) return false;
    ++pos;
  }
  // The port is everything after ':' and must be all digits: "80a" fails, "65536" fails the last
  // test and "0" passes.
  std::string port = text.substr(pos);
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return std::atoi(port.c_str()) <= 65535;
}

// Stores a looked-up address in the operation slot `Member`.
template <auto Member>
void Store(AsrInterface &binding, void *address) {
  using Slot = std::remove_reference_t<decltype(binding.*Member)>;
  // The function-pointer type is taken from the field itself, so one template serves every
  // operation, and a null address clears the field.
  binding.*Member = reinterpret_cast<Slot>(address);
}

// A single table drives both binding in LoadDLL and clearing in ClearOperations.
struct Operation {
  const char *name;
  void (*store)(AsrInterface &, void *);
};

// Binding order: Init and End first, SaveCompiledResource last.
constexpr Operation kOperations[] = {
    {"Init", Store<&AsrInterface::InitOp>},
    {"End", Store<&AsrInterface::EndOp>},
    {"GetCapabilityInfoList", Store<&AsrInterface::GetCapabilityInfoList>},
    {"ReleaseCapabilityInfoList", Store<&AsrInterface::ReleaseCapabilityInfoList>},
    {"PreLoad", Store<&AsrInterface::PreLoad>},
    {"SessionStart", Store<&AsrInterface::SessionStart>},
    {"SessionStop", Store<&AsrInterface::SessionStop>},
    {"Recognize", Store<&AsrInterface::Recognize>},
    {"GetRecogResult", Store<&AsrInterface::GetRecogResult>},
    {"FreeRecogResult", Store<&AsrInterface::FreeRecogResult>},
    {"SetParam", Store<&AsrInterface::SetParam>},
    {"GetParam", Store<&AsrInterface::GetParam>},
    {"LoadResource", Store<&AsrInterface::LoadResource>},
    {"UnloadResource", Store<&AsrInterface::UnloadResource>},
    {"ActiveResource", Store<&AsrInterface::ActiveResource>},
    {"ActivePreloadResource", Store<&AsrInterface::ActivePreloadResource>},
    {"DeactiveResource", Store<&AsrInterface::DeactiveResource>},
    {"SaveCompiledResource", Store<&AsrInterface::SaveCompiledResource>},
};

}  // namespace

// Tested in this order, so an existing file or folder wins over the cluster keyword: a folder
// named CLUSTER7 in the working folder is a local path, because access() resolves a relative text
// against the working folder.
InitPathKind ClassifyInitPath(const char *path) {
  if (path == nullptr || path[0] == '\0') {
    LOG_INFO("Path is empty, default is local directory.");
    return INIT_PATH_EMPTY;
  }
  if (access(path, F_OK) == 0) {
    LOG_INFO("Path [%s] is local directory.", path);
    return INIT_PATH_LOCAL_DIR;
  }
  // Only the first seven characters are compared, ignoring case, so "CLUSTER" and
  // "cluster:9000,a,b" are both cluster texts; they return before the comma search and log nothing
  // here.
  if (strncasecmp(path, "cluster", 7) == 0) return INIT_PATH_CLUSTER;

  std::string address = path;
  // The comma only bounds the address that is checked; Init still passes the whole text, conf path
  // included, to the back end.
  size_t comma = address.find(',');
  if (comma != std::string::npos) {
    LOG_INFO("use custom conf path");
    address.resize(comma);
  } else {
    LOG_INFO("use default conf path");
  }
  // Only the first 25 characters of the address part are looked at.
  if (address.size() > 25) address.resize(25);
  if (!IsServerAddress(address)) return INIT_PATH_INVALID;
  LOG_INFO("Path [%s] is Server ip and port.", path);
  return INIT_PATH_SERVER;
}

int AsrInterface::Init(const char *path) {
  // Checked before the home and the logger, so a second Init changes nothing and prints nothing.
  if (inited_) return QALVO_ERR_ALREADY_INIT;

  const char *env = getenv("NIMBREL_HOME");
  if (env == nullptr) {
    printf("fatal: env NIMBREL_HOME is not found, pls set NIMBREL_HOME first, try again\n");
    fflush(stdout);
    return QALVO_ERR_HOME_NOT_SET;
  }
  if (access(env, F_OK) != 0) {
    printf("fatal: env NIMBREL_HOME is not valid, %s\n", env);
    fflush(stdout);
    return QALVO_ERR_HOME_INVALID;
  }
  std::string home = env;
  // A home with or without a trailing '/' gives the same paths, e.g.
  // <home>/conf/Qalvo_SDK_log.conf.
  if (home.empty() || home.back() != '/') home += '/';

  std::string log_conf = home + "conf/Qalvo_SDK_log.conf";
  printf("log conf file:%s\n", log_conf.c_str());
  fflush(stdout);
  // Until this call there is no log, which is why the messages above go to standard output; the
  // first TRACE_SCOPE and LOG calls follow it.
  GetLogger().Init(log_conf.c_str(), "Qalvo_SDK");

  TRACE_SCOPE("AsrInterface::Init");
  LOG_INFO("path=%s\n", Shown(path));

  library_path_ = home + "bin/";
  const char *prefix = nullptr;
  std::string argument;
  switch (ClassifyInitPath(path)) {
    case INIT_PATH_SERVER:
      library_path_ += "libTalvexProxy.so";
      prefix = "tvx_proxy_";
      argument = path;
      break;
    case INIT_PATH_LOCAL_DIR:
      library_path_ += "libTalvexLocal.so";
      prefix = "tvx_local_";
      argument = path;
      break;
    case INIT_PATH_EMPTY:
      library_path_ += "libTalvexLocal.so";
      prefix = "tvx_local_";
      argument = home + "res/asr";
      break;
    case INIT_PATH_CLUSTER:
      library_path_ += "libTalvexCluster.so";
      prefix = "tvx_cluster_";
      argument = path;
      break;
    case INIT_PATH_INVALID:
      return QALVO_ERR_FAILED;
  }

  // A back end whose Init failed is still held: give it back first, so that trying again
  // does not pile up references to it.
  if (loaded_) UnloadDLL();
  // Any LoadDLL failure is reported as QALVO_ERR_ENGINE_LIST rather than LoadDLL's own code.
  if (LoadDLL(prefix, library_path_.c_str()) != 0) return QALVO_ERR_ENGINE_LIST;

  // Only a zero from the back end marks the binding inited; on failure the library stays loaded,
  // yet every export still answers QALVO_ERR_NOT_INIT.
  int result = InitOp(argument.c_str());
  if (result == 0) inited_ = true;
  return result;
}

int AsrInterface::LoadDLL(const char *prefix, const char *library_path) {
  TRACE_SCOPE("AsrInterface::LoadDLL");
  // Cleared first so that a failure anywhere below leaves no operation from an earlier library in
  // place.
  loaded_ = false;
  ClearOperations();

  module_ = platform::OpenLibrary(library_path);
  if (module_ == nullptr) {
    // errno is taken before LoaderMessage runs, since that call may change it.
    int error = errno;
    LOG_ERROR("Load dll [%s] failed(%d)(%s)", library_path, error, kLibraryNotLoaded);
    const char *why = platform::LoaderMessage();
    if (why[0] != '\0') LOG_ERROR("dlopen: %s", why);
    return QALVO_ERR_LOAD_BACKEND;
  }
  // The loop stops at the first name it cannot find. SaveCompiledResource comes last, so a back
  // end that lacks only that one has every other operation bound and then cleared again.
  for (const Operation &operation : kOperations) {
    std::string name = std::string(prefix) + operation.name;
    void *address = platform::LibrarySymbol(module_, name.c_str());
    if (address == nullptr) {
      LOG_ERROR("Get Function [%s] failed from [%s]", name.c_str(), library_path);
      platform::CloseLibrary(module_);
      module_ = nullptr;
      ClearOperations();
      return QALVO_ERR_LOAD_BACKEND;
    }
    operation.store(*this, address);
  }
  loaded_ = true;
  return 0;
}

int AsrInterface::UnloadDLL() {
  TRACE_SCOPE("AsrInterface::UnloadDLL");
  if (!loaded_) {
    LOG_ERROR("DLL not loaded.");
    return QALVO_ERR_UNSUPPORTED;
  }
  platform::CloseLibrary(module_);
  module_ = nullptr;
  loaded_ = false;
  ClearOperations();
  return 0;
}

void AsrInterface::ClearOperations() {
  for (const Operation &operation : kOperations) operation.store(*this, nullptr);
}

AsrInterface *GetAsrInterface() {
  // Double-checked creation: the acquire load pairs with the release store, so a thread that sees
  // the pointer also sees the finished object. The second load can be relaxed because the mutex
  // already orders it.
  AsrInterface *binding = g_instance.load(std::memory_order_acquire);
  if (binding == nullptr) {
    MutexLock lock(g_create_mutex);
    binding = g_instance.load(std::memory_order_relaxed);
    if (binding == nullptr) {
      binding = new AsrInterface;
      g_instance.store(binding, std::memory_order_release);
    }
  }
  return binding;
}
