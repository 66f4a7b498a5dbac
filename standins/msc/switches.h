// Test switches that make a call fail with a chosen code. They come from the environment
// variable MSC_STANDIN_FAIL (items separated by ';') and from the file that
// MSC_STANDIN_CONTROL names (one item per line or ';'-separated, '#' starts a comment line),
// both read again on every call. An item is
//     CALL[.KIND]=CODE[,after=K][,times=N]
// CALL is one of the six function names; KIND narrows QISRAudioWrite to "header" (the first
// bytes of a session), "more" or "last" (audio status 4), and QISRGetResult to "stream"
// (before the session's last write) or "final" (after it). The first K matching calls go
// ahead, the next N fail (all of them without times), then the calls go ahead again. Every
// item counts the calls it matches; a call fails with the code of the first item that fires.
// Counts start again whenever the variable's value or the file changes.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::standin::msc {

enum class Call { kLogin, kSessionBegin, kAudioWrite, kGetResult, kSessionEnd, kLogout };

const char *CallName(Call call);

struct Switch {
  Call call;
  std::string kind;  // empty: every call of `call`
  int code = 0;
  int64_t after = 0;
  int64_t times = 0;  // 0: no limit
  int64_t seen = 0;
};

// Nullopt with *why set when an item cannot be read.
std::optional<std::vector<Switch>> ParseSwitches(std::string_view text, std::string *why);

class Switches {
 public:
  static Switches &Instance();

  // 0 when the call goes ahead, the item's code when an item makes it fail, and
  // MSC_ERROR_BAD_SWITCH while the variable or the file cannot be read.
  int Check(Call call, std::string_view kind);

 private:
  struct Source {
    std::string identity;
    std::vector<Switch> items;
    std::string error;
  };

  void Refresh(Source &source, const std::string &identity, const std::string &text,
               const std::string &error, const char *origin);

  std::mutex mutex_;
  Source env_;
  Source file_;
};

}  // namespace morvik::standin::msc
