// The process-wide state behind the six calls: the logins, the open sessions and the
// numbering of utterances. Calls on different sessions run in parallel; calls on one session
// take turns on its lock. Lock order: a session's lock, then the library's, then the
// switches'.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "standins/msc/session.h"

namespace morvik::standin::msc {

class Library {
 public:
  static constexpr size_t kMaxSessions = 64;

  static Library &Instance();

  int Login(const char *login_text);
  int Logout();
  const char *SessionBegin(const char *grammar, const char *params, int *error);
  int AudioWrite(const char *session_id, const void *data, unsigned int length, int audio_status,
                 int *endpoint_status, int *recognition_status);
  const char *GetResult(const char *session_id, int *recognition_status, int *error);
  int SessionEnd(const char *session_id);

 private:
  std::shared_ptr<Session> Find(const char *session_id);
  int NextUtteranceNumber();

  std::mutex mutex_;
  int logins_ = 0;
  std::string appid_;
  int utterances_ = 0;
  unsigned long long sessions_begun_ = 0;
  std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;
  // Every id handed out stays readable for the life of the process: a caller may still
  // hold one after its session ended, and must get a refusal rather than a dangling read.
  std::deque<std::string> ids_;
};

}  // namespace morvik::standin::msc
