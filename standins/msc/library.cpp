/*
 * Keeps the process-wide state behind the six calls. Each call may first be answered by a code
 * from Switches, then checks its arguments, logs every refusal to stderr and returns an MSC code;
 * calls that return a string report their code through Fail. Open sessions live as shared pointers
 * keyed by id. Find copies a session out under the library lock, so the work on a session needs
 * only that session's lock.
 */
#include "standins/msc/library.h"

#include <cstdio>
#include <string_view>

#include "standins/msc/msc_api.h"
#include "standins/msc/settings.h"
#include "standins/msc/switches.h"
#include "standins/msc/text_checks.h"

namespace morvik::standin::msc {
namespace {

// Returns the code, so a caller can log and return in one statement.
int Refuse(Call call, int code, const std::string &why) {
  fprintf(stderr, "msc-standin: %s refused with %d: %s\n", CallName(call), code, why.c_str());
  return code;
}

// The error pointer may be null; the caller still gets null back.
const char *Fail(int *error, int code) {
  if (error) *error = code;
  return nullptr;
}

}  // namespace

Library &Library::Instance() {
  static Library library;
  return library;
}

int Library::Login(const char *login_text) {
  if (int code = Switches::Instance().Check(Call::kLogin, "")) return code;
  std::string why;
  std::optional<Settings> settings = ReadSettings(&why);
  if (!settings) return Refuse(Call::kLogin, MSC_ERROR_BAD_SWITCH, why);
  std::optional<std::string> appid = CheckLoginText(login_text, &why);
  if (!appid) return Refuse(Call::kLogin, MSC_ERROR_LOGIN_TEXT, why);
  // An empty app id in the settings accepts any app id.
  if (!settings->appid.empty() && *appid != settings->appid) {
    return Refuse(Call::kLogin, MSC_ERROR_APPID_REFUSED, "app id " + *appid + " is not accepted");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Logins nest and are counted, and all of them must share one app id.
  if (logins_ > 0 && *appid != appid_) {
    return Refuse(Call::kLogin, MSC_ERROR_APPID_REFUSED,
                  "already logged in with another app id than " + *appid);
  }
  ++logins_;
  appid_ = *appid;
  return MSC_OK;
}

int Library::Logout() {
  if (int code = Switches::Instance().Check(Call::kLogout, "")) return code;
  std::lock_guard<std::mutex> lock(mutex_);
  if (logins_ == 0) return Refuse(Call::kLogout, MSC_ERROR_NOT_LOGGED_IN, "not logged in");
  // The last logout drops every session and restarts utterance numbering. A session another call
  // already holds through Find stays alive until that call finishes.
  if (--logins_ == 0) {
    sessions_.clear();
    appid_.clear();
    utterances_ = 0;
  }
  return MSC_OK;
}

const char *Library::SessionBegin(const char *grammar, const char *params, int *error) {
  if (int code = Switches::Instance().Check(Call::kSessionBegin, "")) return Fail(error, code);
  std::string why;
  std::optional<Settings> settings = ReadSettings(&why);
  if (!settings) return Fail(error, Refuse(Call::kSessionBegin, MSC_ERROR_BAD_SWITCH, why));
  std::lock_guard<std::mutex> lock(mutex_);
  if (logins_ == 0) {
    return Fail(error, Refuse(Call::kSessionBegin, MSC_ERROR_NOT_LOGGED_IN, "not logged in"));
  }
  if (grammar && *grammar) {
    return Fail(error, Refuse(Call::kSessionBegin, MSC_ERROR_SESSION_PARAMS,
                              "dictation sessions take no grammar"));
  }
  if (!CheckSessionParams(params, &why)) {
    return Fail(error, Refuse(Call::kSessionBegin, MSC_ERROR_SESSION_PARAMS, why));
  }
  // The message names 64, matching kMaxSessions.
  if (sessions_.size() >= kMaxSessions) {
    return Fail(error,
                Refuse(Call::kSessionBegin, MSC_ERROR_TOO_MANY_SESSIONS, "64 sessions are open"));
  }
  // The counter never repeats an id. A deque's push_back leaves earlier elements where they are,
  // so c_str pointers handed out before stay valid.
  ids_.push_back("msc-standin-session-" + std::to_string(++sessions_begun_));
  sessions_.emplace(ids_.back(),
                    std::make_shared<Session>(*settings, [this] { return NextUtteranceNumber(); }));
  if (error) *error = MSC_OK;
  return ids_.back().c_str();
}

int Library::AudioWrite(const char *session_id, const void *data, unsigned int length,
                        int audio_status, int *endpoint_status, int *recognition_status) {
  // Arguments are checked before the session lookup, so a bad pointer is refused even for an
  // unknown session.
  if (!endpoint_status || !recognition_status || (!data && length > 0)) {
    return Refuse(Call::kAudioWrite, MSC_ERROR_INVALID_ARGUMENT,
                  "null status pointer, or null data with a length");
  }
  std::shared_ptr<Session> session = Find(session_id);
  if (!session) return Refuse(Call::kAudioWrite, MSC_ERROR_INVALID_SESSION, "no such session");
  if (audio_status != MSC_AUDIO_FIRST && audio_status != MSC_AUDIO_MORE &&
      audio_status != MSC_AUDIO_LAST) {
    return Refuse(Call::kAudioWrite, MSC_ERROR_AUDIO_STATUS,
                  "audio status " + std::to_string(audio_status));
  }
  // The session lock is held across the switch check and Write, and Switches takes its own lock
  // inside, which keeps the stated lock order.
  std::lock_guard<std::mutex> lock(session->mutex());
  if (session->ended()) {
    return Refuse(Call::kAudioWrite, MSC_ERROR_INVALID_SESSION, "the session has ended");
  }
  std::string_view kind = session->WriteKind(audio_status);
  if (int code = Switches::Instance().Check(Call::kAudioWrite, kind)) return code;
  int code = session->Write(static_cast<const unsigned char *>(data), length, audio_status,
                            endpoint_status, recognition_status);
  // Only these two codes get a logged explanation; other codes from Write are returned as they
  // are.
  if (code == MSC_ERROR_WAVE_HEADER) {
    return Refuse(Call::kAudioWrite, code,
                  "the session's audio does not begin with a 44-byte "
                  "WAVE header of 16 kHz 16-bit mono PCM");
  }
  if (code == MSC_ERROR_AUDIO_AFTER_LAST) {
    return Refuse(Call::kAudioWrite, code, "the session's last audio was written already");
  }
  return code;
}

const char *Library::GetResult(const char *session_id, int *recognition_status, int *error) {
  if (!recognition_status) {
    return Fail(error, Refuse(Call::kGetResult, MSC_ERROR_INVALID_ARGUMENT, "null status"));
  }
  std::shared_ptr<Session> session = Find(session_id);
  if (!session) {
    return Fail(error, Refuse(Call::kGetResult, MSC_ERROR_INVALID_SESSION, "no such session"));
  }
  std::lock_guard<std::mutex> lock(session->mutex());
  if (session->ended()) {
    return Fail(error,
                Refuse(Call::kGetResult, MSC_ERROR_INVALID_SESSION, "the session has ended"));
  }
  if (int code = Switches::Instance().Check(Call::kGetResult, session->FetchKind())) {
    return Fail(error, code);
  }
  int code = MSC_OK;
  const char *text = session->Fetch(recognition_status, &code);
  if (code != MSC_OK) {
    // The refusal is logged, yet the text and the code still go back to the caller.
    Refuse(Call::kGetResult, code, "nothing to fetch and no audio is coming");
  }
  if (error) *error = code;
  return text;
}

int Library::SessionEnd(const char *session_id) {
  std::shared_ptr<Session> session = Find(session_id);
  if (!session) return Refuse(Call::kSessionEnd, MSC_ERROR_INVALID_SESSION, "no such session");
  std::lock_guard<std::mutex> session_lock(session->mutex());
  if (session->ended()) {
    return Refuse(Call::kSessionEnd, MSC_ERROR_INVALID_SESSION, "the session has ended");
  }
  // The switch check comes after the ended check, so an unknown or ended session is refused before
  // any switch applies.
  if (int code = Switches::Instance().Check(Call::kSessionEnd, "")) return code;
  session->End();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(std::string_view(session_id));
  // The entry is erased only if it still holds this session; a Logout in between may already have
  // removed it.
  if (it != sessions_.end() && it->second == session) sessions_.erase(it);
  return MSC_OK;
}

std::shared_ptr<Session> Library::Find(const char *session_id) {
  if (!session_id) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  // The transparent comparator lets the lookup use a string_view without building a std::string.
  auto it = sessions_.find(std::string_view(session_id));
  return it == sessions_.end() ? nullptr : it->second;
}

// Numbers count up across all sessions until the last logout resets them: the first utterance is
// 1.
int Library::NextUtteranceNumber() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ++utterances_;
}

}  // namespace morvik::standin::msc
