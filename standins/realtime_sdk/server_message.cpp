/*
 * Classifies one text message from the service by its "type" member and, for results, rebuilds the
 * line handed to the result callback. ReadServerMessage parses with JsonValue and maps started,
 * completed, refused, error and result to their types. It maps any other type to kOther, and parse
 * failures or missing fields to kMalformed with a reason.
 */
#include "standins/realtime_sdk/server_message.h"

#include "standins/realtime_sdk/json_value.h"

namespace morvik::realtime_sdk {

namespace {

ServerMessage Malformed(std::string reason) {
  ServerMessage m;
  m.type = ServerMessage::Type::kMalformed;
  m.reason = std::move(reason);
  return m;
}

}  // namespace

std::string ResultLine(int64_t begin_time, int64_t end_time, int64_t sentence_id,
                       int64_t status_code, std::string_view text) {
  // Members are always written in this fixed order with text escaped, e.g. (0, -1, 1, 1, "hi")
  // gives {"begin_time":0,"end_time":-1,"sentence_id":1,"status_code":1,"text":"hi"}.
  std::string line = "{\"begin_time\":" + std::to_string(begin_time) +
                     ",\"end_time\":" + std::to_string(end_time) +
                     ",\"sentence_id\":" + std::to_string(sentence_id) +
                     ",\"status_code\":" + std::to_string(status_code) + ",\"text\":";
  AppendJsonString(line, text);
  line += '}';
  return line;
}

ServerMessage ReadServerMessage(std::string_view text) {
  std::string error;
  std::optional<JsonValue> json = JsonValue::Parse(text, &error);
  if (!json) return Malformed("not JSON: " + error);
  const std::string *type = json->FindString("type");
  if (!type) return Malformed("a message without a type");
  ServerMessage m;
  if (*type == "started") {
    m.type = ServerMessage::Type::kStarted;
  } else if (*type == "completed") {
    m.type = ServerMessage::Type::kCompleted;
  } else if (*type == "refused" || *type == "error") {
    m.type = *type == "refused" ? ServerMessage::Type::kRefused : ServerMessage::Type::kError;
    // A missing or non-whole status becomes 0, and a missing reason gets a fixed text.
    m.status = json->FindInteger("status").value_or(0);
    const std::string *reason = json->FindString("reason");
    m.reason = reason ? *reason : "no reason given";
  } else if (*type == "result") {
    // FindInteger needs whole numbers, so a status_code of 1.0 or "1" makes the message malformed.
    std::optional<int64_t> sentence = json->FindInteger("sentence_id");
    std::optional<int64_t> status = json->FindInteger("status_code");
    const std::string *result_text = json->FindString("text");
    if (!sentence || !status || !result_text) {
      return Malformed("a result without sentence_id, status_code or text");
    }
    m.type = ServerMessage::Type::kResult;
    // Missing times become -1, and any extra members of the message are dropped.
    m.line =
        ResultLine(json->FindInteger("begin_time").value_or(-1),
                   json->FindInteger("end_time").value_or(-1), *sentence, *status, *result_text);
  } else {
    m.type = ServerMessage::Type::kOther;
  }
  return m;
}

}  // namespace morvik::realtime_sdk
