// The vendor speech SDK of engine 0 as the service uses it: six calls of the shared library
// libmsc.so, which the service loads by name when the first iFlytek engine opens (the
// system's library path, or the folders the program was built to look in) and keeps for
// the life of the process. A sanitizer build loads the build tree's stand-in by its path
// instead: the sanitizer runtime wraps dlopen, and the loader then looks in the runtime's
// run path rather than the program's. Such builds are never installed.
//
// Every int answer and every `error` out-value is 0 on success or the SDK's error code.
// The calls may run on any thread; the SDK serialises what it shares.
#pragma once

#include <memory>
#include <string>

namespace ASR {

class MscSdk {
 public:
  // Values of QISRAudioWrite's audio status, and of the statuses it and QISRGetResult set.
  static constexpr int kAudioMore = 2;         // more audio of the session follows
  static constexpr int kAudioLast = 4;         // the session's last write
  static constexpr int kEndpointFinished = 3;  // the speaker has finished
  static constexpr int kResultReady = 0;       // a result can be fetched
  static constexpr int kResultComplete = 5;    // the session's last result has been fetched

  virtual ~MscSdk() = default;

  virtual int Login(const char *user, const char *password, const char *loginText) = 0;
  // The session id (valid until the session ends), or null; *error is set.
  virtual const char *SessionBegin(const char *grammar, const char *params, int *error) = 0;
  virtual int AudioWrite(const char *sessionId, const void *data, unsigned int length,
                         int audioStatus, int *endpointStatus, int *recognitionStatus) = 0;
  // A zero-terminated result text (valid until the session's next call) or null.
  virtual const char *GetResult(const char *sessionId, int *recognitionStatus, int waitMs,
                                int *error) = 0;
  virtual int SessionEnd(const char *sessionId, const char *hint) = 0;
  virtual int Logout() = 0;
};

// The library's file name.
inline constexpr char kMscLibraryName[] = "libmsc.so";

// The process's SDK: `libraryName` (null: the service's own, see above) loaded on the
// first call and bound by the six names (MSPLogin, QISRSessionBegin, QISRAudioWrite,
// QISRGetResult, QISRSessionEnd, MSPLogout); later calls answer the same object. Null,
// with the reason in *error, when the library cannot be loaded or lacks one of the calls
// (the next call tries again).
std::shared_ptr<MscSdk> LoadMscSdk(std::string *error, const char *libraryName = nullptr);

}  // namespace ASR
