// Engine 0 against the stand-in SDK: a WAVE header opens every session, the SDK's end points
// cut the audio into utterances, and every result text reaches the callback and, within
// the size the caller gives, its buffer.
#include "service/CommonSrc/ASRXunfei.h"

#include <gtest/gtest.h>

#include <regex>

#include "service/CommonSrc/tests/xunfei_test_util.h"

namespace xunfei_test {
namespace {

using Names = std::vector<std::string>;

std::string Utf8(const std::string &cp936) {
  return platform::Cp936ToUtf8(cp936);
}

bool Matches(const std::string &cp936, const std::string &pattern) {
  return std::regex_match(Utf8(cp936), std::regex(pattern));
}

TEST_F(XunfeiTest, TheFirstChunkOfASessionFollowsTheWaveHeader) {
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(Open(), -1);  // opened already
  ASSERT_EQ(spy_->Names(), Names{"login"});
  EXPECT_EQ(spy_->Calls()[0].data, "appid = 12345678, work_dir = .");

  const std::string silence = Pcm({{512, 0}});
  const std::vector<Answer> answers = Feed(silence);
  ASSERT_EQ(answers.size(), 2u);
  for (const Answer &a : answers) EXPECT_EQ(a.result, 1);
  EXPECT_EQ(spy_->Names(1), (Names{"begin", "write 44/2", "write 8192/2", "write 8192/2"}));

  const std::vector<Call> calls = spy_->Calls();
  EXPECT_EQ(calls[1].data,
            "sub = iat, domain = iat, language = zh_ch, accent = mandarin, sample_rate = 16000, "
            "result_type = plain, result_encoding = gb2312");
  // RIFF/WAVE, "fmt " of 16 bytes: PCM, 1 channel, 16000 Hz, 32000 bytes/s, block 2, 16 bits;
  // "data"; both sizes 0.
  const unsigned char header[44] = {'R', 'I', 'F',  'F',  0,   0,   0,    0,    'W', 'A', 'V',
                                    'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                    1,   0,   0x80, 0x3e, 0,   0,   0x00, 0x7d, 0,   0,   2,
                                    0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
  EXPECT_EQ(calls[2].data, std::string(reinterpret_cast<const char *>(header), 44));
  EXPECT_EQ(calls[3].data, silence.substr(0, 8192));
  EXPECT_EQ(calls[3].sessionId, calls[2].sessionId);
}

TEST_F(XunfeiTest, AnEndPointHandsOutTheChunksOwnResultThenTheRestAndANewSessionFollows) {
  setenv("MSC_STANDIN_PIECES", "2", 1);
  ASSERT_EQ(Open(), 1);
  const std::vector<Answer> answers = Feed(TwoUtterances());

  std::vector<std::string> outs;
  for (const Answer &a : answers) {
    EXPECT_EQ(a.result, 1);
    if (!a.out.empty()) outs.push_back(a.out);
  }
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_TRUE(Matches(outs[0], UtterancePattern(1, 9000))) << Utf8(outs[0]);
  EXPECT_TRUE(Matches(outs[1], UtterancePattern(2, 5000))) << Utf8(outs[1]);
  // Two pieces each: the one fetched after the write that reached the end point, then the
  // one collected after the session's last write; outBuf holds both, in that order.
  const std::vector<std::string> texts = catcher_.Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0] + texts[1], outs[0]);
  EXPECT_EQ(texts[2] + texts[3], outs[1]);

  // The engine's calls around the first end point, and every session opened by its header.
  const Names names = spy_->Names();
  const std::string tail = [&] {
    std::string s;
    for (const std::string &n : names) s += n + ";";
    return s;
  }();
  EXPECT_NE(tail.find("write 8192/2;fetch;write 0/4;fetch;end;"), std::string::npos) << tail;
  int sessions = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != "begin") continue;
    ++sessions;
    ASSERT_LT(i + 2, names.size());
    EXPECT_EQ(names[i + 1], "write 44/2");
    EXPECT_EQ(names[i + 2], "write 8192/2");
  }
  // The silence after the second end point opened a third session.
  EXPECT_EQ(sessions, 3);
}

TEST_F(XunfeiTest, OutBufIsFilledNeverPastTheSizeTheCallerGives) {
  setenv("MSC_STANDIN_PIECES", "2", 1);
  // One utterance that ends within the last chunk, fed in one piece.
  const std::string pcm = Pcm({{1000, 9000}, {700, 0}});
  struct Case {
    int size;
    size_t expected;  // bytes copied
  };
  // "第1句：时长" in code page 936: 2 + 1 + 2 + 2 + 2 + 2 bytes; a text that does not fit is cut
  // between characters, never inside one.
  for (const Case &c : {Case{0, 0}, Case{1, 0}, Case{3, 3}, Case{10, 9}, Case{11, 11}}) {
    SCOPED_TRACE(c.size);
    engine_ = std::make_unique<ASR::ASRXunfei>(spy_);
    ASSERT_EQ(Open(), 1);
    std::string buffer(static_cast<size_t>(c.size) + 16, '\x7f');
    std::string data = pcm;
    int outLen = -1;
    ASSERT_EQ(engine_->Recognize(data.data(), static_cast<int>(data.size()), buffer.data(), c.size,
                                 &outLen),
              1);
    EXPECT_EQ(outLen, static_cast<int>(c.expected));
    const std::vector<std::string> texts = catcher_.Texts();
    ASSERT_GE(texts.size(), 2u);
    const std::string all = texts[texts.size() - 2] + texts.back();
    EXPECT_EQ(buffer.substr(0, c.expected), all.substr(0, c.expected));
    EXPECT_EQ(buffer.substr(c.expected), std::string(buffer.size() - c.expected, '\x7f'));
    // The callback got the whole text all the same.
    EXPECT_TRUE(Matches(all, UtterancePattern(1, 9000))) << Utf8(all);
  }
}

TEST_F(XunfeiTest, WithoutASizeNothingIsCopiedIntoOutBuf) {
  ASSERT_EQ(Open(), 1);
  std::string data = Pcm({{1000, 9000}, {700, 0}});
  std::string buffer(64, '\x7f');
  int outLen = -1;
  ASSERT_EQ(engine_->Recognize(data.data(), static_cast<int>(data.size()), buffer.data(), &outLen),
            1);
  EXPECT_EQ(outLen, 0);
  EXPECT_EQ(buffer, std::string(64, '\x7f'));
  ASSERT_EQ(catcher_.Texts().size(), 1u);
  // A null buffer with a size takes nothing either.
  data = Pcm({{1000, 5000}, {700, 0}});
  ASSERT_EQ(engine_->Recognize(data.data(), static_cast<int>(data.size()), nullptr, 100, &outLen),
            1);
  EXPECT_EQ(outLen, 0);
  EXPECT_EQ(catcher_.Texts().size(), 2u);
}

TEST_F(XunfeiTest, NullDataEndsTheUtteranceAndTheNextChunkBeginsANewSession) {
  ASSERT_EQ(Open(), 1);
  // No session yet: nothing to end.
  Answer a = Run(nullptr, 0);
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.out, "");
  EXPECT_EQ(spy_->Names(1), Names{});

  for (const Answer &b : Feed(Pcm({{500, 0}, {1000, 9000}}))) EXPECT_EQ(b.out, "");
  const size_t before = spy_->Count();
  a = Run(nullptr, 0);
  EXPECT_EQ(a.result, 1);
  EXPECT_TRUE(Matches(a.out, UtterancePattern(1, 9000))) << Utf8(a.out);
  const Names finish = spy_->Names(before);
  ASSERT_GE(finish.size(), 3u);
  EXPECT_EQ(finish.front(), "write 0/4");
  EXPECT_EQ(finish.back(), "end");

  const size_t ended = spy_->Count();
  std::string chunk = Pcm({{256, 0}});
  EXPECT_EQ(Run(chunk.data(), static_cast<int>(chunk.size())).result, 1);
  EXPECT_EQ(spy_->Names(ended), (Names{"begin", "write 44/2", "write 8192/2"}));
}

TEST_F(XunfeiTest, CloseBetweenUtterancesOnlyLogsOut) {
  ASSERT_EQ(Open(), 1);
  Feed(Pcm({{1000, 9000}, {700, 0}}));  // the end point falls in the last chunk
  ASSERT_EQ(catcher_.Texts().size(), 1u);
  const size_t before = spy_->Count();
  EXPECT_EQ(engine_->Close(), 1);
  EXPECT_EQ(spy_->Names(before), Names{"logout"});
  EXPECT_EQ(engine_->Close(), -1);
  std::string chunk = Pcm({{256, 0}});
  EXPECT_EQ(Run(chunk.data(), static_cast<int>(chunk.size())).result, -1);
}

TEST_F(XunfeiTest, CloseInAnUtteranceFinishesItAndItsResultReachesTheCallback) {
  ASSERT_EQ(Open(), 1);
  Feed(Pcm({{300, 0}, {1000, 9000}}));
  EXPECT_TRUE(catcher_.Texts().empty());
  const size_t before = spy_->Count();
  EXPECT_EQ(engine_->Close(), 1);
  const Names names = spy_->Names(before);
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names.front(), "write 0/4");
  EXPECT_EQ(names[names.size() - 2], "end");
  EXPECT_EQ(names.back(), "logout");
  ASSERT_EQ(catcher_.Texts().size(), 1u);
  EXPECT_TRUE(Matches(catcher_.Texts()[0], UtterancePattern(1, 9000)));
}

TEST_F(XunfeiTest, AnAppIdThatIsNotLettersAndDigitsIsNotSentToTheSdk) {
  for (const char *appId : {"1234,work_dir=/", "12 345678", "12345678\n"}) {
    SCOPED_TRACE(appId);
    setenv("SONIVEX_XUNFEI_APP_ID", appId, 1);
    EXPECT_EQ(Open(), -1);
  }
  EXPECT_EQ(spy_->Count(), 0u);
  setenv("SONIVEX_XUNFEI_APP_ID", kAppId, 1);
  EXPECT_EQ(Open(), 1);
}

TEST_F(XunfeiTest, RecognizeBeforeOpenOrWithANegativeLengthFails) {
  std::string chunk = Pcm({{256, 0}});
  EXPECT_EQ(Run(chunk.data(), static_cast<int>(chunk.size())).result, -1);
  ASSERT_EQ(Open(), 1);
  EXPECT_EQ(Run(chunk.data(), -1).result, -1);
  EXPECT_EQ(spy_->Names(), Names{"login"});
}

}  // namespace
}  // namespace xunfei_test
