// Recognition end to end through the exported operations against the stand-in server.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "machine_id.h"
#include "qalvo_protocol.pb.h"
#include "recognize_fixture.h"

using nimbrel::protocol::QalvoResponseMessage;
using namespace proxytest;

namespace {

// The task_config the proxy is expected to send for a freetalk session under the default conf. The
// realtime test derives its expected config from this by swapping the stream_recog value.
const char kFreetalkConfig[] =
    "vad_head=10000,vad_tail=500,max_seconds=30,audio_format=pcm8k16bit,vad_threshold=10,"
    "add_punc=no,stream_recog=no,result_type=sentence,property_language=chinese,"
    "property_model_type=8k,property_domain=common";

}  // namespace

TEST_F(Recognition, SingleRequestCarriesEveryField) {
  int h = Start("freetalk");
  std::string audio = Audio(3200);
  // A zero byte inside the audio checks that the audio is carried by its length and not cut at the
  // first NUL.
  audio[5] = '\0';
  int status = 0;
  ASSERT_EQ(Recognize(h, audio, 0, &status), QALVO_ERR_NONE);
  // The tests treat bit 0x2 of the status word as "a result is ready".
  EXPECT_EQ(status, 0x2);
  RecordedRequest r = Last();
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  EXPECT_EQ(r.message_type, 31);
  EXPECT_EQ(r.header_name, "CapbilityAccessMessage");
  ASSERT_TRUE(r.has_access);
  EXPECT_EQ(r.capkey, "asr.cloud.freetalk");
  EXPECT_EQ(r.property, "chinese_8k_common,need_nlu=no");
  EXPECT_EQ(r.sdk_version, "3.5");
  std::string machine;
  GetMachineId(&machine);
  EXPECT_EQ(r.udid, "0:" + machine);
  EXPECT_EQ(r.udid_type, 0);
  // A single non-stream request carries chunk number -1 in both the outer access layer and the
  // inner message.
  EXPECT_EQ(r.access_chunk_no, -1);
  EXPECT_EQ(r.access_identify, r.identify);
  // The outer length covers the whole inner message, so it must exceed the 3200 audio bytes.
  EXPECT_GT(r.access_data_len, 3200);
  ASSERT_TRUE(r.inner_parsed);
  // The identify is four underscore-separated numbers, the third of them 14 digits long, followed
  // by ",task=recognise". The next check ties the first number to this process id.
  static const std::regex kIdentify("^[0-9]+_[0-9]+_[0-9]{14}_[0-9]+,task=recognise$");
  EXPECT_TRUE(std::regex_match(r.identify, kIdentify)) << r.identify;
  EXPECT_EQ(r.identify.substr(0, r.identify.find('_')), std::to_string(getpid()));
  EXPECT_EQ(r.cap_name, "asr.cloud.freetalk");
  EXPECT_EQ(r.audio, audio);
  EXPECT_EQ(r.data_len, 3200);
  EXPECT_EQ(r.task_config, kFreetalkConfig);
  EXPECT_EQ(r.chunk_no, -1);
  EXPECT_FALSE(r.result_token.has_value());
  EXPECT_FALSE(r.resource_buildin.has_value());
  EXPECT_FALSE(r.resource_data.has_value());

  Qalvo_RecogResult *result = nullptr;
  ASSERT_EQ(tvx_proxy_GetRecogResult(h, &result), QALVO_ERR_NONE);
  ASSERT_EQ(result->nEngineType, QALVO_ENGINE_FREETALK);
  ASSERT_GE(result->sFreetalkResult.nSegmentCount, 1);
  ASSERT_GE(result->sFreetalkResult.pSegmentList[0].nResultCount, 1);
  EXPECT_EQ(result->sFreetalkResult.pSegmentList[0].pSentenceResults[0].pszText,
            morvik::standin::FreetalkText(1, 0.2));
  ASSERT_EQ(tvx_proxy_FreeRecogResult(h, &result), QALVO_ERR_NONE);
  // Freeing also clears the caller's pointer.
  EXPECT_EQ(result, nullptr);

  // A second task gets a new identify, with a higher sequence number.
  ASSERT_EQ(Recognize(h, audio), QALVO_ERR_NONE);
  RecordedRequest second = Last();
  EXPECT_NE(second.identify, r.identify);
  // Takes the last number before the comma. For "100_1_11111111111111_7,task=recognise",
  // rfind('_') lands just before 7 and find(',') just after it, so the result is 7.
  auto seq = [](const std::string &id) {
    return std::stol(id.substr(id.rfind('_') + 1, id.find(',') - id.rfind('_') - 1));
  };
  EXPECT_GT(seq(second.identify), seq(r.identify));
}

// Each malformed call is refused with FAILED: a null status pointer, null audio, zero length,
// negative length, and a last call with no audio on a session that is not real-time. The status
// word is left untouched, an unknown handle gives SESSION_NOT_FOUND, and none of these calls
// reaches the server.
TEST_F(Recognition, RefusalsBeforeAnythingIsSent) {
  int h = Start("freetalk");
  int status = -7;
  EXPECT_EQ(tvx_proxy_Recognize(h, "ab", 2, 0, nullptr), QALVO_ERR_FAILED);
  EXPECT_EQ(tvx_proxy_Recognize(h, nullptr, 0, 0, &status), QALVO_ERR_FAILED);
  EXPECT_EQ(tvx_proxy_Recognize(h, "ab", 0, 0, &status), QALVO_ERR_FAILED);
  EXPECT_EQ(tvx_proxy_Recognize(h, "ab", -2, 0, &status), QALVO_ERR_FAILED);
  // A session that is not real-time needs audio even on its last call.
  EXPECT_EQ(tvx_proxy_Recognize(h, nullptr, 0, 1, &status), QALVO_ERR_FAILED);
  EXPECT_EQ(status, -7);
  EXPECT_EQ(tvx_proxy_Recognize(h + 100, "ab", 2, 0, &status), QALVO_ERR_SESSION_NOT_FOUND);
  EXPECT_EQ(server_.Stats().requests, 0);
}

TEST_F(Recognition, RealtimeStreamNumbersChunksAndCarriesTheToken) {
  int h = Start("freetalk");
  // The test expects the value 3 to produce stream_recog=realtime in the first chunk's config.
  ASSERT_EQ(tvx_proxy_SetParam(h, QALVO_PARAM_STREAM, 3), QALVO_ERR_NONE);
  std::string config = kFreetalkConfig;
  // 15 is the length of "stream_recog=no".
  config.replace(config.find("stream_recog=no"), 15, "stream_recog=realtime");
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Recognize(h, Audio(1600, 1)), QALVO_ERR_NONE);
    FreeResult(h);
    ASSERT_EQ(Recognize(h, Audio(1600, 2)), QALVO_ERR_NONE);
    FreeResult(h);
    // The closing call carries no audio, whatever the caller passes.
    int status = 0;
    // 99 bytes are passed with isLast set, yet the checks below expect an empty audio field and a
    // data_len of 0 on this closing chunk.
    ASSERT_EQ(Recognize(h, Audio(99, 3), 1, &status), QALVO_ERR_NONE);
    FreeResult(h);
  }
  auto all = server_.Requests();
  // Two rounds of three calls each make 6 requests.
  ASSERT_EQ(all.size(), 6u);
  for (int round = 0; round < 2; ++round) {
    // The first chunk of each round opens the stream. It is numbered 1, carries the full
    // task_config and no result token, and receives a token from the server.
    const RecordedRequest &first = all[round * 3];
    EXPECT_EQ(first.chunk_no, 1);
    EXPECT_EQ(first.access_chunk_no, 1);
    EXPECT_EQ(first.task_config, config);
    EXPECT_FALSE(first.result_token.has_value());
    ASSERT_FALSE(first.issued_token.empty());
    // Follow-up chunks reuse the identify, echo the token the server issued, and omit task_config.
    for (int k = 1; k < 3; ++k) {
      const RecordedRequest &next = all[round * 3 + k];
      EXPECT_EQ(next.identify, first.identify);
      EXPECT_EQ(next.result_token, first.issued_token);
      EXPECT_FALSE(next.task_config.has_value());
      EXPECT_TRUE(next.problems.empty()) << next.problems.front();
    }
    EXPECT_EQ(all[round * 3 + 1].chunk_no, 2);
    EXPECT_EQ(all[round * 3 + 1].audio, Audio(1600, 2));
    // The closing third chunk is numbered -3 in both layers.
    EXPECT_EQ(all[round * 3 + 2].chunk_no, -3);
    EXPECT_EQ(all[round * 3 + 2].access_chunk_no, -3);
    EXPECT_EQ(all[round * 3 + 2].audio, "");
    EXPECT_EQ(all[round * 3 + 2].data_len, 0);
  }
  // Each round is a separate stream with its own identify.
  EXPECT_NE(all[0].identify, all[3].identify);
  // The whole stream went over one connection.
  EXPECT_EQ(all[0].connection_id, all[2].connection_id);
}

// Each scripted reply is sent on a follow-up chunk of an open stream. The case gives the code it
// must map to, the status word left behind, and whether the stream is discarded so that the next
// call starts again at chunk 1.
TEST_F(Recognition, RepliesMappedToCodes) {
  struct Case {
    const char *what;
    Reply reply;
    int code;
    int status;        // the status word after the call
    bool streamReset;  // the next call starts a new stream
  } cases[] = {
      {"access error", Reply::AccessError(5, "denied"), QALVO_ERR_SERVER_RESPONSE, 1, true},
      {"inner 7", Reply::InnerError(7), 7, 1, false},
      {"inner 13", Reply::InnerError(13), 13, 1, true},
      {"inner 33", Reply::InnerError(33), 33, 1, true},
      {"inner 34", Reply::InnerError(34), 34, 1, true},
      {"inner -5", Reply::InnerError(-5), QALVO_ERR_UNSUPPORTED, 1, false},
      {"stream end", Reply::InnerError(12).Status(0x6), QALVO_ERR_STREAM_END, 0x6, false},
      {"wrong identify", Reply::WrongIdentify(), QALVO_ERR_VERIFY_FAILED, 1, false},
      {"bad inner bytes", Reply::BadInnerBytes(), QALVO_ERR_SERVER_RESPONSE, 1, false},
      {"no extension", Reply::MissingExtension(), QALVO_ERR_SERVER_RESPONSE, 1, false},
      {"data_len overstated", Reply::Default().AccessDataLenDelta(10), QALVO_ERR_SERVER_RESPONSE, 1,
       false},
      {"zero-length frame", Reply::ZeroLengthFrame(), QALVO_ERR_NETWORK, 1, true},
      {"closed", Reply::CloseWithoutReply(), QALVO_ERR_NETWORK, 1, true},
      {"split and delayed", Reply::Default().Split({{3, 30ms}, {10, 20ms}, {0, 20ms}}),
       QALVO_ERR_NONE, 0x2, false},
      {"no status", Reply::Default().NoStatus(), QALVO_ERR_NONE, 0, false},
  };
  int h = Start("freetalk");
  // Stream mode is set so that the call after the scripted reply can show, by its chunk number,
  // whether the stream survived.
  ASSERT_EQ(tvx_proxy_SetParam(h, QALVO_PARAM_STREAM, 1), QALVO_ERR_NONE);
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Open a stream, then send the scripted reply on a follow-up chunk.
    ASSERT_EQ(Recognize(h, Audio(320)), QALVO_ERR_NONE);
    FreeResult(h);
    size_t before = server_.Requests().size();
    server_.Enqueue(c.reply);
    int status = -7;
    EXPECT_EQ(Recognize(h, Audio(320), 0, &status), c.code);
    EXPECT_EQ(status, c.status);
    Qalvo_RecogResult *r = nullptr;
    // A result is fetched only when the ready bit 0x2 is set and the code is 0 or 12. In every
    // other case nothing must be left to fetch.
    if ((c.status & 0x2) != 0 && (c.code == 0 || c.code == 12)) {
      ASSERT_EQ(tvx_proxy_GetRecogResult(h, &r), QALVO_ERR_NONE);
      ASSERT_EQ(tvx_proxy_FreeRecogResult(h, &r), QALVO_ERR_NONE);
    } else {
      EXPECT_EQ(tvx_proxy_GetRecogResult(h, &r), QALVO_ERR_NO_RESULT);
    }
    // This call's chunk_no shows whether the scripted reply reset the stream.
    ASSERT_EQ(Recognize(h, Audio(320)), QALVO_ERR_NONE);
    FreeResult(h);
    auto all = server_.Requests();
    // Every case, refusals included, sends exactly two requests: the scripted one and the
    // follow-up.
    ASSERT_EQ(all.size(), before + 2);
    const RecordedRequest &next = all.back();
    EXPECT_EQ(next.chunk_no == 1, c.streamReset) << "chunk " << next.chunk_no.value_or(0);
    // Close the stream for the next case.
    ASSERT_EQ(Recognize(h, "", 1), QALVO_ERR_NONE);
    FreeResult(h);
  }
}

// An unfetched result blocks both the next Recognize and SessionStop. The blocked Recognize leaves
// the status word untouched and sends nothing, so the server still counts one request.
TEST_F(Recognition, ResultOwnership) {
  int h = Start("freetalk");
  ASSERT_EQ(Recognize(h, Audio(320)), QALVO_ERR_NONE);
  int status = -7;
  EXPECT_EQ(Recognize(h, Audio(320), 0, &status), QALVO_ERR_RESULT_NOT_FREED);
  EXPECT_EQ(status, -7);
  EXPECT_EQ(server_.Stats().requests, 1);
  EXPECT_EQ(tvx_proxy_SessionStop(h), QALVO_ERR_RESULT_NOT_FREED);

  Qalvo_RecogResult *a = nullptr;
  Qalvo_RecogResult *b = nullptr;
  ASSERT_EQ(tvx_proxy_GetRecogResult(h, &a), QALVO_ERR_NONE);
  ASSERT_EQ(tvx_proxy_GetRecogResult(h, &b), QALVO_ERR_NONE);
  // Fetching twice hands out the same pointer, not a second copy.
  EXPECT_EQ(a, b);
  EXPECT_EQ(tvx_proxy_GetRecogResult(h, nullptr), QALVO_ERR_FAILED);
  // Freeing is checked by pointer identity: a copy's address is refused even though its contents
  // match.
  Qalvo_RecogResult copy = *a;
  Qalvo_RecogResult *foreign = &copy;
  EXPECT_EQ(tvx_proxy_FreeRecogResult(h, &foreign), QALVO_ERR_FAILED);
  Qalvo_RecogResult *null = nullptr;
  EXPECT_EQ(tvx_proxy_FreeRecogResult(h, &null), QALVO_ERR_FAILED);
  EXPECT_EQ(tvx_proxy_FreeRecogResult(h, nullptr), QALVO_ERR_FAILED);
  EXPECT_EQ(tvx_proxy_FreeRecogResult(h + 1, &a), QALVO_ERR_SESSION_NOT_FOUND);
  // After freeing through a, b holds the same but now stale pointer, so a second free finds
  // nothing to free.
  ASSERT_EQ(tvx_proxy_FreeRecogResult(h, &a), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_FreeRecogResult(h, &b), QALVO_ERR_NO_RESULT_TO_FREE);
  EXPECT_EQ(tvx_proxy_GetRecogResult(h, &b), QALVO_ERR_NO_RESULT);
  // Once freed, the session accepts recognition again.
  EXPECT_EQ(Recognize(h, Audio(320)), QALVO_ERR_NONE);
}

// Replies whose status lacks bit 0x2 (0 and 1 here) leave no result behind and do not block the
// next call.
TEST_F(Recognition, ResultWithoutReadyBitIsNeverHandedOutNorLeaked) {
  int h = Start("freetalk");
  server_.Enqueue(Reply::Default().Status(0));
  server_.Enqueue(Reply::Default().Status(0x1));
  int status = -7;
  ASSERT_EQ(Recognize(h, Audio(320), 0, &status), QALVO_ERR_NONE);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(Recognize(h, Audio(640), 0, &status), QALVO_ERR_NONE);
  EXPECT_EQ(status, 1);
  Qalvo_RecogResult *r = nullptr;
  EXPECT_EQ(tvx_proxy_GetRecogResult(h, &r), QALVO_ERR_NO_RESULT);
  EXPECT_EQ(tvx_proxy_FreeRecogResult(h, &r), QALVO_ERR_NO_RESULT_TO_FREE);
  // The next ready result is this reply's own, not a leftover.
  ASSERT_EQ(Recognize(h, Audio(960)), QALVO_ERR_NONE);
  ASSERT_EQ(tvx_proxy_GetRecogResult(h, &r), QALVO_ERR_NONE);
  EXPECT_EQ(r->sFreetalkResult.pSegmentList[0].pSentenceResults[0].pszText,
            morvik::standin::FreetalkText(1, 0.06));
  ASSERT_EQ(tvx_proxy_FreeRecogResult(h, &r), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_SessionStop(h), QALVO_ERR_NONE);
  // The session is already stopped, so it is removed to keep TearDown from stopping it again.
  sessions_.clear();
}

// Init against an address with no listener fails, yet sessions started afterwards still use that
// address once a server appears there.
TEST(RecognitionAfterFailedProbe, SessionsStillReachTheServerGivenAtInit) {
  TestHome::Get().Use();
  TestHome::Get().WriteConf(kDefaultConf);
  int port = 0;
  {
    // The listener lives only in this block, so its port is free again by the time the server
    // binds to the same number.
    ProbeTarget gone;
    port = gone.port();
  }
  ASSERT_EQ(tvx_proxy_Init(("127.0.0.1:" + std::to_string(port)).c_str()), QALVO_ERR_FAILED);
  RecogniserServer server;
  ASSERT_TRUE(server.Start(static_cast<uint16_t>(port))) << server.error();
  int h = 0;
  ASSERT_EQ(tvx_proxy_SessionStart("freetalk", &h), QALVO_ERR_NONE);
  int status = 0;
  EXPECT_EQ(tvx_proxy_Recognize(h, "audio", 5, 0, &status), QALVO_ERR_NONE);
  EXPECT_EQ(server.Stats().requests, 1);
  Qalvo_RecogResult *r = nullptr;
  ASSERT_EQ(tvx_proxy_GetRecogResult(h, &r), QALVO_ERR_NONE);
  ASSERT_EQ(tvx_proxy_FreeRecogResult(h, &r), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_SessionStop(h), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_End(), QALVO_ERR_NONE);
}
