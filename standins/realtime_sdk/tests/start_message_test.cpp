/*
 * Tests how a stream's signed start message is built: HMAC-SHA256 in Base64, the newline-joined
 * text that gets signed, the JSON start message, the parameter check that decides whether a stream
 * may start, and the UTC timestamp and random nonce helpers. Sample() gives one complete parameter
 * set. Each test copies it and changes a single field, so a failing case points at exactly that
 * field.
 */
#include "standins/realtime_sdk/start_message.h"

#include <gtest/gtest.h>

#include "standins/realtime_sdk/json_value.h"

namespace morvik::realtime_sdk {
namespace {

// The vocabulary id holds a double quote so that the JSON test shows it surviving escaping and
// parsing. sample_rate and response_mode keep their defaults, which the signed-text test expects
// to be 16000 and 0.
StartParameters Sample() {
  StartParameters p;
  p.app_key = "123456789-standin-app";
  p.vocabulary_id = "VOC\"1";
  p.user_id = "111";
  p.org_id = "123";
  p.access_key_id = "STANDINKEYID0001";
  p.access_key_secret = "standinsecret0123456789abcdefg";
  return p;
}

TEST(StartMessage, HmacMatchesPublishedVectors) {
  // RFC 4231 test cases 2 and 6.
  EXPECT_EQ(HmacSha256Base64("Jefe", "what do ya want for nothing?"),
            "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
  // The 131-byte key is longer than SHA-256's 64-byte block, so this case checks that an oversized
  // key is hashed down first rather than used as it is.
  EXPECT_EQ(HmacSha256Base64(std::string(131, '\xaa'),
                             "Test Using Larger Than Block-Size Key - Hash Key First"),
            "YOQxWR7gtn8Niiaqy/W3f44LxiE3KMUUBUYEDw7jf1Q=");
}

TEST(StartMessage, SignedTextHasOneFieldPerLineInTheDocumentedOrder) {
  // Expected order: method tag, timestamp, nonce, key id, app key, vocabulary id, user id, org id,
  // sample rate, response mode and path. They are joined by single line feeds with none at the
  // end, and the quote in the vocabulary id stays unescaped here, unlike in the JSON.
  EXPECT_EQ(StringToSign(Sample(), "2026-01-02T03:04:05Z", "00ff", "/realtime"),
            "RTS1-HMAC-SHA256\n2026-01-02T03:04:05Z\n00ff\nSTANDINKEYID0001\n"
            "123456789-standin-app\nVOC\"1\n111\n123\n16000\n0\n/realtime");
}

TEST(StartMessage, CarriesEveryParameterButNeverTheSecret) {
  StartParameters p = Sample();
  std::string text = StartMessage(p, "/realtime", "2026-01-02T03:04:05Z", "00ff");
  // Searched in the raw text before parsing, so the secret may not appear anywhere in the message,
  // not merely in some field.
  EXPECT_EQ(text.find(p.access_key_secret), std::string::npos);
  auto v = JsonValue::Parse(text);
  ASSERT_TRUE(v) << text;
  EXPECT_EQ(*v->FindString("type"), "start");
  EXPECT_EQ(*v->FindString("app_key"), p.app_key);
  EXPECT_EQ(*v->FindString("vocabulary_id"), p.vocabulary_id);
  EXPECT_EQ(*v->FindString("user_id"), "111");
  EXPECT_EQ(*v->FindString("org_id"), "123");
  EXPECT_EQ(v->FindInteger("sample_rate"), 16000);
  EXPECT_EQ(v->FindInteger("response_mode"), 0);
  EXPECT_EQ(*v->FindString("access_key_id"), p.access_key_id);
  EXPECT_EQ(*v->FindString("timestamp"), "2026-01-02T03:04:05Z");
  EXPECT_EQ(*v->FindString("nonce"), "00ff");
  EXPECT_EQ(*v->FindString("signature_method"), "HMAC-SHA256");
  // A different secret, timestamp or nonce gives a different signature.
  std::string signature = *v->FindString("signature");
  // Only the HMAC key changes here; timestamp, nonce and path are the same as for the saved
  // signature.
  p.access_key_secret += "x";
  EXPECT_NE(*JsonValue::Parse(StartMessage(p, "/realtime", "2026-01-02T03:04:05Z", "00ff"))
                 ->FindString("signature"),
            signature);
  // A fresh Sample() is used because p now carries the altered secret; only the timestamp differs,
  // by one second.
  EXPECT_NE(*JsonValue::Parse(StartMessage(Sample(), "/realtime", "2026-01-02T03:04:06Z", "00ff"))
                 ->FindString("signature"),
            signature);
  EXPECT_NE(*JsonValue::Parse(StartMessage(Sample(), "/realtime", "2026-01-02T03:04:05Z", "00fe"))
                 ->FindString("signature"),
            signature);
}

// A case is usable when CheckStartParameters returns an empty string. An empty vocabulary id is
// accepted, while an empty app key, key id or secret, a control character in a field, or a zero
// sample rate is refused. A line feed in a field would split it over two lines of the signed text.
TEST(StartMessage, ParametersThatCannotStartAStream) {
  struct Case {
    const char *name;
    void (*change)(StartParameters &);
    bool usable;
  } cases[] = {
      {"complete", [](StartParameters &) {}, true},
      {"empty vocabulary id", [](StartParameters &p) { p.vocabulary_id.clear(); }, true},
      {"no app key", [](StartParameters &p) { p.app_key.clear(); }, false},
      {"no key id", [](StartParameters &p) { p.access_key_id.clear(); }, false},
      {"no secret", [](StartParameters &p) { p.access_key_secret.clear(); }, false},
      {"line feed", [](StartParameters &p) { p.org_id = "1\n2"; }, false},
      {"delete", [](StartParameters &p) { p.user_id = "1\x7f"; }, false},
      {"zero sample rate", [](StartParameters &p) { p.sample_rate = 0; }, false},
  };
  for (const Case &c : cases) {
    StartParameters p = Sample();
    c.change(p);
    // The case name is streamed into the failure message so the failing row can be identified.
    EXPECT_EQ(CheckStartParameters(p).empty(), c.usable) << c.name;
  }
}

TEST(StartMessage, TimestampIsUtc) {
  // 1767323045 seconds after the epoch must print in this exact form, with a trailing Z and no
  // fractional seconds, whatever the machine's time zone.
  EXPECT_EQ(UtcTimestamp(std::chrono::system_clock::from_time_t(1767323045)),
            "2026-01-02T03:04:05Z");
  std::string a = RandomNonce(), b = RandomNonce();
  // A nonce has a fixed length of 32 characters, and two calls in a row must not give the same
  // value.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace morvik::realtime_sdk
