/*
 * Loads the speech SDK's shared library once per library name and serves it through the MscSdk
 * interface. LoadMscSdk opens the library, binds its six entry points by symbol name into an
 * MscLibrary, and caches the bound object in a map under a mutex. Later calls for the same name
 * get that same shared object. A library that fails to open or lacks a symbol is not cached, so
 * the next call tries again. Each override passes its arguments unchanged to its bound function
 * pointer.
 */
#include "service/CommonSrc/MscLibrary.h"

#include <map>
#include <mutex>

#include "platform/dl/dynamic_library.h"

namespace ASR {
namespace {

// The library the service loads: the build tree's stand-in by its path in a sanitizer
// build (SONIVEX_BUILD_TREE_MSC, set by the build), else libmsc.so by name.
#ifdef SONIVEX_BUILD_TREE_MSC
constexpr char kServiceMscLibrary[] = SONIVEX_BUILD_TREE_MSC;
#else
// Without the build define, the bare name goes to the loader, so the loader's search path decides
// which file is opened.
constexpr const char *kServiceMscLibrary = kMscLibraryName;
#endif

using LoginFn = int (*)(const char *, const char *, const char *);
using SessionBeginFn = const char *(*)(const char *, const char *, int *);
using AudioWriteFn = int (*)(const char *, const void *, unsigned int, int, int *, int *);
using GetResultFn = const char *(*)(const char *, int *, int, int *);
using SessionEndFn = int (*)(const char *, const char *);
using LogoutFn = int (*)();

class MscLibrary : public MscSdk {
 public:
  // Binds the six calls of an opened library; false with the name of a missing one.
  bool Bind(void *library, std::string *missing) {
    // The && chain stops at the first symbol not found. *missing then names that symbol, the later
    // pointers stay null, and LoadMscSdk throws the object away.
    return BindOne(library, "MSPLogin", &m_login, missing) &&
           BindOne(library, "QISRSessionBegin", &m_sessionBegin, missing) &&
           BindOne(library, "QISRAudioWrite", &m_audioWrite, missing) &&
           BindOne(library, "QISRGetResult", &m_getResult, missing) &&
           BindOne(library, "QISRSessionEnd", &m_sessionEnd, missing) &&
           BindOne(library, "MSPLogout", &m_logout, missing);
  }

  int Login(const char *user, const char *password, const char *loginText) override {
    return m_login(user, password, loginText);
  }
  const char *SessionBegin(const char *grammar, const char *params, int *error) override {
    return m_sessionBegin(grammar, params, error);
  }
  int AudioWrite(const char *sessionId, const void *data, unsigned int length, int audioStatus,
                 int *endpointStatus, int *recognitionStatus) override {
    return m_audioWrite(sessionId, data, length, audioStatus, endpointStatus, recognitionStatus);
  }
  const char *GetResult(const char *sessionId, int *recognitionStatus, int waitMs,
                        int *error) override {
    return m_getResult(sessionId, recognitionStatus, waitMs, error);
  }
  int SessionEnd(const char *sessionId, const char *hint) override {
    return m_sessionEnd(sessionId, hint);
  }
  int Logout() override { return m_logout(); }

 private:
  // The symbol's address is cast to the function-pointer type Fn with no check of its signature. A
  // null address leaves *fn null and records the name.
  template <typename Fn>
  static bool BindOne(void *library, const char *name, Fn *fn, std::string *missing) {
    *fn = reinterpret_cast<Fn>(platform::LibrarySymbol(library, name));
    if (*fn == nullptr) *missing = name;
    return *fn != nullptr;
  }

  LoginFn m_login = nullptr;
  SessionBeginFn m_sessionBegin = nullptr;
  AudioWriteFn m_audioWrite = nullptr;
  GetResultFn m_getResult = nullptr;
  SessionEndFn m_sessionEnd = nullptr;
  LogoutFn m_logout = nullptr;
};

}  // namespace

// The mutex is held through loading and binding, so two threads asking for one name at once load
// it only once. A null name is replaced before the lookup, so it shares its map entry with the
// service's library. Keys are the names as given, so one file reached by two spellings gets two
// entries.
std::shared_ptr<MscSdk> LoadMscSdk(std::string *error, const char *libraryName) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<MscSdk>> loaded;
  if (libraryName == nullptr) libraryName = kServiceMscLibrary;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = loaded.find(libraryName);
  if (it != loaded.end()) return it->second;

  void *library = platform::OpenLibrary(libraryName);
  if (library == nullptr) {
    *error = std::string("the speech SDK ") + libraryName +
             " cannot be loaded: " + platform::LoaderMessage();
    return nullptr;
  }
  auto sdk = std::make_shared<MscLibrary>();
  std::string missing;
  // On a failed bind the handle is closed here, because no cached object will hold it; the partly
  // bound MscLibrary is freed along with sdk.
  if (!sdk->Bind(library, &missing)) {
    platform::CloseLibrary(library);
    *error = std::string("the speech SDK ") + libraryName + " has no call " + missing;
    return nullptr;
  }
  // The library stays loaded for the life of the process: sessions may outlive any one
  // engine, and the SDK keeps its own state between logins.
  loaded.emplace(libraryName, sdk);
  return sdk;
}

}  // namespace ASR
