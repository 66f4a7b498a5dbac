// The eight exports as a caller sees them, over test engines: the devices they list and
// name, a device that reports to the caller's own callback, and engines driven block by
// block, with the answers for handle 0, unknown handles and unknown kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text/text_codec.h"
#include "service/CommonSrc/tests/pipeline_test_util.h"
#include "service/api/include/sonivex.h"

namespace ASR {
namespace {

using capture_test::ScopedEnv;
using namespace pipeline_test;

// What the caller's C callback received.
struct CallerResult {
  int64_t deviceHandle;
  int channelCode;
  uint16_t speakerId;
  // The path and the text are copied into strings because the callback's two texts are valid only
  // during the call, so keeping the pointers would leave them dangling once the callback returns.
  std::string soundPath;
  std::string text;
  int textLen;
};

// The callback runs on the device's recognition threads while the test thread reads the results,
// so every access to g_results goes through this lock.
std::mutex g_resultsLock;
std::vector<CallerResult> g_results;

int CallerCallback(int64_t deviceHandle, int channelCode, uint16_t speakerId, const char *soundPath,
                   const char *text, int textLen) {
  std::lock_guard<std::mutex> lock(g_resultsLock);
  g_results.push_back({deviceHandle, channelCode, speakerId, soundPath, text, textLen});
  return 1;
}

// A test engine's behaviour with the given answers, reporting every `resultEvery` chunks.
TestEngine::Behaviour Behaving(int openAnswer, int recognizeAnswer, int resultEvery) {
  TestEngine::Behaviour behaviour;
  behaviour.openAnswer = openAnswer;
  behaviour.recognizeAnswer = recognizeAnswer;
  behaviour.resultEvery = resultEvery;
  return behaviour;
}

// Answers a copy taken under the lock, so WaitFor predicates and loops can read it while callbacks
// keep appending.
std::vector<CallerResult> CallerResults() {
  std::lock_guard<std::mutex> lock(g_resultsLock);
  return g_results;
}

class ASRApiTest : public PipelineTest {
 protected:
  // g_results is global and outlives each test, so it is emptied here; otherwise results from an
  // earlier test's device would count toward the WaitFor thresholds below.
  void SetUp() override {
    PipelineTest::SetUp();
    std::lock_guard<std::mutex> lock(g_resultsLock);
    g_results.clear();
  }
  void UseDeviceList(const std::string &list) {
    // The old device list is released before the new one is made, so the two settings never exist
    // at once.
    devices_.reset();
    devices_ = std::make_unique<ScopedEnv>(platform::kAudioDevicesVariable, list);
  }
  std::string MonoFile() { return WriteWav("mono.wav", 1, Positions(0, 32000)); }

  std::unique_ptr<ScopedEnv> devices_;
};

TEST_F(ASRApiTest, ListsTheFileDevicesWithTheirNamesInCodePage936) {
  // 30 characters: the list keeps them, but in code page 936 they need 58 bytes, so the
  // caller's 32-byte buffer gets 15 whole characters (30 bytes) and the NUL.
  const std::string longName = "会议室麦克风一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯";
  const std::string wav = MonoFile();
  // Three entries separated by ';', each name=file:path, all reading the same WAV; the list is
  // UTF-8 while ASRGetDeviceName answers in code page 936.
  UseDeviceList("会议室=file:" + wav + ";" + longName + "=file:" + wav + ";USB=file:" + wav);
  ASSERT_EQ(ASRGetDeviceCount(), 3);

  char name[32];
  // Filling the buffer with 'x' first makes the string comparison prove that the function wrote
  // its own NUL rather than meeting a stale one.
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(ASRGetDeviceName(0, name), 1);
  EXPECT_EQ(std::string(name), platform::Utf8ToCp936("会议室"));
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(ASRGetDeviceName(1, name), 1);
  // ASRGetDeviceName cuts at 31 bytes: 15 two-byte characters take 30, and the 16th would need
  // bytes 31 and 32, so it is dropped whole and the name ends at 30.
  EXPECT_EQ(std::string(name), platform::Utf8ToCp936(longName).substr(0, 30));
  EXPECT_EQ(ASRGetDeviceName(2, name), 1);
  EXPECT_STREQ(name, "USB");

  // 3 is one past the count, 100 far beyond it and -1 negative; each must still leave an empty
  // name, because the NUL is written before the range check.
  for (int unknown : {3, 100, -1}) {
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(ASRGetDeviceName(unknown, name), -1) << unknown;
    EXPECT_EQ(name[0], '\0') << unknown;
  }
  EXPECT_EQ(ASRGetDeviceName(0, nullptr), -1);

  UseDeviceList("");
  EXPECT_EQ(ASRGetDeviceCount(), 0);
  // Type 3 is ASR_TYPE_CLIENT_MONO; with no devices listed, index 0 is out of range and the open
  // answers 0.
  EXPECT_EQ(ASROpen(3, 0, const_cast<char *>("R"), nullptr, 0, CallerCallback), 0);
}

TEST_F(ASRApiTest, ADeviceReportsToTheCallersCallbackUntilItCloses) {
  UseDeviceList("Mic=file:" + MonoFile() + ",speed=0,eof=silence");
  TestEngine::Behaviour behaviour;
  behaviour.resultEvery = 1;
  UseTestEngines(behaviour);
  // The role comes in code page 936 and names the recording in UTF-8.
  const std::string role = platform::Utf8ToCp936("张三");
  const int64_t handle =
      ASROpen(3, 0, const_cast<char *>(role.c_str()), const_cast<char *>("h"), 7, CallerCallback);
  ASSERT_NE(handle, 0);
  ASSERT_TRUE(made_->At(0));
  // Host "h" and port 7 reach the engine joined as "h:7".
  EXPECT_EQ(made_->At(0)->hostPort, "h:7");
  EXPECT_EQ(made_->At(0)->role, "张三");

  // Two results are awaited before the option is set, so results exist from before the speaker id
  // changes.
  ASSERT_TRUE(WaitFor([] { return CallerResults().size() >= 2; }));
  // Any value other than the 0 a device starts with; only the last result is checked for it at
  // 567.
  uint16_t speaker = 0x0206;
  EXPECT_EQ(ASRSetOpt(handle, ASR_OPT_SPEAKER_ID, &speaker, sizeof speaker), 1);
  const size_t seen = CallerResults().size();
  // Two more results after the option make sure at least one was produced after the id reached the
  // engine.
  ASSERT_TRUE(WaitFor([&] { return CallerResults().size() >= seen + 2; }));
  EXPECT_EQ(ASRClose(handle), 1);
  const size_t atClose = CallerResults().size();

  const std::vector<CallerResult> results = CallerResults();
  for (const CallerResult &r : results) {
    EXPECT_EQ(r.deviceHandle, handle);
    EXPECT_EQ(r.channelCode, ASR_CHANNEL_MONO);
    // rfind(prefix, 0) == 0 is a starts-with test: every recording lies in the test's audio folder
    // and is named with the UTF-8 role.
    EXPECT_EQ(r.soundPath.rfind(audioFolder_, 0), 0u) << r.soundPath;
    EXPECT_NE(r.soundPath.find("-张三.mp3"), std::string::npos) << r.soundPath;
    EXPECT_EQ(r.text.rfind("{\"chunk\":", 0), 0u) << r.text;
    // textLen counts the bytes of the text without its NUL.
    EXPECT_EQ(r.textLen, static_cast<int>(r.text.size()));
  }
  EXPECT_EQ(results.back().speakerId, 0x0206);
  EXPECT_TRUE(made_->At(0)->destroyed);

  // Closed: the handle is refused and nothing more arrives.
  EXPECT_EQ(ASRClose(handle), -1);
  EXPECT_EQ(ASRSetOpt(handle, ASR_OPT_SPEAKER_ID, &speaker, sizeof speaker), -1);
  EXPECT_EQ(CallerResults().size(), atClose);
}

TEST_F(ASRApiTest, ADeviceWithoutCallbackRunsAndStaysSilent) {
  UseDeviceList("Mic=file:" + MonoFile() + ",speed=0,eof=silence");
  UseTestEngines(Behaving(1, 1, 1));
  // Type 4 is client stereo, so "L$R" is split at '$' into a left and a right role; with a null
  // callback no trampoline is installed and nothing may reach g_results.
  const int64_t handle = ASROpen(4, 0, const_cast<char *>("L$R"), nullptr, 0, nullptr);
  ASSERT_NE(handle, 0);
  ASSERT_TRUE(WaitFor([&] { return made_->Count() == 2 && made_->At(1)->Chunks() >= 2; }));
  EXPECT_EQ(made_->At(0)->role, "L");
  EXPECT_EQ(made_->At(1)->role, "R");
  EXPECT_EQ(ASRClose(handle), 1);
  EXPECT_TRUE(CallerResults().empty());
}

TEST_F(ASRApiTest, AFailedOpenAnswersZeroAndLeavesNothingBehind) {
  UseDeviceList("Mic=file:" + MonoFile());
  // The engine refuses to open, so Init fails and ASROpen removes the device from its table and
  // frees it with its engine.
  UseTestEngines(Behaving(-1, 1, 0));
  EXPECT_EQ(ASROpen(3, 0, const_cast<char *>("R"), nullptr, 0, CallerCallback), 0);
  ASSERT_EQ(made_->Count(), 1u);
  EXPECT_TRUE(made_->At(0)->destroyed);

  // Default engines, so the two failures below come from the unknown device index and the unknown
  // type, not from the engine.
  UseTestEngines({});
  EXPECT_EQ(ASROpen(3, 5, const_cast<char *>("R"), nullptr, 0, CallerCallback), 0);  // no device 5
  EXPECT_EQ(ASROpen(9, 0, const_cast<char *>("R"), nullptr, 0, CallerCallback), 0);  // no type 9
}

TEST_F(ASRApiTest, HandleZeroIsRefusedEverywhere) {
  uint16_t speaker = 1;
  EXPECT_EQ(ASRSetOpt(0, ASR_OPT_SPEAKER_ID, &speaker, 2), -1);
  EXPECT_EQ(ASRClose(0), -1);
  EXPECT_EQ(ASRXXClose(0), -1);
  // Sentinels: a -1 for handle 0 must come before anything is read or written.
  char out[16] = "untouched";
  int outLen = 12345;
  EXPECT_EQ(ASRXXSRRun(0, out, 4, out, &outLen), -1);
  EXPECT_EQ(outLen, 12345);
  EXPECT_STREQ(out, "untouched");
}

TEST_F(ASRApiTest, EngineKindsMapToTheirEnginesAndOtherKindsAnswerMinusOne) {
  UseTestEngines({});
  // Each of these kinds maps to device type 0, so ASRXXOpen answers -1 before any engine is made
  // and the count stays 0.
  for (int kind : {4, 0, -1, 5}) EXPECT_EQ(ASRXXOpen(kind, nullptr, 0), -1) << kind;
  EXPECT_EQ(made_->Count(), 0u);

  const int64_t xunfei = ASRXXOpen(ASR_ENGINE_XUNFEI, nullptr, 0);
  const int64_t client = ASRXXOpen(ASR_ENGINE_CLIENT, const_cast<char *>("10.0.0.1"), 8100);
  const int64_t cloud = ASRXXOpen(ASR_ENGINE_CLOUD, const_cast<char *>("c"), 443);
  ASSERT_EQ(made_->Count(), 3u);
  for (int64_t h : {xunfei, client, cloud}) EXPECT_GT(h, 0);
  // Kinds 1, 2 and 3 become device types 1, 3 and 5.
  EXPECT_EQ(made_->At(0)->asrType, 1);
  EXPECT_EQ(made_->At(1)->asrType, 3);
  EXPECT_EQ(made_->At(2)->asrType, 5);
  // Opened under its own handle, channel 0, without a host text; never started.
  EXPECT_EQ(made_->At(1)->deviceHandle, client);
  EXPECT_EQ(made_->At(1)->channelCode, 0);
  EXPECT_EQ(made_->At(1)->starts, 0);
  for (int64_t h : {xunfei, client, cloud}) EXPECT_EQ(ASRXXClose(h), 1);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(made_->At(i)->destroyed);
  // The first close removed the handle from the table, so a second close finds nothing.
  EXPECT_EQ(ASRXXClose(client), -1);
}

TEST_F(ASRApiTest, AnEngineThatCannotBeMadeOrOpenedAnswersZero) {
  // A maker that answers null makes ASRXXOpen answer 0 before Open is tried.
  ASR::SetEngineMaker([](int, const std::string &, int) { return nullptr; });
  EXPECT_EQ(ASRXXOpen(ASR_ENGINE_CLIENT, nullptr, 0), 0);
  UseTestEngines(Behaving(-1, 1, 0));
  EXPECT_EQ(ASRXXOpen(ASR_ENGINE_XUNFEI, nullptr, 0), 0);
  ASSERT_EQ(made_->Count(), 1u);
  // The engine whose Open failed is freed when ASRXXOpen returns 0 and its unique_ptr goes out of
  // scope.
  EXPECT_TRUE(made_->At(0)->destroyed);
}

TEST_F(ASRApiTest, AudioGoesStraightToTheEngineBlockByBlock) {
  UseTestEngines(Behaving(1, 1, 0));
  const int64_t handle = ASRXXOpen(ASR_ENGINE_XUNFEI, nullptr, 0);
  ASSERT_GT(handle, 0);
  const std::string block = Bytes(Positions(0, 1000));  // any size, not a chunk
  char out[8];
  std::memset(out, 'x', sizeof out);
  int outLen = sizeof out;
  // Length 2000 is the whole block, as the Audio() comparison on the next line requires.
  EXPECT_EQ(ASRXXSRRun(handle, const_cast<char *>(block.data()), 2000, out, &outLen), 1);
  EXPECT_EQ(made_->At(0)->Audio(), block);
  // A test engine has no bounded way to hand out results: nothing is copied.
  EXPECT_EQ(outLen, 0);
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 'x'));
  EXPECT_EQ(ASRXXClose(handle), 1);

  // The cloud engine writes nothing and leaves *outLen.
  UseTestEngines(Behaving(1, -1, 0));
  const int64_t cloud = ASRXXOpen(ASR_ENGINE_CLOUD, const_cast<char *>("c"), 443);
  outLen = 77;
  EXPECT_EQ(ASRXXSRRun(cloud, const_cast<char *>(block.data()), 2000, out, &outLen), -1);
  EXPECT_EQ(outLen, 77);
  EXPECT_EQ(made_->At(0)->Audio(), block);
  EXPECT_EQ(ASRXXClose(cloud), 1);
}

}  // namespace
}  // namespace ASR
