/*
 * Tests JsonValue::Parse and AppendJsonString. They cover nested documents with every escape,
 * malformed text refused with an error, a nesting limit of 64, integers that fit in int64 apart
 * from larger numbers, and strings that read back as written.
 */
#include "standins/realtime_sdk/json_value.h"

#include <gtest/gtest.h>

namespace morvik::realtime_sdk {
namespace {

TEST(JsonValue, ReadsNestedDocuments) {
  auto v = JsonValue::Parse(
      R"( {"a":1,"b":[true,false,null,-2.5e1],"c":{"d":"x\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"},"a":2} )");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->FindInteger("a"), 1);  // the first of two members with one name
  const JsonValue *b = v->Find("b");
  ASSERT_TRUE(b);
  ASSERT_EQ(b->array().size(), 4u);
  EXPECT_TRUE(b->array()[0].boolean());
  EXPECT_EQ(b->array()[2].kind(), JsonValue::Kind::kNull);
  EXPECT_EQ(b->array()[3].number(), -25.0);
  EXPECT_FALSE(b->array()[3].integer());
  const JsonValue *c = v->Find("c");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c->FindString("d"), "x\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
}

// Besides syntax errors, these cover lone or mismatched surrogates, leading zeros, a bare minus or
// dot, and text after the value.
TEST(JsonValue, RefusesMalformedText) {
  const char *bad[] = {
      "",           "{",           "{\"a\"}",
      "{\"a\":1,}", "[1,]",        "[1 2]",
      "\"abc",      "\"a\x01\"",   "\"\\x\"",
      "\"\\u12\"",  "\"\\ud800\"", "\"\\udc00\"",
      "01",         "1.",          "-",
      "1e",         "tru",         "{} {}",
      "{\"a\":1}x", "nul",         "[\"\\ud800\\u0041\"]",
  };
  for (const char *text : bad) {
    std::string error;
    EXPECT_FALSE(JsonValue::Parse(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

// 64 levels are accepted and 65 refused, so 100000 unclosed brackets are refused as well.
TEST(JsonValue, LimitsNesting) {
  EXPECT_TRUE(JsonValue::Parse(std::string(64, '[') + std::string(64, ']')));
  EXPECT_FALSE(JsonValue::Parse(std::string(65, '[') + std::string(65, ']')));
  EXPECT_FALSE(JsonValue::Parse(std::string(100000, '[')));
}

// INT64_MAX reads as an integer; one more stays a number only, and -0 reads as the integer 0.
TEST(JsonValue, NumbersTooLargeForIntegersStayNumbers) {
  auto v = JsonValue::Parse("[9223372036854775807, 9223372036854775808, -0]");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->array()[0].integer(), INT64_MAX);
  EXPECT_FALSE(v->array()[1].integer());
  EXPECT_DOUBLE_EQ(v->array()[1].number(), 9223372036854775808.0);
  EXPECT_EQ(v->array()[2].integer(), 0);
}

// Quotes, backslashes, control characters and UTF-8 must each survive writing and parsing byte for
// byte.
TEST(JsonValue, WrittenStringsReadBackUnchanged) {
  const std::string texts[] = {"", "plain", "quote \" and \\ backslash", "\n\r\t\b\f\x01\x1f",
                               "\xE4\xBB\x8A\xE5\xA4\xA9 /"};
  for (const std::string &t : texts) {
    std::string json;
    AppendJsonString(json, t);
    auto v = JsonValue::Parse(json);
    ASSERT_TRUE(v) << json;
    EXPECT_EQ(v->string(), t);
  }
}

}  // namespace
}  // namespace morvik::realtime_sdk
