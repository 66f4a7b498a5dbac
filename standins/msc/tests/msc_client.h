// Test helpers: libmsc.so opened with dlopen and its six calls bound by name, as the service
// binds them; 16 kHz 16-bit mono test audio; and a caller that feeds audio chunk by chunk
// the way the service's engine does.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "standins/msc/msc_api.h"

namespace morvik::standin::msc::test {

// The session parameters and a login text the library accepts.
inline constexpr const char *kParams =
    "sub = iat, domain = iat, language = zh_ch, accent = mandarin, sample_rate = 16000, "
    "result_type = plain, result_encoding = gb2312";
inline constexpr const char *kLogin = "appid = 12345678, work_dir = .";

class MscLibrary {
 public:
  MscLibrary();  // fails the current test when the library does not load or lacks a call
  ~MscLibrary();
  MscLibrary(const MscLibrary &) = delete;
  MscLibrary &operator=(const MscLibrary &) = delete;

  MscLoginFn login = nullptr;
  MscSessionBeginFn begin = nullptr;
  MscAudioWriteFn write = nullptr;
  MscGetResultFn get_result = nullptr;
  MscSessionEndFn end = nullptr;
  MscLogoutFn logout = nullptr;

 private:
  void *handle_ = nullptr;
};

// One stretch of audio: a 500 Hz sine of the given amplitude, or silence for amplitude 0.
struct Stretch {
  int ms;
  int amplitude;
};
std::string Pcm(std::initializer_list<Stretch> stretches);
// The 44-byte header of a 16 kHz 16-bit mono stream, both size fields 0.
std::string WaveHeader();

// What a service-like caller saw: every text handed out, the number of end points, and
// the sessions it began.
struct ServiceRun {
  std::vector<std::string> texts;
  int endpoints = 0;
  int sessions = 0;
  bool ok = true;
  std::string failure;  // the first call that did not answer 0
};

// Feeds `pcm` in chunks of `chunk` bytes: the first chunk of a session is preceded by a
// session begin and the header; a status of 0 fetches one result; end point 3 finishes the
// session (last write, fetch until status 5, session end). At the end of the audio an open
// session is finished the same way. Logged in already.
ServiceRun RunLikeService(MscLibrary &msc, const std::string &pcm, size_t chunk = 8192);

// Code page 936 to UTF-8; '?' marks bytes that are not code page 936.
std::string FromCp936(const std::string &gbk);

// Unsets every MSC_STANDIN_ variable.
void ClearSwitches();

}  // namespace morvik::standin::msc::test
