// The service's text messages on a stream, read into what the SDK acts on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvik::realtime_sdk {

struct ServerMessage {
  enum class Type { kStarted, kRefused, kResult, kCompleted, kError, kOther, kMalformed };
  Type type = Type::kMalformed;
  std::string line;    // kResult: the result line handed to the caller (UTF-8)
  std::string reason;  // kRefused, kError, kMalformed: what went wrong
  int64_t status = 0;  // kRefused, kError: the service's status number
};

ServerMessage ReadServerMessage(std::string_view text);

// {"begin_time":B,"end_time":E,"sentence_id":N,"status_code":S,"text":"..."} with the text
// escaped for JSON.
std::string ResultLine(int64_t begin_time, int64_t end_time, int64_t sentence_id,
                       int64_t status_code, std::string_view text);

}  // namespace morvik::realtime_sdk
