// Wire bytes of the recognition exchange as our builders write them, and how envelopes
// with unusual content parse and serialise again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/envelope.h"
#include "protocol/tests/test_bytes.h"

namespace nimbrel::protocol {
namespace {

using protocol_test::Hex;
using protocol_test::HexOf;
using protocol_test::Unhex;

std::string Bytes(const google::protobuf::Message &m) {
  std::string out;
  envelope::Status s = envelope::Serialize(m, &out);
  EXPECT_TRUE(s.ok()) << s.detail;
  return out;
}

const std::string kMinusOne = "ff ff ff ff ff ff ff ff ff 01";  // -1 as a sign-extended varint

QalvoRequestMessage SmallestRequest() {
  QalvoRequestMessage inner;
  inner.set_identify("a");
  inner.set_cap_name("b");
  inner.set_data("");
  inner.set_data_len(0);
  return inner;
}

TEST(WireTest, InnerRequestWithEmptyDataIsTenBytes) {
  EXPECT_EQ(Hex(Bytes(SmallestRequest())), "0a 01 61 12 01 62 1a 00 20 00");
}

TEST(WireTest, RequestEnvelopeBytes) {
  QalvoRequestMessage inner = SmallestRequest();
  inner.set_chunk_no(-1);
  const std::string inner_hex = "0a 01 61 12 01 62 1a 00 20 00 38 " + kMinusOne;  // 21 bytes

  envelope::AccessFields access;
  access.property = "p";
  access.udid = "0:m";
  MessageHeader header;
  ASSERT_TRUE(envelope::BuildRecogRequest(inner, access, &header).ok());

  const std::string wrapper_hex =
      "0a 01 62 "        // capkey "b"
      "12 01 70 "        // property "p"
      "1a 03 33 2e 35 "  // sdk_version "3.5"
      "22 01 61 "        // identify "a"
      "28 " +
      kMinusOne +        // chunk_no -1
      " 30 00 "          // udid_type 0
      "3a 03 30 3a 6d "  // udid "0:m"
      "40 15 "           // data_len 21
      "4a 15 " +
      inner_hex;  // data
  ASSERT_EQ(Unhex(wrapper_hex).size(), 0x39u);
  const std::string expected =
      "08 1f 12 16 " + HexOf(envelope::kRequestName) + " ea 41 39 " + wrapper_hex;
  EXPECT_EQ(Hex(Bytes(header)), Hex(Unhex(expected)));
}

// Every field of the request the proxy fills, one byte each where possible, so that a field
// number or type that drifts from the server's shows as a changed key byte.
TEST(WireTest, EveryRequestFieldHasItsKey) {
  QalvoRequestMessage inner = SmallestRequest();
  inner.set_task_config("c");
  inner.set_result_token("t");
  inner.set_chunk_no(2);
  inner.set_resource_buildin(0);
  inner.set_proload_resource("p");
  inner.set_resource_data("r");
  inner.set_resource_data_len(1);
  inner.set_resource_type(QalvoRequestMessage::QALVO_RESOURCE_GRAMMAR_WFST);
  EXPECT_EQ(Hex(Bytes(inner)),
            "0a 01 61 12 01 62 1a 00 20 00 "  // identify, cap_name, data, data_len
            "2a 01 63 32 01 74 38 02 "        // task_config, result_token, chunk_no
            "40 00 4a 01 70 52 01 72 "        // resource_buildin, proload_resource, resource_data
            "58 01 60 05");                   // resource_data_len, resource_type
}

// A response as a server writes it by hand: each optional field lands where its number says.
TEST(WireTest, EveryResponseFieldIsReadFromItsKey) {
  const std::string required = "0a 01 61 10 0c 1a 01 65 20 07 2a 01 74";
  const std::string optional =
      "30 02 38 02 "        // recog_status 2, nEngineType keywordspot
      "42 02 08 00 "        // sFreetalkResult: nSegmentCount 0
      "4a 02 08 00 "        // sGrammarResult: nResultCount 0
      "52 02 08 00 "        // sKeywordspotResult: nKeywordCount 0
      "5a 04 08 00 18 00 "  // sAnalysisResult: nSilenceCount 0, nSegmentCount 0
      "60 09 6a 01 6a";     // json_result 9, result "j"
  const std::string bytes = Unhex(required + " " + optional);
  QalvoResponseMessage response;
  envelope::Status s = envelope::Parse(bytes.data(), bytes.size(), &response);
  ASSERT_TRUE(s.ok()) << s.detail;
  EXPECT_EQ(response.identify(), "a");
  EXPECT_EQ(response.error_no(), 12);
  EXPECT_EQ(response.error_desc(), "e");
  EXPECT_EQ(response.process_time(), 7);
  EXPECT_EQ(response.result_token(), "t");
  EXPECT_EQ(response.recog_status(), 2);
  EXPECT_EQ(response.nenginetype(), QalvoResponseMessage::QALVO_ENGINE_KEYWORDSPOT);
  EXPECT_TRUE(response.has_sfreetalkresult());
  EXPECT_TRUE(response.has_sgrammarresult());
  EXPECT_TRUE(response.has_skeywordspotresult());
  EXPECT_TRUE(response.has_sanalysisresult());
  EXPECT_EQ(response.json_result(), 9);
  EXPECT_EQ(response.result(), "j");
  EXPECT_EQ(response.unknown_fields().field_count(), 0);
}

TEST(WireTest, ReplyEnvelopeBytesCarryFloatSpeed) {
  QalvoResponseMessage inner;
  inner.set_identify("a");
  inner.set_error_no(0);
  inner.set_error_desc("");
  inner.set_process_time(0);
  inner.set_result_token("");
  inner.set_nenginetype(QalvoResponseMessage::QALVO_ENGINE_ANALYSIS);
  auto *tree = inner.mutable_sanalysisresult();
  tree->set_nsilencecount(0);
  tree->set_nsegmentcount(1);
  auto *segment = tree->add_psegmentresults();
  segment->set_nstarttime(0);
  segment->set_nendtime(0);
  segment->set_nrole(QalvoResponseMessage::QALVO_ROLE_USER);
  segment->set_nresultcount(1);
  segment->set_nemotioncount(0);
  segment->set_nkeywordcount(0);
  auto *sentence = segment->add_psentenceresults();
  sentence->set_psztext("x");
  sentence->set_nscore(2);
  sentence->set_fspeed(1.5f);

  EXPECT_EQ(Hex(Bytes(*sentence)), "0a 01 78 10 02 1d 00 00 c0 3f");
  // Segment: times, role 2, count 1, the sentence (10 bytes), emotion and keyword counts.
  const std::string segment_hex =
      "08 00 10 00 18 02 20 01 2a 0a 0a 01 78 10 02 1d 00 00 c0 3f "
      "38 00 48 00";
  const std::string inner_hex =
      "0a 01 61 10 00 1a 00 20 00 2a 00 38 03 "
      "5a 1e 08 00 18 01 22 18 " +
      segment_hex;
  ASSERT_EQ(Hex(Bytes(inner)), Hex(Unhex(inner_hex)));

  envelope::ReplyFields fields;
  fields.token = "t";
  fields.process_time = 5;
  MessageHeader header;
  ASSERT_TRUE(envelope::BuildRecogReply(fields, inner, &header).ok());
  const size_t n = Unhex(inner_hex).size();  // 45 bytes
  ASSERT_EQ(n, 0x2du);
  const std::string wrapper_hex = "0a 01 74 10 00 1a 00 20 05 28 2d 32 2d " + inner_hex;
  const std::string expected =
      "08 20 12 1e " + HexOf(envelope::kReplyName) + " f2 41 3a " + wrapper_hex;
  ASSERT_EQ(Unhex(wrapper_hex).size(), 0x3au);
  EXPECT_EQ(Hex(Bytes(header)), Hex(Unhex(expected)));
}

// How an envelope parses, and what it serialises to afterwards.
struct EnvelopeCase {
  const char *what;
  std::string input;      // hex
  envelope::Error error;  // outcome of Parse
  std::string reencoded;  // hex of the serialisation after a successful parse
};

const std::string kName = "12 01 6e";  // name "n"

// Field 2 of a CapbilityAccessMessage / -ResponseMessage, wrapped as extension 1053 / 1054.
const std::string kAccess = "ea 41 08 0a 01 63 22 01 69 40 00";  // capkey, identify, data_len 0
const std::string kAccessReply = "f2 41 0b 0a 01 74 10 00 1a 00 20 00 28 00";

std::vector<EnvelopeCase> EnvelopeCases() {
  return {
      {"name only", kName, envelope::Error::kNone, kName},
      {"empty input", "", envelope::Error::kMissingRequired, ""},
      {"type without name", "08 1f", envelope::Error::kMissingRequired, ""},
      {"access message without name", kAccess, envelope::Error::kMissingRequired, ""},
      {"truncated name", "12 05 6e", envelope::Error::kMalformed, ""},
      // Type numbers outside the enumeration are kept as unknown field 1 and written back
      // after the known fields.
      {"type 0", "08 00 " + kName, envelope::Error::kNone, kName + " 08 00"},
      {"type 53", "08 35 " + kName, envelope::Error::kNone, kName + " 08 35"},
      {"type 122", "08 7a " + kName, envelope::Error::kNone, kName + " 08 7a"},
      {"type 121", "08 79 " + kName, envelope::Error::kNone, "08 79 " + kName},
      // Unregistered numbers, inside the extension range or not, survive a round trip.
      {"field 1500", kName + " e2 5d 01 7a", envelope::Error::kNone, kName + " e2 5d 01 7a"},
      {"field 3", kName + " 18 07", envelope::Error::kNone, kName + " 18 07"},
      // Extensions are written in ascending number order after field 2.
      {"1054 before 1053", kAccessReply + " " + kName + " " + kAccess, envelope::Error::kNone,
       kName + " " + kAccess + " " + kAccessReply},
      {"1053 without identify", kName + " ea 41 05 0a 01 63 40 00",
       envelope::Error::kMissingRequired, ""},
      {"1054 without token", kName + " f2 41 08 10 00 1a 00 20 00 28 00",
       envelope::Error::kMissingRequired, ""},
  };
}

TEST(WireTest, EnvelopeParseAndReencode) {
  for (const EnvelopeCase &c : EnvelopeCases()) {
    SCOPED_TRACE(c.what);
    const std::string input = Unhex(c.input);
    MessageHeader header;
    envelope::Status s = envelope::Parse(input.data(), input.size(), &header);
    ASSERT_EQ(s.error, c.error) << envelope::ErrorName(s.error) << ": " << s.detail;
    if (s.ok()) {
      EXPECT_EQ(Hex(Bytes(header)), Hex(Unhex(c.reencoded)));
    }
  }
}

TEST(WireTest, AbsentTypeAndExtensionsReadAsDefaults) {
  const std::string input = Unhex("08 35 " + kName);
  MessageHeader header;
  ASSERT_TRUE(envelope::Parse(input.data(), input.size(), &header).ok());
  EXPECT_FALSE(header.has_message_type());
  EXPECT_EQ(header.message_type(), MessageHeader::NbrTask);

  const auto &access = header.GetExtension(capbility::capbility_access_message);
  EXPECT_EQ(access.ByteSizeLong(), 0u);
  EXPECT_FALSE(header.HasExtension(capbility::capbility_access_message));
}

TEST(WireTest, BothAccessExtensionsReadIndependently) {
  const std::string input = Unhex(kName + " " + kAccess + " " + kAccessReply);
  MessageHeader header;
  ASSERT_TRUE(envelope::Parse(input.data(), input.size(), &header).ok());
  EXPECT_EQ(header.GetExtension(capbility::capbility_access_message).identify(), "i");
  EXPECT_EQ(header.GetExtension(capbility::capbility_access_response_message).token(), "t");
}

TEST(WireTest, UnknownValuesInTheInnerResponseSurvive) {
  // identify, error_no, error_desc, process_time, result_token; then engine type 7 and an
  // unknown field 14.
  const std::string base = "0a 01 61 10 00 1a 00 20 00 2a 00";
  const std::string input = Unhex(base + " 38 07 70 09");
  QalvoResponseMessage response;
  envelope::Status s = envelope::Parse(input.data(), input.size(), &response);
  ASSERT_TRUE(s.ok()) << s.detail;
  EXPECT_FALSE(response.has_nenginetype());
  EXPECT_EQ(response.nenginetype(), QalvoResponseMessage::QALVO_ENGINE_FREETALK);
  EXPECT_EQ(response.recog_status(), 0);
  EXPECT_EQ(response.sfreetalkresult().nsegmentcount(), 0);
  EXPECT_EQ(Hex(Bytes(response)), Hex(input));
}

TEST(WireTest, ResourceFieldsAndBinaryDataPassUnchanged) {
  QalvoRequestMessage inner = SmallestRequest();
  const std::string audio("\0\xff\x80\0text\xd6\xd0", 10);
  inner.set_data(audio);
  inner.set_data_len(static_cast<int32_t>(audio.size()));
  inner.set_resource_buildin(0);
  inner.set_resource_data(std::string("\0\1", 2));
  inner.set_resource_data_len(2);
  inner.set_resource_type(QalvoRequestMessage::QALVO_RESOURCE_GRAMMAR_WFST);
  // Field 8: 40 00; field 10: 52 02 00 01; field 11: 58 02; field 12: 60 05.
  EXPECT_EQ(Hex(Bytes(inner)),
            "0a 01 61 12 01 62 1a 0a " + Hex(audio) + " 20 0a 40 00 52 02 00 01 58 02 60 05");
}

}  // namespace
}  // namespace nimbrel::protocol
