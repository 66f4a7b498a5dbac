// The client-library engine over the real chain: libQalvo_SDK.so loads the real
// libTalvexProxy.so from a temporary NIMBREL_HOME, which talks over TCP to the stand-in
// recogniser running in this process, scripted reply by reply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text/text_codec.h"
#include "qalvo_sdk.h"
#include "sdk/tests/server_process.h"
#include "service/CommonSrc/ASRVeskel.h"
#include "tests/support/nimbrel_home.h"
#include "tests/support/temp_dir.h"

namespace ASR {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr char kStandin[] = MORVIK_BINARY_DIR "/standins/recogniser/recogniser-standin";

std::string Line(int begin, int id, int status, const std::string &utf8) {
  return SentenceLine(begin, id, status, utf8);
}

// What reached the result callback: device handle, channel and the text in UTF-8 (the
// engine hands out code page 936).
struct Delivered {
  int64_t device;
  int channel;
  std::string text;
};

std::mutex g_mutex;
std::vector<Delivered> g_delivered;

int Collect(int64_t device, int channel, uint16_t, std::string, const char *text, int len) {
  EXPECT_EQ(static_cast<size_t>(len), std::strlen(text));
  std::lock_guard<std::mutex> lock(g_mutex);
  g_delivered.push_back({device, channel, text});
  return 1;
}

std::vector<std::string> Texts(int64_t device = -1) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<std::string> texts;
  for (const Delivered &d : g_delivered) {
    if (device == -1 || d.device == device) texts.push_back(d.text);
  }
  return texts;
}

std::string Gbk(const std::string &utf8) {
  std::string out(utf8.size() * 2 + 1, '\0');
  const int n = Utf8ToAnsi(utf8.c_str(), out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

class VeskelChain : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new morvik_test::TempDir("veskel_chain");
    home_ = &dir_->path();
    // A real-time stream per session of 16 kHz audio; the libraries log to a file.
    morvik_test::MakeNimbrelHome(
        *home_, MORVIK_BINARY_DIR "/proxy/libTalvexProxy.so",
        "[engine]\nsample_rate=16000\n[default]\nstream=3\naudio_format=6\n", "INFO", "chain.log");
    setenv("NIMBREL_HOME", home_->c_str(), 1);
  }

  static void TearDownTestSuite() {
    delete dir_;
    home_ = nullptr;
  }

  void SetUp() override {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_delivered.clear();
  }

  // Starts the stand-in recogniser with these replies for the first requests, in order,
  // and "default" for the rest (or the given arguments as they are).
  void Serve(const std::vector<std::string> &replies, std::vector<std::string> args = {}) {
    for (const std::string &reply : replies) {
      args.push_back("--reply");
      args.push_back(reply);
    }
    ASSERT_TRUE(server_.Start(kStandin, args)) << server_.error();
  }

  // An opened adapter on device `device`, channel 100.
  std::unique_ptr<ASRVeskel> Opened(int64_t device = 1) {
    auto engine = std::make_unique<ASRVeskel>(server_.address().c_str());
    EXPECT_EQ(engine->Open(device, CHANNEL_MONO, nullptr, Collect), 1);
    return engine;
  }

  static int Chunk(ASRVeskel &engine, char fill = 1, void *outBuf = nullptr,
                   int *outLen = nullptr) {
    std::vector<char> chunk(ASRXX::kChunkBytes, fill);
    return engine.Recognize(chunk.data(), static_cast<int>(chunk.size()), outBuf, outLen);
  }

  ServerProcess server_;
  static morvik_test::TempDir *dir_;
  static const std::string *home_;
};

morvik_test::TempDir *VeskelChain::dir_ = nullptr;
const std::string *VeskelChain::home_ = nullptr;

// A reply of freetalk segments "START:TEXT;...".
std::string Say(const std::string &segments, const std::string &base = "default") {
  return base + ",say=" + segments;
}

TEST_F(VeskelChain, SentenceGrowsAsPartialsAndIsFinishedByTheNextStartTime) {
  Serve({Say("1000:今天"), Say("1000:今天天气"), Say("5000:很好")});
  auto engine = Opened();
  ASSERT_EQ(Chunk(*engine), 1);
  ASSERT_EQ(Chunk(*engine), 1);
  EXPECT_THAT(Texts(),
              ElementsAre(Gbk(Line(1000, 0, 1, "今天")), Gbk(Line(1000, 0, 1, "今天天气"))));
  ASSERT_EQ(Chunk(*engine), 1);
  EXPECT_THAT(Texts(),
              ElementsAre(Gbk(Line(1000, 0, 1, "今天")), Gbk(Line(1000, 0, 1, "今天天气")),
                          Gbk(Line(1000, 0, 0, "今天天气")), Gbk(Line(5000, 1, 1, "很好"))));
  // The exact bytes of one line, in code page 936.
  EXPECT_EQ(Texts()[3],
            "{\"begin_time\":5000,\"end_time\":-1,\"sentence_id\":1,\"status_code\":1,"
            "\"text\":\"\xBA\xDC\xBA\xC3\"}");
}

TEST_F(VeskelChain, TwoSegmentsInOneReply) {
  Serve({Say("0:W"), Say("1000:X;2000:Y")});
  auto engine = Opened();
  ASSERT_EQ(Chunk(*engine), 1);
  ASSERT_EQ(Chunk(*engine), 1);
  EXPECT_THAT(Texts(), ElementsAre(Line(0, 0, 1, "W"), Line(0, 0, 0, "W"), Line(1000, 1, 1, "X"),
                                   Line(1000, 1, 0, "X"), Line(2000, 2, 1, "Y")));
}

TEST_F(VeskelChain, NoResultReadyHandsOutNothing) {
  Serve({Say("1000:X", "default,status=0")});
  auto engine = Opened();
  std::vector<char> out(64, 'z');
  int outLen = -5;
  ASSERT_EQ(Chunk(*engine, 1, out.data(), &outLen), 1);
  EXPECT_EQ(outLen, 0);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(VeskelChain, OutBufHoldsThePartialLinesEachWithTwoZeroBytes) {
  Serve({Say("1000:X;2000:语音")});
  auto engine = Opened();
  std::vector<char> out(4096, 'z');
  int outLen = -1;
  ASSERT_EQ(Chunk(*engine, 1, out.data(), &outLen), 1);
  const std::string first = Line(1000, 0, 1, "X");
  const std::string second = Gbk(Line(2000, 1, 1, "语音"));
  // The final line of X went to the callback only.
  const std::string expected = first + '\0' + '\0' + second + '\0' + '\0';
  ASSERT_EQ(outLen, static_cast<int>(first.size() + 2 + second.size() + 2));
  EXPECT_EQ(std::string(out.data(), static_cast<size_t>(outLen)), expected);
  EXPECT_EQ(out[outLen], 'z');
  EXPECT_EQ(Texts().size(), 3u);
}

TEST_F(VeskelChain, LinesLongerThan1024BytesArriveWhole) {
  std::string text;
  for (int i = 0; i < 700; ++i) text += "长";  // 1400 bytes in code page 936
  Serve({Say("0:" + text), Say("900:短")});
  auto engine = Opened();
  std::vector<char> out(8192, 'z');
  int outLen = 0;
  ASSERT_EQ(Chunk(*engine, 1, out.data(), &outLen), 1);
  const std::string line = Gbk(Line(0, 0, 1, text));
  ASSERT_GT(line.size(), 1400u);
  EXPECT_EQ(outLen, static_cast<int>(line.size() + 2));
  EXPECT_EQ(std::string(out.data()), line);
  ASSERT_EQ(Chunk(*engine), 1);
  EXPECT_THAT(Texts(), ElementsAre(line, Gbk(Line(0, 0, 0, text)), Gbk(Line(900, 1, 1, "短"))));
}

TEST_F(VeskelChain, TextIsEscapedInsideTheJsonString) {
  Serve({Say("0:他说\"好\\")});
  auto engine = Opened();
  ASSERT_EQ(Chunk(*engine), 1);
  EXPECT_THAT(Texts(), ElementsAre(Gbk("{\"begin_time\":0,\"end_time\":-1,\"sentence_id\":0,"
                                       "\"status_code\":1,\"text\":\"他说\\\"好\\\\\"}")));
}

TEST_F(VeskelChain, StreamEndTakesTheReadyResultThenClosesTheStream) {
  // The server ends the stream (12) with a result ready; the closing call and the next
  // chunk, which starts a new stream, are answered too.
  Serve({Say("1000:一"), Say("1000:一二", "inner-error:12,status=2"), Say("0:收尾"), Say("0:新")});
  auto engine = Opened();
  ASSERT_EQ(Chunk(*engine), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Chunk(*engine), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("err: 12\n"));
  // The session is not left holding a result: the closing call went out (its answer is
  // handed out as it stands) and the next chunk is recognised.
  ASSERT_EQ(Chunk(*engine), 1);
  EXPECT_THAT(Texts(),
              ElementsAre(Gbk(Line(1000, 0, 1, "一")), Gbk(Line(1000, 0, 1, "一二")),
                          Gbk(Line(1000, 0, 0, "一二")), Gbk("收尾"), Gbk(Line(0, 1, 1, "新"))));
}

TEST_F(VeskelChain, OtherErrorsDropTheChunkAndKeepTheSession) {
  Serve({"inner-error:7", Say("0:好")});
  auto engine = Opened();
  testing::internal::CaptureStdout();
  EXPECT_EQ(Chunk(*engine), -1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("err: 7\n"));
  EXPECT_EQ(Chunk(*engine), 1);
  EXPECT_THAT(Texts(), ElementsAre(Gbk(Line(0, 0, 1, "好"))));
}

TEST_F(VeskelChain, EndOfStreamFinishesTheSentenceThenHandsOutTheClosingTexts) {
  Serve({Say("300:最后一句"), Say("0:全文;800:其余"), Say("100:下一段")});
  auto engine = Opened();
  ASSERT_EQ(Chunk(*engine), 1);
  std::vector<char> out(256, 'z');
  int outLen = -1;
  EXPECT_EQ(engine->Recognize(nullptr, 0, out.data(), &outLen), 1);
  const std::string all = Gbk("全文"), rest = Gbk("其余");
  EXPECT_EQ(std::string(out.data(), static_cast<size_t>(outLen)),
            all + '\0' + '\0' + rest + '\0' + '\0');
  // The next sentence, in a new stream, has the next id.
  ASSERT_EQ(Chunk(*engine), 1);
  EXPECT_THAT(Texts(),
              ElementsAre(Gbk(Line(300, 0, 1, "最后一句")), Gbk(Line(300, 0, 0, "最后一句")), all,
                          rest, Gbk(Line(100, 1, 1, "下一段"))));
}

TEST_F(VeskelChain, CloseHandsOutTheLastSentenceAsFinal) {
  Serve({Say("2000:没说完")});
  auto engine = Opened(7);
  ASSERT_EQ(Chunk(*engine), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(engine->Close(), 1);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("关闭Session ..... \n"));
  EXPECT_THAT(Texts(7),
              ElementsAre(Gbk(Line(2000, 0, 1, "没说完")), Gbk(Line(2000, 0, 0, "没说完"))));
  EXPECT_EQ(engine->Close(), -1);
  EXPECT_EQ(Chunk(*engine), -1);
  // Nothing pending: closing hands out nothing.
  auto second = Opened(8);
  EXPECT_EQ(second->Close(), 1);
  EXPECT_TRUE(Texts(8).empty());
}

TEST_F(VeskelChain, AdaptersKeepTheirOwnSentences) {
  Serve({Say("1000:左"), Say("3000:右"), Say("5000:左二")});
  auto left = Opened(1);
  auto right = Opened(2);
  ASSERT_EQ(Chunk(*left), 1);
  ASSERT_EQ(Chunk(*right), 1);
  ASSERT_EQ(Chunk(*left), 1);
  // The right adapter's sentence at 3000 did not finish the left one's at 1000, and the
  // left one's sentence ids are its own.
  EXPECT_THAT(Texts(2), ElementsAre(Gbk(Line(3000, 0, 1, "右"))));
  EXPECT_THAT(Texts(1), ElementsAre(Gbk(Line(1000, 0, 1, "左")), Gbk(Line(1000, 0, 0, "左")),
                                    Gbk(Line(5000, 1, 1, "左二"))));
}

// A chunk of 256 ms: a tone, or silence.
std::vector<char> AudioChunk(bool loud) {
  std::vector<char> chunk(ASRXX::kChunkBytes, 0);
  if (!loud) return chunk;
  for (size_t i = 0; i < chunk.size() / 2; ++i) {
    const auto v = static_cast<int16_t>(6000 * std::sin(static_cast<double>(i) * 0.2));
    chunk[2 * i] = static_cast<char>(v & 0xFF);
    chunk[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  return chunk;
}

TEST_F(VeskelChain, AdaptersRecognisingAtOnceNeverCompleteEachOthersSentences) {
  // The stand-in finds the sentences of each stream's audio: loud stretches split at pauses
  // of half a second. Each adapter has its own rhythm (1 loud, 0 quiet, 256 ms per chunk),
  // so its sentence k (id k, from 0) reads "第k+1句" in every one of its lines.
  Serve({}, {"--sentences"});
  const std::string rhythms[] = {"110001100011000110001100011000",
                                 "111100001111000011110000111100"};
  std::vector<std::unique_ptr<ASRVeskel>> engines;
  for (int d = 1; d <= 2; ++d) engines.push_back(Opened(d));
  std::vector<std::thread> workers;
  for (int d = 1; d <= 2; ++d) {
    workers.emplace_back([&, d] {
      for (const char c : rhythms[d - 1]) {
        std::vector<char> chunk = AudioChunk(c == '1');
        EXPECT_EQ(engines[d - 1]->Recognize(chunk.data(), static_cast<int>(chunk.size()), nullptr,
                                            nullptr),
                  1);
      }
    });
  }
  for (std::thread &t : workers) t.join();
  for (int d = 1; d <= 2; ++d) {
    const std::string &rhythm = rhythms[d - 1];
    const int loudChunks = static_cast<int>(std::count(rhythm.begin(), rhythm.end(), '1'));
    const int sentences = d == 1 ? 6 : 4;
    const std::vector<std::string> texts = Texts(d);
    // At least one partial line per loud chunk (a quiet chunk may end a loud 20 ms frame),
    // and a final line for every sentence but the last.
    EXPECT_GE(texts.size(), static_cast<size_t>(loudChunks + sentences - 1));
    int finals = 0;
    for (const std::string &text : texts) {
      const std::string json = platform::Cp936ToUtf8(text);
      const size_t at = json.find("\"sentence_id\":");
      ASSERT_NE(at, std::string::npos) << json;
      const int id = std::atoi(json.c_str() + at + 14);
      EXPECT_THAT(json, HasSubstr("\"text\":\"第" + std::to_string(id + 1) + "句 ")) << json;
      if (json.find("\"status_code\":0") != std::string::npos) {
        EXPECT_EQ(id, finals++) << json;
      }
    }
    EXPECT_EQ(finals, sentences - 1);
  }
}

TEST_F(VeskelChain, OpenAndRecognizeRefuseInTheWrongState) {
  Serve({});
  ASRVeskel engine(server_.address().c_str());
  EXPECT_EQ(Chunk(engine), -1);
  EXPECT_EQ(engine.Close(), -1);
  ASSERT_EQ(engine.Open(1, CHANNEL_MONO, nullptr, Collect), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(engine.Open(1, CHANNEL_MONO, nullptr, Collect), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "已经初始化.....\n");
}

TEST_F(VeskelChain, FailedInitIsNotCountedAndALaterAdapterTriesAgain) {
  ASSERT_EQ(ASRVeskel::InitCount(), 0);
  // Nothing listens on port 1 of this machine: the proxy's probe fails the Init.
  testing::internal::CaptureStdout();
  auto failed = std::make_unique<ASRVeskel>("127.0.0.1:1");
  EXPECT_FALSE(failed->Counted());
  EXPECT_EQ(ASRVeskel::InitCount(), 0);
  EXPECT_EQ(failed->Open(1, CHANNEL_MONO, nullptr, Collect), -1);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_THAT(printed, HasSubstr("Qalvo_Init Ip=127.0.0.1:1 \n"));
  EXPECT_THAT(printed, HasSubstr("Qalvo_Init failed![1 ,请查阅汀络错误代码] \n"
                                 "Qalvo_Init failed with code 1 (QALVO_ERR_FAILED): no "
                                 "recogniser server accepted a connection at 127.0.0.1:1\n"));
  EXPECT_THAT(printed, HasSubstr("Qalvo_Init failed! ASRVeskel::m_uInitCount=0\n"));

  Serve({});
  auto good = std::make_unique<ASRVeskel>(server_.address().c_str());
  EXPECT_TRUE(good->Counted());
  // Counted without a second Init, whatever its address.
  auto later = std::make_unique<ASRVeskel>("127.0.0.1:1");
  EXPECT_TRUE(later->Counted());
  EXPECT_EQ(ASRVeskel::InitCount(), 2);
  EXPECT_EQ(later->Open(3, CHANNEL_MONO, nullptr, Collect), 1);
  failed.reset();
  EXPECT_EQ(ASRVeskel::InitCount(), 2);
  later.reset();
  good.reset();
  EXPECT_EQ(ASRVeskel::InitCount(), 0);
  // The API was ended: a session cannot start until an adapter initialises it again.
  int session = 0;
  EXPECT_NE(Qalvo_SessionStart("freetalk", &session), 0);
}

TEST(Utf8ToAnsi, SizesAndConversion) {
  EXPECT_EQ(Utf8ToAnsi(nullptr, nullptr, 0), 0);
  EXPECT_EQ(Utf8ToAnsi("语音a", nullptr, 0), 6);
  char buffer[8];
  EXPECT_EQ(Utf8ToAnsi("语音a", buffer, 5), 0);
  ASSERT_EQ(Utf8ToAnsi("语音a", buffer, 6), 6);
  EXPECT_STREQ(buffer,
               "\xD3\xEF\xD2\xF4"
               "a");
  // No code page 936 form: a question mark.
  ASSERT_EQ(Utf8ToAnsi("\xF0\x9F\x98\x80", buffer, sizeof buffer), 2);
  EXPECT_STREQ(buffer, "?");
}

}  // namespace
}  // namespace ASR
