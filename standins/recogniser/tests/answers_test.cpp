// The stand-in's default answers, its request checks and its record, driven over a real socket.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "raw_client.h"
#include "recogniser_server.h"

namespace morvik::standin {
namespace {

using namespace std::chrono_literals;
using test::ParsedReply;
using test::RawClient;
using test::RequestSpec;
using Response = nimbrel::protocol::QalvoResponseMessage;

// Each test gets a fresh server on a port the server picks itself, plus one client connected to it
// over loopback.
class RecogniserAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server's error() text is streamed into the failure, so a failed start shows its reason.
    ASSERT_TRUE(server_.Start()) << server_.error();
    ASSERT_NE(server_.port(), 0);
    ASSERT_TRUE(client_.Connect(server_.port()));
  }

  // server_ is declared before client_, so the client is destroyed first and closes its socket
  // while the server still exists.
  RecogniserServer server_;
  RawClient client_;
};

TEST_F(RecogniserAnswersTest, SingleFreetalkRequestIsRecordedAndAnsweredFromItsAudio) {
  RequestSpec spec;
  // At 8 kHz 16-bit the stream runs at 16000 bytes per second, so 8000 bytes is 500 ms. That gives
  // the segment end time of 500 and the "0.50" in the text.
  spec.audio = std::string(8000, '\x01');  // 0.5 s of 8 kHz 16-bit audio
  spec.task_config = "vad_head=10000,vad_tail=500,max_seconds=30,audio_format=pcm8k16bit";
  // Exchange sends one framed request and parses the next reply frame. Its flags report which
  // layers parsed.
  ParsedReply reply = client_.Exchange(spec);

  ASSERT_TRUE(reply.envelope_ok);
  ASSERT_TRUE(reply.has_access);
  EXPECT_EQ(reply.access.error_no(), 0);
  EXPECT_EQ(reply.access.data_len(), static_cast<int>(reply.access.data().size()));
  ASSERT_TRUE(reply.inner_ok);
  const Response &r = reply.inner;
  EXPECT_EQ(r.identify(), spec.identify);
  EXPECT_EQ(r.error_no(), 0);
  EXPECT_EQ(r.recog_status(), 0x2);
  EXPECT_FALSE(r.result_token().empty());
  EXPECT_EQ(r.nenginetype(), Response::QALVO_ENGINE_FREETALK);
  ASSERT_EQ(r.sfreetalkresult().nsegmentcount(), 1);
  const auto &seg = r.sfreetalkresult().psegmentlist(0);
  EXPECT_EQ(seg.nendtime(), 500);
  ASSERT_EQ(seg.nresultcount(), 1);
  // The text follows FreetalkText(1, 0.5): the segment number, then the audio length in seconds
  // with two decimals.
  EXPECT_EQ(seg.psentenceresults(0).psztext(), "第1段 语音 0.50 秒");
  // One element list per sentence, one element per word, positions in characters.
  ASSERT_EQ(seg.pelementlistresults_size(), 1);
  const auto &list = seg.pelementlistresults(0);
  // The text "第1段 语音 0.50 秒" splits at spaces into four words. "第1段" takes 3 characters, and one
  // space follows it, so "语音" starts at character 4 with length 2. The last word "秒" ends at the
  // sentence end, 500 ms.
  ASSERT_EQ(list.nelementcount(), 4);
  ASSERT_EQ(list.pelementlist_size(), 4);
  EXPECT_EQ(list.pelementlist(1).nposintext(), 4);
  EXPECT_EQ(list.pelementlist(1).ncountintext(), 2);
  EXPECT_EQ(list.pelementlist(3).nendtime(), 500);

  // Requests() is copied into a local vector, so the checks below read a snapshot of the record.
  std::vector<RecordedRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  const RecordedRequest &q = seen[0];
  EXPECT_TRUE(q.problems.empty()) << q.problems.front();
  // Record sequence numbers start at 0 for the server, while connection ids start at 1.
  EXPECT_EQ(q.sequence, 0);
  EXPECT_EQ(q.connection_id, 1);
  EXPECT_EQ(q.message_type, 31);
  EXPECT_EQ(q.header_name, "CapbilityAccessMessage");
  EXPECT_EQ(q.capkey, "asr.cloud.freetalk");
  EXPECT_EQ(q.cap_name, "asr.cloud.freetalk");
  // property and udid are the fixed access fields that RequestBody puts on every request.
  EXPECT_EQ(q.property, "chinese_8k_common,need_nlu=no");
  EXPECT_EQ(q.sdk_version, "3.5");
  EXPECT_EQ(q.udid_type, 0);
  EXPECT_EQ(q.udid, "0:0242ac110002");
  EXPECT_EQ(q.identify, spec.identify);
  EXPECT_EQ(q.access_identify, spec.identify);
  // chunk_no is recorded at both the inner and the access layer. Here both carry RequestSpec's
  // default of -1.
  EXPECT_EQ(q.chunk_no, -1);
  EXPECT_EQ(q.access_chunk_no, -1);
  EXPECT_EQ(q.task_config, spec.task_config);
  // A first request sends no token. The token the server hands out is kept separately in
  // issued_token, and it matches the one in the reply.
  EXPECT_FALSE(q.result_token.has_value());
  EXPECT_EQ(q.audio, spec.audio);
  EXPECT_EQ(q.data_len, 8000);
  EXPECT_FALSE(q.resource_buildin.has_value());
  EXPECT_EQ(q.issued_token, r.result_token());
}

TEST_F(RecogniserAnswersTest, RealtimeStreamCountsChunksAndAudioUnderOneToken) {
  RequestSpec first;
  // pcm16k16bit runs at 32000 bytes per second, so 8000 bytes is 0.25 s.
  first.audio = std::string(8000, 'a');  // 0.25 s at 16 kHz
  first.chunk_no = 1;
  first.task_config = "audio_format=pcm16k16bit,stream_recog=realtime";
  ParsedReply r1 = client_.Exchange(first);
  ASSERT_TRUE(r1.inner_ok);
  std::string token = r1.inner.result_token();
  EXPECT_EQ(r1.inner.sfreetalkresult().psegmentlist(0).psentenceresults(0).psztext(),
            "第1段 语音 0.25 秒");

  // A follow-up chunk reuses the stream's identify, carries the issued token and has no
  // task_config. It is still timed at 32000 bytes per second: 16000 bytes adds 0.5 s, giving a
  // running total of 0.25 + 0.5 = 0.75 s, and the segment number becomes 2.
  RequestSpec second;
  second.identify = first.identify;
  second.audio = std::string(16000, 'b');
  second.chunk_no = 2;
  second.result_token = token;
  ParsedReply r2 = client_.Exchange(second);
  ASSERT_TRUE(r2.inner_ok);
  EXPECT_EQ(r2.inner.result_token(), token);
  EXPECT_EQ(r2.inner.sfreetalkresult().psegmentlist(0).psentenceresults(0).psztext(),
            "第2段 语音 0.75 秒");

  // The closing chunk copies the second request, so it keeps the identify and token. It sends no
  // audio, which a closing chunk must not carry, and its reply repeats the last result.
  RequestSpec closing = second;
  closing.audio.clear();
  closing.chunk_no = -3;
  ParsedReply r3 = client_.Exchange(closing);
  ASSERT_TRUE(r3.inner_ok);
  EXPECT_EQ(r3.inner.error_no(), 0);
  EXPECT_EQ(r3.inner.recog_status(), 0x2);
  EXPECT_EQ(r3.inner.sfreetalkresult().psegmentlist(0).psentenceresults(0).psztext(),
            "第2段 语音 0.75 秒");

  // The stream is over: the same token no longer continues it, a new task starts from zero.
  RequestSpec again = first;
  // again is a copy of first: chunk 1, no token, its own task_config. With a new identify it gets
  // a new token, and the segment count and time restart.
  again.identify = "other";
  ParsedReply r4 = client_.Exchange(again);
  ASSERT_TRUE(r4.inner_ok);
  EXPECT_NE(r4.inner.result_token(), token);
  EXPECT_EQ(r4.inner.sfreetalkresult().psegmentlist(0).psentenceresults(0).psztext(),
            "第1段 语音 0.25 秒");

  std::vector<RecordedRequest> seen = server_.Requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].result_token, token);
  EXPECT_EQ(seen[2].chunk_no, -3);
  EXPECT_EQ(seen[2].data_len, 0);
  // The follow-up's record shows that task_config was left out of the second chunk.
  EXPECT_FALSE(seen[1].task_config.has_value());
}

TEST_F(RecogniserAnswersTest, EachCapabilityGetsItsOwnResultTree) {
  // The keywords are separated by a newline, a CRLF and a comma, with spaces around the last one.
  // The keyword tree holds three trimmed words, so the third is "上海" at index 2.
  const std::string keywords = "天气\n北京\r\n,  上海  ";
  struct Case {
    const char *capkey;
    std::optional<std::string> resource;
    int resource_type;
    int engine;
  } cases[] = {
      {"asr.cloud.freetalk", std::nullopt, 0, Response::QALVO_ENGINE_FREETALK},
      {"asr.cloud.grammar", std::string("打开空调\n关闭空调\n"), 1, Response::QALVO_ENGINE_GRAMMAR},
      {"asr.cloud.keywordspot", keywords, 0, Response::QALVO_ENGINE_KEYWORDSPOT},
      {"asr.cloud.analysis", keywords, 0, Response::QALVO_ENGINE_ANALYSIS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.capkey);
    RequestSpec spec;
    spec.capkey = c.capkey;
    // At the default 16000 bytes per second, 32000 bytes lasts 2 s. That gives the keyword end
    // time of 2000 and the "2.00" in the texts.
    spec.audio = std::string(32000, '\0');  // 2 s at 8 kHz
    // resource_buildin 0 marks an inline resource. Its bytes and type go with the request, and
    // RequestBody fills in resource_data_len.
    if (c.resource) {
      spec.resource_buildin = 0;
      spec.resource_data = c.resource;
      spec.resource_type = c.resource_type;
    }
    ParsedReply reply = client_.Exchange(spec);
    ASSERT_TRUE(reply.inner_ok);
    const Response &r = reply.inner;
    EXPECT_EQ(r.nenginetype(), c.engine);
    switch (c.engine) {
      case Response::QALVO_ENGINE_GRAMMAR:
        ASSERT_EQ(r.sgrammarresult().nresultcount(), 1);
        // The grammar answer is the first line of the inline grammar.
        EXPECT_EQ(r.sgrammarresult().psegmentresults(0).psentenceresults(0).psztext(), "打开空调");
        break;
      case Response::QALVO_ENGINE_KEYWORDSPOT: {
        const auto &k = r.skeywordspotresult();
        ASSERT_EQ(k.nkeywordcount(), 3);
        ASSERT_EQ(k.pkeywordresults_size(), 3);
        EXPECT_EQ(k.pkeywordresults(2).sztext(), "上海");
        EXPECT_EQ(k.pkeywordresults(2).nkeywordindex(), 2);
        EXPECT_EQ(k.pkeywordresults(2).nendtime(), 2000);
        break;
      }
      case Response::QALVO_ENGINE_ANALYSIS: {
        const auto &a = r.sanalysisresult();
        ASSERT_EQ(a.nsilencecount(), 1);
        ASSERT_EQ(a.nsegmentcount(), 1);
        const auto &seg = a.psegmentresults(0);
        EXPECT_EQ(seg.nrole(), Response::QALVO_ROLE_AGENT);
        EXPECT_EQ(seg.psentenceresults(0).psztext(), "第1段 语音 2.00 秒");
        EXPECT_FLOAT_EQ(seg.psentenceresults(0).fspeed(), 6.5f);  // 13 characters in 2 s
        EXPECT_EQ(seg.nemotioncount(), 1);
        ASSERT_EQ(seg.nkeywordcount(), 3);
        EXPECT_EQ(seg.pkeywordresults(0).sztext(), "天气");
        break;
      }
      default:
        EXPECT_EQ(r.sfreetalkresult().psegmentlist(0).psentenceresults(0).psztext(),
                  "第1段 语音 2.00 秒");
        break;
    }
  }
  // Only the tree asked for is present.
  EXPECT_EQ(server_.Requests().size(), 4u);
}

TEST_F(RecogniserAnswersTest, PreloadedResourceIsRecordedByName) {
  RequestSpec spec;
  spec.capkey = "asr.cloud.keywordspot";
  spec.audio = "xy";
  // resource_buildin 1 names a preloaded resource instead of sending bytes. Because no keyword
  // list reaches the server, the keyword answer holds no keywords.
  spec.resource_buildin = 1;
  spec.proload_resource = "city-names";
  ParsedReply reply = client_.Exchange(spec);
  ASSERT_TRUE(reply.inner_ok);
  EXPECT_EQ(reply.inner.skeywordspotresult().nkeywordcount(), 0);
  RecordedRequest q = server_.Requests().at(0);
  EXPECT_TRUE(q.problems.empty());
  EXPECT_EQ(q.resource_buildin, 1);
  EXPECT_EQ(q.proload_resource, "city-names");
  EXPECT_FALSE(q.resource_data.has_value());
}

TEST_F(RecogniserAnswersTest, ResourceBytesWithZerosAreRecordedWhole) {
  RequestSpec spec;
  spec.capkey = "asr.cloud.grammar";
  spec.audio = "xy";
  spec.resource_buildin = 0;
  // The explicit length of 5 keeps the embedded zero bytes, which a string built from the literal
  // alone would cut off at the first zero.
  spec.resource_data = std::string("a\0b\0c", 5);
  spec.resource_type = 2;
  ASSERT_TRUE(client_.Exchange(spec).inner_ok);
  RecordedRequest q = server_.Requests().at(0);
  EXPECT_EQ(q.resource_data, std::string("a\0b\0c", 5));
  EXPECT_EQ(q.resource_data_len, 5);
  EXPECT_EQ(q.resource_type, 2);
}

// Every rule of the request the server checks: the request is answered with an access error
// and the problem is on record.
TEST_F(RecogniserAnswersTest, MalformedRequestsGetBadRequestAndAreRecorded) {
  namespace np = nimbrel::protocol;
  namespace cap = nimbrel::protocol::capbility;
  // envelope starts from a valid request body with audio "abcd", applies one change to the parsed
  // MessageHeader, and serialises with SerializePartialAsString, so a change that removes a
  // required field still produces bytes.
  auto envelope = [](const std::function<void(np::MessageHeader &)> &change) {
    np::MessageHeader h;
    RequestSpec spec;
    spec.audio = "abcd";
    h.ParseFromString(test::RequestBody(spec));
    change(h);
    return h.SerializePartialAsString();
  };
  // inner_change edits the inner message carried in the access data, then rewrites data and
  // data_len to match. Only the edited inner field is wrong.
  auto inner_change = [&](const std::function<void(np::QalvoRequestMessage &)> &change) {
    return envelope([&](np::MessageHeader &h) {
      auto *access = h.MutableExtension(cap::capbility_access_message);
      np::QalvoRequestMessage inner;
      inner.ParseFromString(access->data());
      change(inner);
      access->set_data(inner.SerializePartialAsString());
      access->set_data_len(static_cast<int>(access->data().size()));
    });
  };
  // A request as chunk `chunk` of a stream (both layers agree; none: both leave it out),
  // changed further by `change`.
  auto chunk_change = [&](std::optional<int> chunk,
                          const std::function<void(np::QalvoRequestMessage &)> &change) {
    return envelope([&](np::MessageHeader &h) {
      auto *access = h.MutableExtension(cap::capbility_access_message);
      np::QalvoRequestMessage inner;
      inner.ParseFromString(access->data());
      inner.clear_chunk_no();
      access->clear_chunk_no();
      if (chunk) {
        inner.set_chunk_no(*chunk);
        access->set_chunk_no(*chunk);
      }
      change(inner);
      access->set_data(inner.SerializePartialAsString());
      access->set_data_len(static_cast<int>(access->data().size()));
    });
  };
  auto access_change = [&](const std::function<void(cap::CapbilityAccessMessage &)> &change) {
    return envelope(
        [&](np::MessageHeader &h) { change(*h.MutableExtension(cap::capbility_access_message)); });
  };
  struct Case {
    const char *what;
    std::string body;
  } cases[] = {
      {"garbage", std::string("\xff\xff\xff", 3)},
      {"wrong type",
       envelope([](np::MessageHeader &h) { h.set_message_type(np::MessageHeader::NbrTask); })},
      {"wrong name", envelope([](np::MessageHeader &h) { h.set_name("QalvoRecogRequest"); })},
      {"no extension",
       envelope([](np::MessageHeader &h) { h.ClearExtension(cap::capbility_access_message); })},
      {"data_len", envelope([](np::MessageHeader &h) {
         // data_len disagrees with the actual size of the inner bytes.
         h.MutableExtension(cap::capbility_access_message)->set_data_len(1);
       })},
      {"inner bytes", envelope([](np::MessageHeader &h) {
         h.MutableExtension(cap::capbility_access_message)->set_data("\x0a\x05", 2);
         // data_len matches the two bytes, so only the parse of the inner message can fail.
         h.MutableExtension(cap::capbility_access_message)->set_data_len(2);
       })},
      {"identify", inner_change([](np::QalvoRequestMessage &m) { m.set_identify("x"); })},
      {"cap_name",
       inner_change([](np::QalvoRequestMessage &m) { m.set_cap_name("asr.cloud.grammar"); })},
      {"inner data_len", inner_change([](np::QalvoRequestMessage &m) { m.set_data_len(9); })},
      {"chunk_no", inner_change([](np::QalvoRequestMessage &m) { m.set_chunk_no(1); })},
      {"resource_buildin",
       inner_change([](np::QalvoRequestMessage &m) { m.set_resource_buildin(1); })},
      {"resource_data_len", inner_change([](np::QalvoRequestMessage &m) {
         m.set_resource_buildin(0);
         m.set_resource_data("kw");
         // The resource data is 2 bytes while its length field says 3.
         m.set_resource_data_len(3);
       })},
      {"resource_type alone", inner_change([](np::QalvoRequestMessage &m) {
         // A resource type is given with no resource to go with it.
         m.set_resource_type(np::QalvoRequestMessage::QALVO_RESOURCE_GRAMMAR_ABNF);
       })},
      {"sdk_version",
       access_change([](cap::CapbilityAccessMessage &a) { a.set_sdk_version("3.4"); })},
      {"no sdk_version",
       access_change([](cap::CapbilityAccessMessage &a) { a.clear_sdk_version(); })},
      {"udid_type", access_change([](cap::CapbilityAccessMessage &a) { a.set_udid_type(1); })},
      {"udid prefix", access_change([](cap::CapbilityAccessMessage &a) { a.set_udid("1:0242"); })},
      {"udid empty id", access_change([](cap::CapbilityAccessMessage &a) { a.set_udid("0:"); })},
      {"property without post-processing",
       access_change([](cap::CapbilityAccessMessage &a) { a.set_property("chinese_8k_common"); })},
      {"no property", access_change([](cap::CapbilityAccessMessage &a) { a.clear_property(); })},
      {"no chunk_no", chunk_change(std::nullopt, [](np::QalvoRequestMessage &) {})},
      {"chunk 0", chunk_change(0, [](np::QalvoRequestMessage &) {})},
      {"first chunk with token",
       chunk_change(1, [](np::QalvoRequestMessage &m) { m.set_result_token("token-1"); })},
      {"follow-up without token", chunk_change(2, [](np::QalvoRequestMessage &) {})},
      {"follow-up with task_config", chunk_change(2,
                                                  [](np::QalvoRequestMessage &m) {
                                                    m.set_result_token("token-1");
                                                    m.set_task_config("audio_format=pcm8k16bit");
                                                  })},
      {"follow-up with resource", chunk_change(3,
                                               [](np::QalvoRequestMessage &m) {
                                                 m.set_result_token("token-1");
                                                 m.set_resource_buildin(1);
                                                 m.set_proload_resource("city-names");
                                               })},
      {"closing chunk with audio",
       chunk_change(-2, [](np::QalvoRequestMessage &m) { m.set_result_token("token-1"); })},
      {"chunk without audio", chunk_change(1,
                                           [](np::QalvoRequestMessage &m) {
                                             m.set_data("");
                                             m.set_data_len(0);
                                           })},
  };
  // n keeps pace with the record: every rejected body, including one that does not parse at all,
  // adds exactly one record, in order.
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // These bodies are framed and sent by hand because RequestBody can only build well-formed
    // requests.
    ASSERT_TRUE(client_.SendBytes(test::Framed(c.body)));
    std::optional<std::string> body = client_.ReadFrame();
    ASSERT_TRUE(body.has_value());
    ParsedReply reply = test::ParseReply(*body);
    ASSERT_TRUE(reply.has_access);
    EXPECT_EQ(reply.access.error_no(), kBadRequestError);
    EXPECT_FALSE(reply.access.error_desc().empty());
    RecordedRequest q = server_.Requests().at(n++);
    EXPECT_FALSE(q.problems.empty());
  }
  // The connection survives them all, and a good request is still answered.
  RequestSpec good;
  // A good request on the same connection proves that none of the rejections closed it.
  good.audio = "abcd";
  ParsedReply ok = client_.Exchange(good);
  ASSERT_TRUE(ok.inner_ok);
  EXPECT_EQ(ok.access.error_no(), 0);
  EXPECT_TRUE(server_.Requests().back().problems.empty());
}

TEST(RecogniserServerLimits, OversizedFrameIsRefusedAndTheConnectionClosed) {
  ServerOptions options;
  // The prefix announces 1025 bytes, one more than max_frame_bytes. The server closes the
  // connection without reading the body but still records a request with a problem.
  options.max_frame_bytes = 1024;
  RecogniserServer server(options);
  ASSERT_TRUE(server.Start());
  RawClient client;
  ASSERT_TRUE(client.Connect(server.port()));
  ASSERT_TRUE(client.SendBytes(std::string("\x00\x00\x04\x01", 4)));  // announces 1025 bytes
  EXPECT_TRUE(client.ReadsEof());
  // Waiting for the closed connection makes sure the server has finished with it before the record
  // is read.
  ASSERT_TRUE(server.WaitForClosedConnections(1, 10s));
  std::vector<RecordedRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].problems.empty());
}

// A long run keeps the records of its latest requests only, and the audio of fewer still;
// every record keeps its fields and the size of its audio.
TEST(RecogniserServerLimits, RecordsOfTheLatestRequestsAreKeptAndOnlyTheLatestKeepAudio) {
  ServerOptions options;
  // Eight requests go through: records are kept for sequences 3 to 7, and audio only for 6 and 7.
  options.max_records = 5;
  options.audio_records = 2;
  RecogniserServer server(options);
  ASSERT_TRUE(server.Start());
  RawClient client;
  ASSERT_TRUE(client.Connect(server.port()));
  for (int i = 0; i < 8; ++i) {
    RequestSpec spec;
    spec.identify = "id-" + std::to_string(i);
    // Each request's audio is 1000 + i bytes of its own letter, so kept audio can be matched to
    // the request that sent it.
    spec.audio = std::string(static_cast<size_t>(1000 + i), static_cast<char>('a' + i));
    ASSERT_TRUE(client.Exchange(spec).inner_ok) << i;
  }
  std::vector<RecordedRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 5u);
  for (size_t k = 0; k < seen.size(); ++k) {
    const int i = static_cast<int>(k) + 3;
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[k].sequence, i);
    EXPECT_EQ(seen[k].identify, "id-" + std::to_string(i));
    // audio_size and data_len are kept even in records whose audio has been dropped.
    EXPECT_EQ(seen[k].audio_size, static_cast<size_t>(1000 + i));
    EXPECT_EQ(seen[k].data_len, 1000 + i);
    EXPECT_TRUE(seen[k].problems.empty());
    const bool latest = i >= 6;
    EXPECT_EQ(seen[k].audio,
              latest ? std::string(static_cast<size_t>(1000 + i), static_cast<char>('a' + i)) : "");
  }
  // The request count in Stats includes the three requests whose records were dropped.
  EXPECT_EQ(server.Stats().requests, 8);
}

TEST(RecogniserServerHelpers, BytesPerSecondFollowsTheAudioFormat) {
  struct Case {
    const char *config;
    int expected;
  } cases[] = {
      {"", 16000},
      {"audio_format=pcm16k16bit", 32000},
      {"vad_head=1,audio_format=alaw,add_punc=no", 8000},
      {"xaudio_format=alaw", 16000},
      {"audio_format=unknown", 16000},
  };
  // An empty config falls back to 16000. The key must match audio_format exactly ("xaudio_format"
  // is ignored), but it can appear anywhere in the comma list. An unknown format also falls back
  // to 16000.
  for (const Case &c : cases) EXPECT_EQ(BytesPerSecond(c.config), c.expected) << c.config;
  // The seconds value is printed with two decimals: 1.5 becomes "1.50".
  EXPECT_EQ(FreetalkText(3, 1.5), "第3段 语音 1.50 秒");
}

}  // namespace
}  // namespace morvik::standin
