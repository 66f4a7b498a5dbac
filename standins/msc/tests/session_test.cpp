// Whole sessions through libmsc.so, opened with dlopen as the service opens it: end points
// found by energy, results in code page 936 derived from the audio, in one or more pieces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "msc_client.h"

namespace morvik::standin::msc::test {
namespace {

class MscSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSwitches();
    // Every test in this fixture starts with one login. Numbering of results starts with it, and
    // TearDown's loop ends it.
    ASSERT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_OK);
  }
  void TearDown() override {
    ClearSwitches();
    while (msc_.logout && msc_.logout() == MSC_OK) {
    }
  }

  // Begins a session and writes the header.
  const char *Begin() {
    // Local statuses are used here, so ep_ and rs_ hold only what the test's own writes report.
    // After the header alone, nothing is heard yet: the end point is WAITING and there is no
    // result.
    int error = -1, ep = -1, rs = -1;
    const char *session = msc_.begin(nullptr, kParams, &error);
    EXPECT_EQ(error, MSC_OK);
    EXPECT_NE(session, nullptr);
    std::string header = WaveHeader();
    EXPECT_EQ(msc_.write(session, header.data(), 44, MSC_AUDIO_MORE, &ep, &rs), MSC_OK);
    EXPECT_EQ(ep, MSC_ENDPOINT_WAITING);
    EXPECT_EQ(rs, MSC_RESULT_NONE);
    return session;
  }

  int Write(const char *session, const std::string &pcm, int status = MSC_AUDIO_MORE) {
    // Sends the whole of pcm in one write, by default with MSC_AUDIO_MORE, and leaves the statuses
    // in ep_ and rs_.
    return msc_.write(session, pcm.data(), static_cast<unsigned>(pcm.size()), status, &ep_, &rs_);
  }

  MscLibrary msc_;
  int ep_ = -1;
  int rs_ = -1;
};

// Converts each code page 936 result with FromCp936, so it can be compared with the string
// literals in these tests.
std::vector<std::string> Decoded(const std::vector<std::string> &texts) {
  std::vector<std::string> out;
  for (const std::string &t : texts) out.push_back(FromCp936(t));
  return out;
}

TEST_F(MscSessionTest, ThreeUtterancesSeparatedBySilenceGiveThreeEndPointsAndResults) {
  std::string pcm =
      Pcm({{500, 0}, {1000, 6000}, {1000, 0}, {1500, 9000}, {1000, 0}, {700, 12000}, {1000, 0}});
  ServiceRun run = RunLikeService(msc_, pcm);
  ASSERT_TRUE(run.ok) << run.failure;
  EXPECT_EQ(run.endpoints, 3);
  EXPECT_EQ(run.sessions, 4);  // the trailing silence began a fourth, which gave nothing
  EXPECT_EQ(Decoded(run.texts), (std::vector<std::string>{"第1句：时长1.0秒，峰值6000。",
                                                          "第2句：时长1.5秒，峰值9000。",
                                                          "第3句：时长0.7秒，峰值12000。"}));
  // Code page 936 bytes, not UTF-8: "第" is B5 DA.
  ASSERT_FALSE(run.texts.empty());
  EXPECT_EQ(run.texts[0].substr(0, 2), "\xB5\xDA");
}

TEST_F(MscSessionTest, StatusesFollowTheUtteranceThroughOneSession) {
  const char *session = Begin();
  ASSERT_EQ(Write(session, Pcm({{300, 0}})), MSC_OK);
  EXPECT_EQ(ep_, MSC_ENDPOINT_WAITING);
  EXPECT_EQ(rs_, MSC_RESULT_NONE);
  // An 800 ms tone followed by 300 ms of silence is still speech. A further 300 ms of silence, 600
  // ms in all, reaches the end point with the default end silence. The reported length, 0.8 s,
  // counts the tone only.
  ASSERT_EQ(Write(session, Pcm({{800, 7000}, {300, 0}})), MSC_OK);
  EXPECT_EQ(ep_, MSC_ENDPOINT_IN_SPEECH);  // 300 ms of silence is a pause, not an end
  EXPECT_EQ(rs_, MSC_RESULT_NONE);
  ASSERT_EQ(Write(session, Pcm({{300, 0}})), MSC_OK);
  EXPECT_EQ(ep_, MSC_ENDPOINT_FINISHED);
  EXPECT_EQ(rs_, MSC_RESULT_READY);

  // Audio after the end point is taken and ignored.
  ASSERT_EQ(Write(session, Pcm({{500, 20000}})), MSC_OK);
  EXPECT_EQ(ep_, MSC_ENDPOINT_FINISHED);

  int rs = -1, error = -1;
  // The whole sentence comes in one piece, already marked COMPLETE.
  const char *text = msc_.get_result(session, &rs, 0, &error);
  ASSERT_EQ(error, MSC_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(FromCp936(text), "第1句：时长0.8秒，峰值7000。");
  EXPECT_EQ(rs, MSC_RESULT_COMPLETE);

  // The last write after a complete result reports COMPLETE. A further fetch then gives null with
  // MSC_OK, not an error.
  ASSERT_EQ(msc_.write(session, nullptr, 0, MSC_AUDIO_LAST, &ep_, &rs_), MSC_OK);
  EXPECT_EQ(rs_, MSC_RESULT_COMPLETE);
  EXPECT_EQ(msc_.get_result(session, &rs, 0, &error), nullptr);
  EXPECT_EQ(error, MSC_OK);
  EXPECT_EQ(rs, MSC_RESULT_COMPLETE);
  EXPECT_EQ(msc_.end(session, ""), MSC_OK);
}

TEST_F(MscSessionTest, TheEndSilenceDecidesWhetherAPauseSplitsAnUtterance) {
  struct Case {
    const char *end_silence_ms;  // null: the default
    std::vector<std::string> texts;
  };
  // With an end silence of 300 ms the first utterance ends at 0.8 s, inside the chunk that
  // runs to 1.024 s; the second tone begins after that chunk, in the next session.
  const std::string pcm = Pcm({{500, 5000}, {560, 0}, {500, 5000}, {1000, 0}});
  // By default, and with 1200 ms, the 560 ms pause stays inside one utterance: 500 + 560 + 500 =
  // 1560 ms, shown as 1.6 s. With 300 ms it splits into two 0.5 s utterances.
  const Case cases[] = {
      {nullptr, {"第1句：时长1.6秒，峰值5000。"}},
      {"300", {"第1句：时长0.5秒，峰值5000。", "第2句：时长0.5秒，峰值5000。"}},
      {"1200", {"第1句：时长1.6秒，峰值5000。"}},  // ended by the end of the audio
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.end_silence_ms ? c.end_silence_ms : "default");
    // The cases run in order, and the default case comes first, before any case sets the variable.
    // Each later case overwrites the value of the one before.
    if (c.end_silence_ms) setenv("MSC_STANDIN_END_SILENCE_MS", c.end_silence_ms, 1);
    ServiceRun run = RunLikeService(msc_, pcm);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_EQ(Decoded(run.texts), c.texts);
    // Numbering starts again with a fresh login.
    ASSERT_EQ(msc_.logout(), MSC_OK);
    ASSERT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_OK);
  }
}

TEST_F(MscSessionTest, QuietAudioUnderTheSpeechLevelIsNoSpeech) {
  // A 1000 ms tone at amplitude 300 is below the default speech level and gives no result. With
  // the level set to 100, the same audio gives one 1.0 s utterance with peak 300.
  const std::string pcm = Pcm({{1000, 300}, {800, 0}});
  ServiceRun quiet = RunLikeService(msc_, pcm);
  ASSERT_TRUE(quiet.ok) << quiet.failure;
  EXPECT_TRUE(quiet.texts.empty());
  setenv("MSC_STANDIN_SPEECH_LEVEL", "100", 1);
  ServiceRun heard = RunLikeService(msc_, pcm);
  ASSERT_TRUE(heard.ok) << heard.failure;
  EXPECT_EQ(Decoded(heard.texts), std::vector<std::string>{"第1句：时长1.0秒，峰值300。"});
}

TEST_F(MscSessionTest, TheLastWriteEndsSpeechInProgress) {
  const char *session = Begin();
  // 200 ms of silence and then 900 ms of tone leave the session in speech, with no end point yet.
  ASSERT_EQ(Write(session, Pcm({{200, 0}, {900, 8000}})), MSC_OK);
  EXPECT_EQ(ep_, MSC_ENDPOINT_IN_SPEECH);
  // The last write may carry audio of its own.
  ASSERT_EQ(Write(session, Pcm({{300, 8000}}), MSC_AUDIO_LAST), MSC_OK);
  EXPECT_EQ(ep_, MSC_ENDPOINT_FINISHED);
  EXPECT_EQ(rs_, MSC_RESULT_READY);
  int rs = -1, error = -1;
  const char *text = msc_.get_result(session, &rs, 0, &error);
  ASSERT_NE(text, nullptr);
  // The 900 ms and the 300 ms of tone count as one utterance: 1.2 s.
  EXPECT_EQ(FromCp936(text), "第1句：时长1.2秒，峰值8000。");
  EXPECT_EQ(rs, MSC_RESULT_COMPLETE);
  EXPECT_EQ(msc_.end(session, ""), MSC_OK);
}

TEST_F(MscSessionTest, ASessionOfSilenceEndsWithoutAResult) {
  const char *session = Begin();
  // Two seconds of silence never start speech. The last write then completes the session with
  // nothing to fetch, and the end point stays WAITING.
  ASSERT_EQ(Write(session, Pcm({{2000, 0}})), MSC_OK);
  EXPECT_EQ(ep_, MSC_ENDPOINT_WAITING);
  ASSERT_EQ(msc_.write(session, nullptr, 0, MSC_AUDIO_LAST, &ep_, &rs_), MSC_OK);
  EXPECT_EQ(ep_, MSC_ENDPOINT_WAITING);
  EXPECT_EQ(rs_, MSC_RESULT_COMPLETE);
  EXPECT_EQ(msc_.end(session, ""), MSC_OK);
}

TEST_F(MscSessionTest, ResultsComeInSeveralPiecesWhenAsked) {
  // With three pieces, the one write below reaches the end point. The first fetch gives the first
  // piece, "第1句：时长", marked READY. The other two pieces follow only after the last write.
  setenv("MSC_STANDIN_PIECES", "3", 1);
  const char *session = Begin();
  ASSERT_EQ(Write(session, Pcm({{1000, 6000}, {700, 0}})), MSC_OK);
  ASSERT_EQ(ep_, MSC_ENDPOINT_FINISHED);
  ASSERT_EQ(rs_, MSC_RESULT_READY);

  // The end-point chunk's own piece, then the rest after the last write, in order.
  std::vector<std::string> pieces;
  std::vector<int> statuses;
  int rs = -1, error = -1;
  const char *text = msc_.get_result(session, &rs, 0, &error);
  ASSERT_NE(text, nullptr);
  pieces.emplace_back(text);
  statuses.push_back(rs);
  ASSERT_EQ(msc_.write(session, nullptr, 0, MSC_AUDIO_LAST, &ep_, &rs_), MSC_OK);
  EXPECT_EQ(rs_, MSC_RESULT_READY);
  // The bound of ten pieces stops the loop if COMPLETE never comes.
  for (rs = rs_; rs != MSC_RESULT_COMPLETE && pieces.size() < 10;) {
    text = msc_.get_result(session, &rs, 0, &error);
    ASSERT_EQ(error, MSC_OK);
    ASSERT_NE(text, nullptr);
    pieces.emplace_back(text);
    statuses.push_back(rs);
  }
  EXPECT_EQ(statuses, (std::vector<int>{MSC_RESULT_READY, MSC_RESULT_READY, MSC_RESULT_COMPLETE}));
  std::string joined;
  for (const std::string &p : pieces) {
    // The test reads a '?' after decoding as a piece that split a two-byte character.
    EXPECT_EQ(FromCp936(p).find('?'), std::string::npos) << "a piece cut a character";
    joined += p;
  }
  EXPECT_EQ(FromCp936(joined), "第1句：时长1.0秒，峰值6000。");
  EXPECT_EQ(FromCp936(pieces[0]), "第1句：时长");
  EXPECT_EQ(msc_.end(session, ""), MSC_OK);
}

TEST_F(MscSessionTest, MorePiecesThanCharactersGiveOneCharacterEach) {
  setenv("MSC_STANDIN_PIECES", "64", 1);
  // The sentence "第1句：时长1.0秒，峰值6000。" has 18 characters, so 64 pieces shrink to 18 pieces of one
  // character each.
  ServiceRun run = RunLikeService(msc_, Pcm({{1000, 6000}, {700, 0}}));
  ASSERT_TRUE(run.ok) << run.failure;
  std::vector<std::string> decoded = Decoded(run.texts);
  ASSERT_EQ(decoded.size(), 18u);
  EXPECT_EQ(decoded.front(), "第");
  EXPECT_EQ(decoded[1], "1");
  EXPECT_EQ(decoded.back(), "。");
}

TEST_F(MscSessionTest, FetchingWithNothingToComeFailsAfterTenEmptyAnswers) {
  const char *session = Begin();
  ASSERT_EQ(Write(session, Pcm({{300, 0}})), MSC_OK);
  int rs = -1, error = -1;
  // Ten fetches with nothing to come each give null, MSC_OK and NONE. The eleventh gives
  // MSC_ERROR_RESULT_TIMEOUT.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(msc_.get_result(session, &rs, 0, &error), nullptr);
    ASSERT_EQ(error, MSC_OK) << "fetch " << i;
    EXPECT_EQ(rs, MSC_RESULT_NONE);
  }
  EXPECT_EQ(msc_.get_result(session, &rs, 0, &error), nullptr);
  EXPECT_EQ(error, MSC_ERROR_RESULT_TIMEOUT);
  // New audio starts the count again.
  ASSERT_EQ(Write(session, Pcm({{100, 0}})), MSC_OK);
  msc_.get_result(session, &rs, 0, &error);
  EXPECT_EQ(error, MSC_OK);
  EXPECT_EQ(msc_.end(session, ""), MSC_OK);
}

TEST_F(MscSessionTest, AudioSplitAnywhereGivesTheSameResult) {
  // Odd chunk sizes split samples and the header across writes.
  const std::string pcm = Pcm({{300, 0}, {900, 10000}, {800, 0}});
  // Every chunk is written as MORE, and the end point comes from the stream itself. All four
  // sessions share one login, so the number in "第N句" rises from one chunk size to the next; only
  // the part from "：" on is compared.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{333}, size_t{8192}}) {
    SCOPED_TRACE(chunk);
    int error = -1, ep = -1, rs = -1;
    const char *session = msc_.begin(nullptr, kParams, &error);
    ASSERT_EQ(error, MSC_OK);
    std::string stream = WaveHeader() + pcm;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      // The last chunk takes what is left of the stream; for example, with a chunk size of 333 it
      // may be shorter than 333 bytes.
      size_t n = std::min(chunk, stream.size() - at);
      ASSERT_EQ(msc_.write(session, stream.data() + at, static_cast<unsigned>(n), MSC_AUDIO_MORE,
                           &ep, &rs),
                MSC_OK);
    }
    EXPECT_EQ(ep, MSC_ENDPOINT_FINISHED);
    const char *text = msc_.get_result(session, &rs, 0, &error);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(FromCp936(text).substr(FromCp936(text).find("：")), "：时长0.9秒，峰值10000。");
    EXPECT_EQ(msc_.end(session, ""), MSC_OK);
  }
}

}  // namespace
}  // namespace morvik::standin::msc::test
