/*
 * Tests the ASRXX pipeline through TestEngine, which writes what it receives into a shared Record.
 * Calls must come in the order Open, Start, PushAudio, Stop, Close. Pushed audio goes into a ring,
 * and a worker thread takes it out in whole chunks. Each chunk goes to the engine's Recognize and
 * to an MP3 recording. The tests cover the state rules, chunk order, the FinishPending deadline,
 * skipping ahead after a ring overrun, the volume gate, recording names, the speaker id, and Stop
 * called from the result callback.
 */
#include "service/CommonSrc/ASRXX.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <regex>

#include "service/CommonSrc/TestEngine.h"
#include "service/CommonSrc/tests/pipeline_test_util.h"

namespace ASR {
namespace {

using namespace pipeline_test;

// The device handle given to Open; results are checked to carry it back unchanged.
constexpr int64_t kHandle = 0x7f001234;

// A latch a test opens once.
class Gate {
 public:
  // The predicate form returns at once if Open came first, and it ignores spurious wakeups.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
  }
  void Open() {
    // The flag is set under the lock before notifying, so a waiter between its check and its wait
    // cannot miss it. The gate never closes again, so each use needs a fresh Gate.
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

class ASRXXTest : public PipelineTest {
 protected:
  std::unique_ptr<TestEngine> NewEngine(TestEngine::Behaviour behaviour = {}, int asrType = 3) {
    // A fresh Record for each engine, so a second engine in one test counts its chunks from zero.
    // The default type 3 takes 8192-byte chunks.
    record_ = std::make_shared<TestEngine::Record>();
    return std::make_unique<TestEngine>(asrType, std::move(behaviour), record_);
  }
  // Pushes samples in pieces of at most 96,000 bytes.
  static void Push(ASRXX &engine, const std::vector<int16_t> &samples) {
    // PushAudio refuses more than 96,000 bytes per call. For example, 960,000 bytes go in as ten
    // calls.
    const std::string bytes = Bytes(samples);
    for (size_t at = 0; at < bytes.size(); at += 96000) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(96000, bytes.size() - at));
      ASSERT_EQ(engine.PushAudio(bytes.data() + at, n), 1);
    }
  }
  bool WaitForChunks(int n) {
    // Polls through WaitFor until the engine has seen at least n chunks; returns false if that
    // never happens within WaitFor's limit.
    return WaitFor([&] { return record_->Chunks() >= n; });
  }

  std::shared_ptr<TestEngine::Record> record_;
};

TEST_F(ASRXXTest, PushAcceptsOneToNinetySixThousandBytesOfAStartedEngine) {
  auto engine = NewEngine();
  const std::string data(96001, '\x01');
  EXPECT_EQ(engine->PushAudio(data.data(), 100), -1);  // not opened
  EXPECT_EQ(engine->Start("R"), -1);
  EXPECT_EQ(engine->Stop(), -1);
  ASSERT_EQ(engine->Open(kHandle, CHANNEL_MONO, "h:1", nullptr), 1);
  EXPECT_EQ(engine->PushAudio(data.data(), 100), -1);  // not started
  ASSERT_EQ(engine->Start("R"), 1);
  EXPECT_EQ(engine->Start("R"), -1);  // already started
  struct Case {
    const void *data;
    uint32_t len;
    int expected;
  };
  // Only lengths from 1 to 96,000 with non-null data are taken. So BytesPushed counts 96,000 + 1 =
  // 96,001, and the refused calls add nothing.
  for (const Case &c : {Case{data.data(), 96000, 1}, Case{data.data(), 96001, -1},
                        Case{data.data(), 0, -1}, Case{nullptr, 10, -1}, Case{data.data(), 1, 1}}) {
    EXPECT_EQ(engine->PushAudio(c.data, c.len), c.expected) << c.len << " bytes";
  }
  EXPECT_EQ(engine->BytesPushed(), 96001u);
  ASSERT_EQ(engine->Stop(), 1);
  EXPECT_EQ(engine->PushAudio(data.data(), 100), -1);  // stopped
}

TEST_F(ASRXXTest, ChunksReachTheEngineWholeAndInOrder) {
  auto engine = NewEngine({}, 5);  // the cloud engine's 4096-byte chunks
  ASSERT_EQ(engine->Open(kHandle, CHANNEL_MONO, "h:1", nullptr), 1);
  ASSERT_EQ(engine->Start("R"), 1);
  // 10,000 samples are 20,000 bytes, which is 4 × 4096 plus a 3616-byte rest. The rest stays in
  // the ring until more audio or FinishPending arrives.
  const std::vector<int16_t> samples = Positions(0, 10000);  // 20,000 bytes: 4 chunks and a rest
  for (size_t at = 0; at < samples.size(); at += 1000) {
    Push(*engine, std::vector<int16_t>(samples.begin() + at, samples.begin() + at + 1000));
  }
  ASSERT_TRUE(WaitForChunks(4));
  std::this_thread::sleep_for(50ms);  // a fifth chunk would come now
  EXPECT_EQ(record_->Chunks(), 4);
  EXPECT_TRUE(record_->Audio() == Bytes(samples).substr(0, 4 * 4096));
}

// What is left short of a chunk goes to the engine, and into the recording, when the
// service waits for the engine to finish before it ends; a worker that cannot catch up in
// time leaves the wait at its deadline.
TEST_F(ASRXXTest, FinishPendingTakesTheRestShorterThanAChunkAndKeepsItsDeadline) {
  auto engine = NewEngine({}, 5);                                        // 4096-byte chunks
  // Nothing is pending before Start, so the call reports success even with a deadline that has
  // already passed.
  EXPECT_TRUE(engine->FinishPending(std::chrono::steady_clock::now()));  // not started
  Gate held;
  TestEngine::Behaviour behaviour;
  // Holding the worker in chunk 1 means the remaining chunks cannot be handled by a deadline of
  // now, so the first FinishPending returns false.
  behaviour.onRecognize = [&](int chunk) {
    if (chunk == 1) held.Wait();
  };
  engine = NewEngine(behaviour, 5);
  ASSERT_EQ(engine->Open(kHandle, CHANNEL_MONO, "h:1", nullptr), 1);
  ASSERT_EQ(engine->Start("R"), 1);
  const std::vector<int16_t> samples = Positions(0, 10000);  // 4 chunks and 3616 bytes
  Push(*engine, samples);
  EXPECT_FALSE(engine->FinishPending(std::chrono::steady_clock::now()));
  held.Open();
  EXPECT_TRUE(engine->FinishPending(std::chrono::steady_clock::now() + kGuard));
  // Four whole chunks plus the 3616-byte rest make five engine calls, and the recording then
  // equals every pushed byte.
  EXPECT_EQ(record_->Chunks(), 5);
  EXPECT_TRUE(record_->Audio() == Bytes(samples));
  // Recording goes on from there in whole chunks.
  Push(*engine, Positions(10000, 2048));
  // The rest was flushed, so the sixth chunk is exactly samples 10,000 to 12,047: the 4096 bytes
  // pushed just before.
  ASSERT_TRUE(WaitForChunks(6));
  EXPECT_TRUE(record_->Audio() == Bytes(Positions(0, 12048)));
  ASSERT_EQ(engine->Stop(), 1);
  ASSERT_EQ(engine->Close(), 1);
  EXPECT_GT(std::filesystem::file_size(engine->SoundPath()), 0u);
}

// The worker is held inside its first Recognize while the capture side goes on writing.
TEST_F(ASRXXTest, AWorkerAWholeRingBehindSkipsToTheLastSecondAndSaysSoOnce) {
  struct Case {
    uint32_t writtenWhileHeld;
    bool callback;
    uint64_t nextChunkAt;  // byte position of the chunk after the held one
    int overrunLines;
  };
  // One 8192-byte chunk is taken before the worker is held, then writtenWhileHeld more bytes
  // arrive. With 960,000 bytes the worker skips to the last 32,000 bytes. With 2 bytes fewer,
  // nothing has been overwritten and it goes on at 8192. Without a callback it skips silently.
  const uint64_t total = 8192 + 960000;
  for (const Case &c : {Case{960000, true, total - 32000, 1},
                        Case{959998, true, 8192, 0},               // nothing overwritten yet
                        Case{960000, false, total - 32000, 0}}) {  // no callback, no line
    SCOPED_TRACE(testing::Message() << c.writtenWhileHeld << " bytes, callback " << c.callback);
    // reports_ is shared across the loop's cases, so each case clears it first.
    reports_->errors.clear();
    Gate held, release;
    TestEngine::Behaviour behaviour;
    behaviour.onRecognize = [&](int chunk) {
      if (chunk == 1) {
        held.Open();
        release.Wait();
      }
    };
    ResultCatcher catcher;
    auto engine = NewEngine(behaviour);
    ASSERT_EQ(
        engine->Open(kHandle, CHANNEL_MONO, "h:1", c.callback ? &ResultCatcher::Callback : nullptr),
        1);
    ASSERT_EQ(engine->Start("R"), 1);
    // (8192 + writtenWhileHeld) / 2 samples. The first 4096 samples fill the chunk the worker is
    // held in.
    const std::vector<int16_t> samples = Positions(0, (8192 + c.writtenWhileHeld) / 2);
    Push(*engine, std::vector<int16_t>(samples.begin(), samples.begin() + 4096));
    held.Wait();
    Push(*engine, std::vector<int16_t>(samples.begin() + 4096, samples.end()));
    release.Open();
    ASSERT_TRUE(WaitForChunks(2));
    const std::string second = record_->Audio().substr(8192, 8192);
    EXPECT_TRUE(second == Bytes(Positions(c.nextChunkAt / 2, 4096)))
        << "the second chunk starts at sample " << Samples(second)[0] << " (mod 30011)";
    if (c.nextChunkAt > 8192) {
      // The rest of the last second follows; then the worker waits for more.
      ASSERT_TRUE(WaitForChunks(4));
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(record_->Chunks(), 4);
    }
    EXPECT_EQ(reports_->Count(kErrorRingOverrun), c.overrunLines);
    if (c.overrunLines > 0) {
      EXPECT_EQ(reports_->Errors().front(), (ErrorLine{kTextRingOverrun, kErrorRingOverrun}));
    }
    EXPECT_EQ(engine->Stop(), 1);
  }
}

TEST_F(ASRXXTest, TheVolumeGateSilencesWhatTheEngineAndTheRecordingGet) {
  auto engine = NewEngine();
  // Peaks of 40 and 25 fall below the minimum of 50, so those two chunks reach both the engine and
  // the recording as zeros. A peak of exactly 50 passes unchanged. Only one too-quiet line is
  // reported for the two quiet chunks.
  SetMinVolume(kHandle, 50);
  ASSERT_EQ(engine->Open(kHandle, CHANNEL_MONO, "h:1", nullptr), 1);
  ASSERT_EQ(engine->Start("R"), 1);
  std::vector<int16_t> samples;
  for (int16_t peak : {40, 25, 50}) {
    std::vector<int16_t> chunk(4096, 1);
    chunk[100] = peak;
    samples.insert(samples.end(), chunk.begin(), chunk.end());
  }
  Push(*engine, samples);
  ASSERT_TRUE(WaitForChunks(3));
  const std::string zeros(8192, '\0');
  const std::string expected = zeros + zeros + Bytes(samples).substr(2 * 8192);
  EXPECT_TRUE(record_->Audio() == expected);
  EXPECT_EQ(reports_->Errors(),
            (std::vector<ErrorLine>{{kTextVoiceTooQuiet, kErrorVoiceTooQuiet}}));
}

TEST_F(ASRXXTest, AFailingRecognizeDoesNotStopTheWorkerOrTheRecording) {
  TestEngine::Behaviour behaviour;
  // Every Recognize answers -1, yet the worker still takes all five chunks and the recording still
  // gets them.
  behaviour.recognizeAnswer = -1;
  auto engine = NewEngine(behaviour);
  ASSERT_EQ(engine->Open(kHandle, CHANNEL_MONO, "h:1", nullptr), 1);
  ASSERT_EQ(engine->Start("R"), 1);
  Push(*engine, Positions(0, 5 * 4096));
  ASSERT_TRUE(WaitForChunks(5));
  const std::string path = engine->SoundPath();
  ASSERT_EQ(engine->Stop(), 1);
  std::error_code ec;
  // Five chunks of 256 ms at 64 kbit/s are about 10 kB of MP3.
  EXPECT_GT(std::filesystem::file_size(path, ec), 8000u) << path;
}

// The name is the first Start's date and time followed by the role, with '/' and the control byte
// each turned into '_'.
TEST_F(ASRXXTest, RecordingsAreNamedByTheFirstStartAndTheRoleAndAppendedTo) {
  auto engine = NewEngine();
  ASSERT_EQ(engine->Open(kHandle, CHANNEL_MONO, "h:1", nullptr), 1);
  ASSERT_EQ(engine->Start("会议/主持\x01人"), 1);
  const std::string name = engine->Mp3Name();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}(-\d\d){5}-会议_主持_人\.mp3)"))) << name;
  // The folder two levels down was created.
  EXPECT_EQ(engine->SoundPath(), audioFolder_ + name);
  Push(*engine, Positions(0, 4 * 4096));
  ASSERT_TRUE(WaitForChunks(4));
  ASSERT_EQ(engine->Stop(), 1);
  std::error_code ec;
  const auto first = std::filesystem::file_size(engine->SoundPath(), ec);
  ASSERT_GT(first, 0u);

  // A restart later in the run writes on at the end of the same file.
  auto again = NewEngine();
  ASSERT_EQ(again->Open(kHandle, CHANNEL_MONO, "h:1", nullptr), 1);
  ASSERT_EQ(again->Start("会议/主持\x01人"), 1);
  EXPECT_EQ(again->SoundPath(), engine->SoundPath());
  Push(*again, Positions(0, 4 * 4096));
  ASSERT_TRUE(WaitForChunks(4));
  ASSERT_EQ(again->Stop(), 1);
  // The second engine with the same role appends to the same file, so the file grows by more than
  // half of its first size.
  EXPECT_GT(std::filesystem::file_size(engine->SoundPath(), ec), first + first / 2);
}

TEST_F(ASRXXTest, WithoutARecordingResultsCarryNoPathAndRecognitionGoesOn) {
  // The recordings folder cannot be made: a file stands where its parent should be.
  std::ofstream(dir_ / "Sound") << "not a folder";
  TestEngine::Behaviour behaviour;
  behaviour.resultEvery = 1;
  ResultCatcher catcher;
  auto engine = NewEngine(behaviour);
  ASSERT_EQ(engine->Open(kHandle, CHANNEL_LEFT, "h:1", &ResultCatcher::Callback), 1);
  testing::internal::CaptureStdout();
  ASSERT_EQ(engine->Start("R"), 1);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("cannot open " + audioFolder_), std::string::npos) << printed;
  EXPECT_EQ(engine->SoundPath(), "");
  Push(*engine, Positions(0, 2 * 4096));
  ASSERT_TRUE(WaitForChunks(2));
  ASSERT_TRUE(WaitFor([&] { return catcher.Results().size() >= 2; }));
  for (const Result &result : catcher.Results()) {
    // The results carry the handle and channel given to Open, even without a recording.
    EXPECT_EQ(result.soundPath, "");
    EXPECT_EQ(result.deviceHandle, kHandle);
    EXPECT_EQ(result.channelCode, CHANNEL_LEFT);
  }
}

TEST_F(ASRXXTest, TheSpeakerIdReachesTheResults) {
  TestEngine::Behaviour behaviour;
  behaviour.resultEvery = 1;
  ResultCatcher catcher;
  auto engine = NewEngine(behaviour);
  const uint16_t id = 0x00AB;
  // SetOpt is refused before Open. Afterwards the id applies only to results made after it is set,
  // so the first result still has 0.
  EXPECT_EQ(engine->SetOpt(ASR_OPT_SPEAKER_ID, &id, 2), -1);  // not opened
  ASSERT_EQ(engine->Open(kHandle, CHANNEL_MONO, "h:1", &ResultCatcher::Callback), 1);
  ASSERT_EQ(engine->Start("R"), 1);
  Push(*engine, Positions(0, 4096));
  ASSERT_TRUE(WaitFor([&] { return catcher.Results().size() == 1; }));
  EXPECT_EQ(engine->SetOpt(ASR_OPT_SPEAKER_ID, &id, 2), 1);
  const uint16_t other = 7;
  // An unknown option is answered 1 but changes nothing. A null value with length 0 keeps the id
  // already set.
  EXPECT_EQ(engine->SetOpt(ASR_OPT_SPEAKER_ID + 1, &other, 2), 1);  // ignored
  EXPECT_EQ(engine->SetOpt(ASR_OPT_SPEAKER_ID, nullptr, 0), 1);     // no value: kept
  Push(*engine, Positions(0, 4096));
  ASSERT_TRUE(WaitFor([&] { return catcher.Results().size() == 2; }));
  const std::vector<Result> results = catcher.Results();
  EXPECT_EQ(results[0].speakerId, 0);
  EXPECT_EQ(results[1].speakerId, 0x00AB);
  EXPECT_EQ(results[1].text, "{\"chunk\":2,\"peak\":4095}");
  EXPECT_EQ(results[1].soundPath, engine->SoundPath());
}

TEST_F(ASRXXTest, AnEngineStoppedFromItsOwnResultCallbackDoesNotWaitForItself) {
  TestEngine::Behaviour behaviour;
  behaviour.resultEvery = 1;
  ResultCatcher catcher;
  auto engine = NewEngine(behaviour);
  std::atomic<int> stopAnswer{0};
  // The hook runs on the worker thread, so Stop must not join that thread. stopAnswer makes only
  // the first result call Stop.
  catcher.SetHook([&](const Result &) {
    if (stopAnswer == 0) stopAnswer = engine->Stop();
  });
  ASSERT_EQ(engine->Open(kHandle, CHANNEL_MONO, "h:1", &ResultCatcher::Callback), 1);
  ASSERT_EQ(engine->Start("R"), 1);
  Push(*engine, Positions(0, 4096));
  ASSERT_TRUE(WaitFor([&] { return stopAnswer != 0; }));
  EXPECT_EQ(stopAnswer, 1);
  // After Stop the ring is freed, and any push is refused.
  EXPECT_EQ(engine->PushAudio("ab", 2), -1);  // the ring is gone
  // The worker is joined only when the engine is destroyed, which the Record's destroyed flag
  // confirms.
  engine.reset();                             // joins the worker
  EXPECT_TRUE(record_->destroyed);
}

}  // namespace
}  // namespace ASR
