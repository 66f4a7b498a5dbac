// The envelope helpers: building and reading both directions of the recognition exchange,
// and refusing what is incomplete or inconsistent.
#include "protocol/envelope.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/tests/test_bytes.h"

namespace nimbrel::protocol {
namespace {

using envelope::Error;
using google::protobuf::util::MessageDifferencer;
using protocol_test::Unhex;

// Every field the request builder requires is set, plus optional ones, so tests can clear one at a
// time. data_len 4 matches the four data bytes, and the negative chunk_no lets the round trip
// check that a negative value is copied into the wrapper.
QalvoRequestMessage FullRequest() {
  QalvoRequestMessage inner;
  inner.set_identify("4242_77_20261214150000_9,task=recognise");
  inner.set_cap_name("asr.cloud.freetalk");
  inner.set_data(std::string("\x01\x00\x02\x00", 4));
  inner.set_data_len(4);
  inner.set_task_config("capkey=asr.cloud.freetalk");
  inner.set_chunk_no(-3);
  inner.set_result_token("tok");
  return inner;
}

// A complete keyword-spot reply. Its nested keyword node carries nScore, which a later test clears
// to reach a missing field two levels down. The negative end time checks that signed values
// survive.
QalvoResponseMessage FullResponse(const std::string &identify) {
  QalvoResponseMessage response;
  response.set_identify(identify);
  response.set_error_no(0);
  response.set_error_desc("ok");
  response.set_process_time(12);
  response.set_result_token("tok");
  response.set_recog_status(2);
  response.set_nenginetype(QalvoResponseMessage::QALVO_ENGINE_KEYWORDSPOT);
  auto *tree = response.mutable_skeywordspotresult();
  tree->set_nkeywordcount(1);
  auto *keyword = tree->add_pkeywordresults();
  keyword->set_nkeywordindex(0);
  keyword->set_sztext("\xc4\xe3\xba\xc3");  // code page 936 bytes pass unchanged
  keyword->set_nstarttime(10);
  keyword->set_nendtime(-20);
  keyword->set_nscore(90);
  return response;
}

// Serialises and parses again, as the two ends of a connection would.
MessageHeader OverTheWire(const MessageHeader &sent) {
  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in a function that
  // returns a value. After a failure the test goes on with whatever was parsed, and the reader's
  // own error then shows up as well.
  std::string bytes;
  EXPECT_TRUE(envelope::Serialize(sent, &bytes).ok());
  MessageHeader received;
  envelope::Status s = envelope::Parse(bytes.data(), bytes.size(), &received);
  EXPECT_TRUE(s.ok()) << s.detail;
  return received;
}

// The builder fills the 1053 wrapper from the inner request and from AccessFields. capkey comes
// from cap_name, and identify and chunk_no are copied. sdk_version and udid_type are supplied by
// the builder itself, since this test never sets them.
TEST(EnvelopeTest, RequestRoundTrip) {
  const QalvoRequestMessage inner = FullRequest();
  envelope::AccessFields access;
  access.property = "chinese_8k_common,need_nlu=no";
  access.udid = "0:0a1b2c3d4e5f";
  MessageHeader header;
  // ASSERT here because nothing after it means anything without a built header.
  ASSERT_TRUE(envelope::BuildRecogRequest(inner, access, &header).ok());
  const MessageHeader received = OverTheWire(header);

  EXPECT_EQ(received.message_type(), MessageHeader::QalvoRecogRequest);
  EXPECT_EQ(received.name(), "CapbilityAccessMessage");
  capbility::CapbilityAccessMessage wrapper;
  QalvoRequestMessage parsed;
  envelope::Status s = envelope::ReadRecogRequest(received, &wrapper, &parsed);
  ASSERT_TRUE(s.ok()) << s.detail;
  EXPECT_TRUE(MessageDifferencer::Equals(parsed, inner));
  EXPECT_EQ(wrapper.capkey(), "asr.cloud.freetalk");
  EXPECT_EQ(wrapper.identify(), inner.identify());
  EXPECT_EQ(wrapper.chunk_no(), -3);
  EXPECT_EQ(wrapper.property(), access.property);
  EXPECT_EQ(wrapper.sdk_version(), "3.5");
  // has_udid_type separates an explicit 0 from an unset field whose default would also read 0.
  EXPECT_TRUE(wrapper.has_udid_type());
  EXPECT_EQ(wrapper.udid_type(), 0);
  EXPECT_EQ(wrapper.udid(), access.udid);
  // The wrapper's data_len equals the size of the data the builder stored, so the reader's range
  // check passes for everything the builder makes.
  EXPECT_EQ(wrapper.data_len(), static_cast<int32_t>(wrapper.data().size()));
}

// The builder copies the presence of chunk_no, not a default value. An inner request without it
// gives a wrapper without it.
TEST(EnvelopeTest, RequestWithoutChunkNumberLeavesTheWrapperWithout) {
  QalvoRequestMessage inner = FullRequest();
  inner.clear_chunk_no();
  MessageHeader header;
  // An empty AccessFields is enough to build.
  ASSERT_TRUE(envelope::BuildRecogRequest(inner, {}, &header).ok());
  EXPECT_FALSE(header.GetExtension(capbility::capbility_access_message).has_chunk_no());
}

TEST(EnvelopeTest, IncompleteInnerRequestIsRefusedAndHeaderKept) {
  // Each case names a required inner field and clears it. The name is also looked for in the error
  // detail.
  const std::vector<std::pair<const char *, std::function<void(QalvoRequestMessage *)>>> cases = {
      {"identify", [](QalvoRequestMessage *m) { m->clear_identify(); }},
      {"cap_name", [](QalvoRequestMessage *m) { m->clear_cap_name(); }},
      {"data", [](QalvoRequestMessage *m) { m->clear_data(); }},
      {"data_len", [](QalvoRequestMessage *m) { m->clear_data_len(); }},
  };
  for (const auto &[field, clear] : cases) {
    SCOPED_TRACE(field);
    QalvoRequestMessage inner = FullRequest();
    clear(&inner);
    MessageHeader header;
    header.set_name("kept");
    // The header was given a name beforehand, so the test can see that a refused build does not
    // touch it. Neither the name nor the extension may change.
    envelope::Status s = envelope::BuildRecogRequest(inner, {}, &header);
    EXPECT_EQ(s.error, Error::kMissingRequired);
    EXPECT_NE(s.detail.find(field), std::string::npos) << s.detail;
    EXPECT_EQ(header.name(), "kept");
    EXPECT_FALSE(header.HasExtension(capbility::capbility_access_message));
  }
}

// Serialize checks completeness before it writes. On refusal the output string keeps its old
// content, and the detail names the missing field.
TEST(EnvelopeTest, IncompleteMessagesAreRefusedBySerialize) {
  MessageHeader header;  // no name
  header.set_message_type(MessageHeader::QalvoRecogRequest);
  std::string out = "untouched";
  envelope::Status s = envelope::Serialize(header, &out);
  EXPECT_EQ(s.error, Error::kMissingRequired);
  EXPECT_NE(s.detail.find("name"), std::string::npos) << s.detail;
  EXPECT_EQ(out, "untouched");

  // A missing field deep inside an extension is found as well.
  header.set_name("n");
  // A wrapper holding only capkey makes the header incomplete through its extension. The check
  // reaches into 1053 and reports identify.
  header.MutableExtension(capbility::capbility_access_message)->set_capkey("c");
  s = envelope::Serialize(header, &out);
  EXPECT_EQ(s.error, Error::kMissingRequired);
  EXPECT_NE(s.detail.find("identify"), std::string::npos) << s.detail;
}

// The encoded header is 5 bytes. With capacity 4 the call fails, resets written from 99 to 0 and
// leaves the buffer unwritten. Capacity exactly 5 succeeds, so the check accepts a buffer equal to
// the size.
TEST(EnvelopeTest, SerializeToArrayChecksTheBuffer) {
  MessageHeader header;
  header.set_name("abc");  // 5 bytes
  char buffer[8];
  // The 0xaa fill would show a partial write.
  std::fill(std::begin(buffer), std::end(buffer), '\xaa');
  size_t written = 99;
  envelope::Status s = envelope::SerializeToArray(header, buffer, 4, &written);
  EXPECT_EQ(s.error, Error::kBufferTooSmall);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(buffer[0], '\xaa');

  ASSERT_TRUE(envelope::SerializeToArray(header, buffer, 5, &written).ok());
  EXPECT_EQ(std::string(buffer, written), Unhex("12 03 61 62 63"));

  // A large enough buffer does not excuse a missing name. Completeness is checked as well as size.
  MessageHeader nameless;
  s = envelope::SerializeToArray(nameless, buffer, sizeof buffer, &written);
  EXPECT_EQ(s.error, Error::kMissingRequired);
}

// A request envelope whose wrapper is given by hand, to reach what our builder never writes.
MessageHeader RequestWith(const std::string &data, int32_t data_len) {
  // Built by hand so that data and data_len can disagree, which the builder never produces. Only
  // capkey and identify are set besides them.
  MessageHeader header;
  header.set_message_type(MessageHeader::QalvoRecogRequest);
  header.set_name(envelope::kRequestName);
  auto *wrapper = header.MutableExtension(capbility::capbility_access_message);
  wrapper->set_capkey("c");
  wrapper->set_identify("i");
  wrapper->set_data(data);
  wrapper->set_data_len(data_len);
  return header;
}

TEST(EnvelopeTest, ServerSideRequestErrors) {
  std::string inner_bytes;
  ASSERT_TRUE(envelope::Serialize(FullRequest(), &inner_bytes).ok());
  const auto n = static_cast<int32_t>(inner_bytes.size());
  // SerializePartialAsString skips the required-field check. That is the only way to get bytes of
  // an inner request that lacks data_len.
  QalvoRequestMessage missing_len = FullRequest();
  missing_len.clear_data_len();
  const std::string partial = missing_len.SerializePartialAsString();

  // Has a name but neither message_type nor extension 1053, so the reader fails on the missing
  // payload.
  MessageHeader no_payload;
  no_payload.set_name(envelope::kRequestName);
  struct Case {
    const char *what;
    MessageHeader header;
    Error error;
  };
  // The cases follow the reader's order of checks: payload present, data_len within 0..data size,
  // the first data_len bytes parsed, then completeness. When data_len is shorter than data, the
  // extra 0xff byte is never parsed. In the cut-short case data_len agrees with the data, but the
  // inner bytes end before the message does.
  const std::vector<Case> cases = {
      {"complete", RequestWith(inner_bytes, n), Error::kNone},
      {"data_len shorter: the bytes after it are ignored", RequestWith(inner_bytes + "\xff", n),
       Error::kNone},
      {"no extension 1053", no_payload, Error::kNoPayload},
      {"data_len beyond data", RequestWith(inner_bytes, n + 1), Error::kBadDataLen},
      {"negative data_len", RequestWith(inner_bytes, -1), Error::kBadDataLen},
      {"inner bytes cut short", RequestWith(inner_bytes.substr(0, n - 2), n - 2),
       Error::kMalformed},
      {"inner request lacks data_len", RequestWith(partial, static_cast<int32_t>(partial.size())),
       Error::kMissingRequired},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QalvoRequestMessage inner;
    // The wrapper output is nullptr, so the request reader accepts a caller that only wants the
    // inner request. Each header crosses the wire first, so the reader sees parsed bytes and not
    // the hand-built object.
    envelope::Status s = envelope::ReadRecogRequest(OverTheWire(c.header), nullptr, &inner);
    EXPECT_EQ(s.error, c.error) << s.detail;
    // On success the result must equal the original, which shows the ignored trailing byte changed
    // nothing.
    if (s.ok()) {
      EXPECT_TRUE(MessageDifferencer::Equals(inner, FullRequest()));
    }
  }
}

// token and process_time from ReplyFields go into the 1054 wrapper. The response itself travels
// serialised as its data.
TEST(EnvelopeTest, ReplyRoundTrip) {
  const QalvoResponseMessage response = FullResponse("id-1");
  envelope::ReplyFields fields;
  fields.token = "server-token";
  fields.process_time = 77;
  MessageHeader header;
  ASSERT_TRUE(envelope::BuildRecogReply(fields, response, &header).ok());
  const MessageHeader received = OverTheWire(header);
  EXPECT_EQ(received.message_type(), MessageHeader::QalvoRecogResponse);

  capbility::CapbilityAccessResponseMessage access;
  QalvoResponseMessage parsed;
  envelope::Status s = envelope::ReadRecogReply(received, &access, &parsed);
  ASSERT_TRUE(s.ok()) << s.detail;
  EXPECT_TRUE(MessageDifferencer::Equals(parsed, response));
  EXPECT_EQ(access.token(), "server-token");
  EXPECT_EQ(access.process_time(), 77);
  EXPECT_EQ(access.data_len(), static_cast<int32_t>(access.data().size()));
}

// The reply builder checks the whole inner response. Clearing nScore on the first keyword node is
// refused and leaves the header as it was.
TEST(EnvelopeTest, IncompleteInnerResponseIsRefusedByTheServerBuilder) {
  QalvoResponseMessage response = FullResponse("id");
  response.mutable_skeywordspotresult()->mutable_pkeywordresults(0)->clear_nscore();
  MessageHeader header;
  header.set_name("kept");
  envelope::Status s = envelope::BuildRecogReply({}, response, &header);
  EXPECT_EQ(s.error, Error::kMissingRequired);
  // The detail uses the schema's field name nScore, not the lowercase C++ accessor.
  EXPECT_NE(s.detail.find("nScore"), std::string::npos) << s.detail;
  EXPECT_EQ(header.name(), "kept");
}

// A reply with the given access fields and data; data_len as given.
MessageHeader ReplyWith(int32_t error_no, const std::string &data, int32_t data_len) {
  envelope::ReplyFields fields;
  fields.token = "t";
  fields.error_no = error_no;
  fields.error_desc = error_no != 0 ? "engine busy" : "";
  MessageHeader header;
  EXPECT_TRUE(envelope::BuildRecogReplyRaw(fields, data, &header).ok());
  // Overwritten after building, whatever the builder stored, so data_len can contradict the data.
  header.MutableExtension(capbility::capbility_access_response_message)->set_data_len(data_len);
  return header;
}

// The reply reader fails with kMissingRequired, not kNoPayload as on the request side, when 1054
// is missing. A non-zero access error_no stops it before the data is parsed. Empty data with
// data_len 0 fails as an incomplete response.
TEST(EnvelopeTest, ClientSideReplyOutcomes) {
  std::string good;
  ASSERT_TRUE(envelope::Serialize(FullResponse("id"), &good).ok());
  const auto n = static_cast<int32_t>(good.size());
  QalvoResponseMessage tokenless = FullResponse("id");
  tokenless.clear_result_token();
  // Without this line the test could not show that the missing token is refused even when error_no
  // is set.
  tokenless.set_error_no(7);  // a server error does not excuse the missing token
  const std::string partial = tokenless.SerializePartialAsString();

  MessageHeader without_1054;
  without_1054.set_name("whatever");
  struct Case {
    const char *what;
    MessageHeader header;
    Error error;
  };
  const std::vector<Case> cases = {
      {"complete", ReplyWith(0, good, n), Error::kNone},
      {"trailing bytes beyond data_len", ReplyWith(0, good + "\x08", n), Error::kNone},
      {"no extension 1054", without_1054, Error::kMissingRequired},
      {"access error", ReplyWith(33, good, n), Error::kAccessError},
      {"data_len beyond data", ReplyWith(0, good, n + 1), Error::kBadDataLen},
      {"negative data_len", ReplyWith(0, good, -5), Error::kBadDataLen},
      {"empty data", ReplyWith(0, "", 0), Error::kMissingRequired},
      {"response without result_token", ReplyWith(0, partial, static_cast<int32_t>(partial.size())),
       Error::kMissingRequired},
      {"garbage", ReplyWith(0, "\xff\xff\xff", 3), Error::kMalformed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QalvoResponseMessage inner;
    // Preset so the access-error case can show the reader left the inner response unwritten.
    inner.set_identify("untouched");
    capbility::CapbilityAccessResponseMessage access;
    envelope::Status s = envelope::ReadRecogReply(OverTheWire(c.header), &access, &inner);
    EXPECT_EQ(s.error, c.error) << s.detail;
    if (s.ok()) {
      EXPECT_TRUE(MessageDifferencer::Equals(inner, FullResponse("id")));
    }
    // After an access error the wrapper is still filled in, and the detail carries the server's
    // error_desc.
    if (c.error == Error::kAccessError) {
      EXPECT_EQ(access.error_no(), 33);
      EXPECT_NE(s.detail.find("engine busy"), std::string::npos) << s.detail;
      EXPECT_EQ(inner.identify(), "untouched");
    }
  }
}

}  // namespace
}  // namespace nimbrel::protocol
