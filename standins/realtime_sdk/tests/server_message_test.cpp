/*
 * Tests ReadServerMessage. A result message becomes a line with its members in the fixed order
 * begin_time, end_time, sentence_id, status_code, text, and control, unknown and malformed
 * messages are sorted with their status and reason.
 */
#include "standins/realtime_sdk/server_message.h"

#include <gtest/gtest.h>

namespace morvik::realtime_sdk {
namespace {

using Type = ServerMessage::Type;

// The text keeps its escaped form in the line, and UTF-8 passes through as it came.
TEST(ServerMessage, ResultsBecomeLinesOfTheClientLibraryShape) {
  struct Case {
    const char *message;
    const char *line;
  } cases[] = {
      {R"({"type":"result","sentence_id":3,"status_code":1,"begin_time":1200,"end_time":-1,"text":"今天"})",
       R"({"begin_time":1200,"end_time":-1,"sentence_id":3,"status_code":1,"text":"今天"})"},
      // Member order does not matter, unknown members are ignored, missing times are -1.
      {R"({"text":"a\"b\\c\n","extra":[1,{"x":2}],"status_code":0,"sentence_id":0,"type":"result"})",
       R"({"begin_time":-1,"end_time":-1,"sentence_id":0,"status_code":0,"text":"a\"b\\c\n"})"},
  };
  for (const Case &c : cases) {
    ServerMessage m = ReadServerMessage(c.message);
    ASSERT_EQ(m.type, Type::kResult) << c.message;
    EXPECT_EQ(m.line, c.line);
  }
}

// An error without a reason gets "no reason given", and an unknown type becomes kOther with no
// status. A string sentence_id or a missing text makes a result malformed, as does an array or an
// object without a type.
TEST(ServerMessage, ControlMessagesAndMalformedOnes) {
  struct Case {
    const char *message;
    Type type;
    int64_t status;
    const char *reason;
  } cases[] = {
      {R"({"type":"started","task_id":"1"})", Type::kStarted, 0, ""},
      {R"({"type":"completed"})", Type::kCompleted, 0, ""},
      {R"({"type":"refused","status":403,"reason":"signature mismatch"})", Type::kRefused, 403,
       "signature mismatch"},
      {R"({"type":"error","status":500})", Type::kError, 500, "no reason given"},
      {R"({"type":"progress","at":5})", Type::kOther, 0, ""},
      {R"({"type":"result","sentence_id":"1","status_code":1,"text":"x"})", Type::kMalformed, 0,
       "a result without sentence_id, status_code or text"},
      {R"({"type":"result","sentence_id":1,"status_code":1})", Type::kMalformed, 0,
       "a result without sentence_id, status_code or text"},
      {R"({"sentence_id":1})", Type::kMalformed, 0, "a message without a type"},
      {R"(["type","result"])", Type::kMalformed, 0, "a message without a type"},
  };
  for (const Case &c : cases) {
    ServerMessage m = ReadServerMessage(c.message);
    EXPECT_EQ(m.type, c.type) << c.message;
    EXPECT_EQ(m.status, c.status) << c.message;
    EXPECT_EQ(m.reason, c.reason) << c.message;
  }
  // Truncated text comes back as malformed rather than ending the read some other way.
  EXPECT_EQ(ReadServerMessage("{\"type\":").type, Type::kMalformed);
}

}  // namespace
}  // namespace morvik::realtime_sdk
