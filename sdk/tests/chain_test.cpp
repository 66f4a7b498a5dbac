// The whole chain: libQalvo_SDK.so loads the real libTalvexProxy.so from a temporary
// NIMBREL_HOME, which talks to the stand-in recogniser running as a child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qalvo_sdk.h"
#include "server_process.h"
#include "test_home.h"
#include "wav_file.h"

namespace {

using testing::HasSubstr;

// The 32000 bytes of audio split into 8192, 8192, 8192 and 7424 bytes, which makes four chunks.
constexpr int kChunkBytes = 8192;

// One second of a 440 Hz tone, 16 kHz 16-bit mono, as a WAV file.
void WriteToneWav(const std::string &path) {
  const int samples = 16000;
  std::vector<int16_t> pcm(samples);
  // A step of 0.1727 rad per sample at 16000 samples/s gives 0.1727 × 16000 / 2π ≈ 440 Hz. An
  // amplitude of 8000 stays well inside the int16 range.
  for (int i = 0; i < samples; ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(i * 0.1727));
  ASSERT_TRUE(WriteWavFile(path, pcm));
}

class Chain : public testing::Test {
 protected:
  void SetUp() override {
    // The server starts first, so a failure stops the fixture before any home or SDK state exists.
    ASSERT_TRUE(server_.Start(RECOGNISER_STANDIN)) << server_.error();
    home_ = std::make_unique<TestHome>();
    // The proxy library appears in the home's bin/ under the file name the SDK loads.
    home_->Link(PROXY_LIBRARY, "libTalvexProxy.so");
    WriteToneWav(home_->path() + "/tone.wav");
    std::string error;
    ASSERT_TRUE(ReadWavFile(home_->path() + "/tone.wav", audio_, error)) << error;
    // 16000 samples × 2 bytes = 32000 bytes of sample data.
    ASSERT_EQ(audio_.data.size(), 32000u);
  }

  void TearDown() override {
    // Ends the SDK even after a failed assertion, so the next test's Init does not find it still
    // initialised. The server is stopped afterwards.
    Qalvo_End();
    server_.Stop();
  }

  void WriteConf(bool stream) {
    std::string conf = "[engine]\nsample_rate=16000\n[default]\naudio_format=6\n";
    // The stream key is written only when streaming, so its absence is what the non-streaming test
    // relies on.
    if (stream) conf += "stream=1\n";
    home_->Write("conf/Qalvo_SDK.conf", conf);
  }

  // Fetches, copies out and frees the result that the last Recognize announced.
  void TakeText(int session, std::vector<std::string> &texts) {
    Qalvo_RecogResult *result = nullptr;
    ASSERT_EQ(Qalvo_GetRecogResult(session, &result), 0);
    ASSERT_EQ(result->nEngineType, QALVO_ENGINE_FREETALK);
    const Qalvo_Freetalk_Result &tree = result->sFreetalkResult;
    ASSERT_EQ(tree.nSegmentCount, 1);
    ASSERT_GE(tree.pSegmentList[0].nResultCount, 1);
    texts.push_back(tree.pSegmentList[0].pSentenceResults[0].pszText);
    ASSERT_EQ(Qalvo_FreeRecogResult(session, &result), 0);
  }

  // Sends the file in 8 KiB chunks (and a closing call when streaming); the result texts.
  std::vector<std::string> RecognizeFile(int session, bool stream) {
    std::vector<std::string> texts;
    for (size_t offset = 0; offset < audio_.data.size(); offset += kChunkBytes) {
      int length = static_cast<int>(std::min<size_t>(kChunkBytes, audio_.data.size() - offset));
      // Without streaming, only the chunk that reaches the end of the data is flagged last. With
      // streaming, no chunk is flagged, and the closing call below ends the task.
      int last = !stream && offset + length == audio_.data.size();
      int status = 0;
      EXPECT_EQ(Qalvo_RecognizeStream(session, audio_.data.data() + offset, length, last, &status),
                0);
      // A result is fetched only when the status announces one. Chunks without a result add
      // nothing to texts.
      if (status & QALVO_RECOG_STATUS_RESULT_READY) TakeText(session, texts);
    }
    if (stream) {
      int status = 0;
      // An empty closing call with the last flag set finishes the single streaming task.
      EXPECT_EQ(Qalvo_RecognizeStream(session, nullptr, 0, 1, &status), 0);
      if (status & QALVO_RECOG_STATUS_RESULT_READY) TakeText(session, texts);
    }
    return texts;
  }

  ServerProcess server_;
  std::unique_ptr<TestHome> home_;
  WavAudio audio_;
};

TEST_F(Chain, StreamingFromTheConfigurationMakesTheFileOneTask) {
  WriteConf(/*stream=*/true);
  ASSERT_EQ(Qalvo_Init(server_.address().c_str()), 0);
  int session = 0;
  ASSERT_EQ(Qalvo_SessionStart("freetalk", &session), 0);
  intptr_t stream = -1;
  // Reading the parameter back confirms that the configuration file's stream=1 reached the
  // session.
  ASSERT_EQ(Qalvo_GetParam(session, QALVO_PARAM_STREAM, &stream), 0);
  EXPECT_EQ(stream, 1);

  std::vector<std::string> texts = RecognizeFile(session, true);
  ASSERT_FALSE(texts.empty());
  // One task spans every chunk: the last answer covers the whole second of audio.
  EXPECT_THAT(texts.back(), HasSubstr("1.00 秒"));
  // Four chunks went into the one task, so the last answer names the fourth piece.
  EXPECT_THAT(texts.back(), HasSubstr("第4段"));
  EXPECT_EQ(Qalvo_SessionStop(session), 0);
  EXPECT_EQ(Qalvo_End(), 0);
}

TEST_F(Chain, WithoutStreamingEveryChunkIsATaskOfItsOwn) {
  WriteConf(/*stream=*/false);
  ASSERT_EQ(Qalvo_Init(server_.address().c_str()), 0);
  int session = 0;
  ASSERT_EQ(Qalvo_SessionStart("asr.cloud.freetalk", &session), 0);
  std::vector<std::string> texts = RecognizeFile(session, false);
  // One result per chunk: four chunks give four texts.
  ASSERT_EQ(texts.size(), 4u);
  for (const std::string &text : texts) EXPECT_THAT(text, HasSubstr("第1段"));
  EXPECT_THAT(texts.back(), HasSubstr("0.23 秒"));  // 7424 bytes left over
  EXPECT_EQ(Qalvo_SessionStop(session), 0);
  EXPECT_EQ(Qalvo_End(), 0);
}

TEST_F(Chain, ThreeCyclesInOneProcessNumberSessionsFrom10000) {
  WriteConf(/*stream=*/true);
  // Each cycle runs Init, sessions and End again. The session numbers restart at 10000 each time,
  // which shows that End resets the numbering.
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(Qalvo_Init(server_.address().c_str()), 0);
    int first = 0, second = 0;
    ASSERT_EQ(Qalvo_SessionStart("freetalk", &first), 0);
    ASSERT_EQ(Qalvo_SessionStart("freetalk", &second), 0);
    EXPECT_EQ(first, 10000);
    EXPECT_EQ(second, 10001);
    EXPECT_FALSE(RecognizeFile(first, true).empty());
    // End refuses while sessions remain and leaves everything usable.
    EXPECT_EQ(Qalvo_End(), QALVO_ERR_SESSIONS_REMAIN);
    EXPECT_EQ(Qalvo_SessionStop(second), 0);
    EXPECT_EQ(Qalvo_SessionStop(first), 0);
    ASSERT_EQ(Qalvo_End(), 0);
  }
}

TEST_F(Chain, UnreachableServerFailsInit) {
  WriteConf(false);
  std::string address = server_.address();
  server_.Stop();
  EXPECT_EQ(Qalvo_Init(address.c_str()), QALVO_ERR_FAILED);
  int session = 0;
  // A failed Init leaves the SDK uninitialised, so a later session start is refused with the
  // not-initialised code.
  EXPECT_EQ(Qalvo_SessionStart("freetalk", &session), QALVO_ERR_NOT_INIT);
}

}  // namespace
