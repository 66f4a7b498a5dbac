// The cloud real-time engine against the stand-in cloud server over real TLS: what the
// stream carries, how the SDK's texts reach the result callback and how audio is cut into
// pieces. How a refused start, an untrusted server or a lost connection end the service
// (error line -6 and the exit codes) is shown on the real program, in
// tests/sonivex_service/test_sonivex_cloud.py.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text/text_codec.h"
#include "service/CommonSrc/ASRAli.h"
#include "service/CommonSrc/EngineEnvironment.h"
#include "service/CommonSrc/RouteConfig.h"
#include "standins/cloud/cloud_server_process.h"

namespace ASR {
namespace {

using namespace std::chrono_literals;
using morvik::standin::CloudServerOptions;
using morvik::standin::CloudServerProcess;
using morvik::standin::IsEvent;
using morvik::standin::JsonValue;
using morvik::standin::TestCertificates;

constexpr char kKeyId[] = "LTAI4Gx9Tq2Wb7Kd";
constexpr char kSecret[] = "Qw3rTy7uIoP9aSdF2gHjK4lZxC6vBn";
constexpr char kAppKey[] = "123456789-standin-app";
constexpr int64_t kDevice = 0x7f00aa55;

// What the engine handed to the result callback (a plain function pointer, so the
// collector is process-wide).
struct Delivered {
  int64_t device;
  int channel;
  uint16_t speaker;
  std::string soundPath;
  std::string text;
  int textLen;
};

class Collector {
 public:
  static Collector &Get() {
    static Collector collector;
    return collector;
  }
  static int Callback(int64_t device, int channel, uint16_t speaker, std::string soundPath,
                      const char *text, int textLen) {
    Collector &c = Get();
    std::lock_guard<std::mutex> lock(c.mutex_);
    c.all_.push_back({device, channel, speaker, std::move(soundPath), text, textLen});
    c.changed_.notify_all();
    return 0;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    all_.clear();
  }
  std::vector<Delivered> All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return all_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Delivered> all_;
};

// 16 kHz 16-bit mono: a loud 500 Hz square wave, or silence.
std::string Tone(int ms) {
  std::string out;
  for (int i = 0; i < ms * 16; ++i) {
    const int16_t s = (i / 16) % 2 ? 8000 : -8000;
    out += static_cast<char>(s & 0xFF);
    out += static_cast<char>((s >> 8) & 0xFF);
  }
  return out;
}
std::string Silence(int ms) {
  return std::string(static_cast<size_t>(ms) * 32, '\0');
}

// Feeds audio the way the recognition worker does: one 4096-byte chunk at a time.
void Feed(ASRAli &engine, std::string audio) {
  for (size_t offset = 0; offset < audio.size(); offset += ASRXX::kCloudChunkBytes) {
    const size_t n = std::min<size_t>(ASRXX::kCloudChunkBytes, audio.size() - offset);
    ASSERT_EQ(engine.Recognize(audio.data() + offset, static_cast<int>(n), nullptr, nullptr), 1);
  }
}

std::string Text(const JsonValue &entry, const char *key) {
  const std::string *s = entry.FindString(key);
  return s ? *s : "<missing " + std::string(key) + ">";
}

std::vector<int64_t> Integers(const JsonValue &entry, const char *key) {
  std::vector<int64_t> out;
  if (const JsonValue *array = entry.Find(key)) {
    for (const JsonValue &v : array->array()) out.push_back(v.integer().value_or(-1));
  }
  return out;
}

class CloudEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new TestCertificates;
    std::string pattern = (std::filesystem::temp_directory_path() / "cloud_engine.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) documents_ = pattern;
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
    std::error_code ignored;
    if (!documents_.empty()) std::filesystem::remove_all(documents_, ignored);
  }

  void SetUp() override {
    ASSERT_TRUE(certs_->ok()) << certs_->error();
    ASSERT_FALSE(documents_.empty());
    // Settings (the vocabulary id) in a folder of the test's own.
    ::setenv("XDG_DOCUMENTS_DIR", documents_.c_str(), 1);
    ::setenv("SONIVEX_CA_FILE", certs_->ca().c_str(), 1);
    ::setenv("SONIVEX_CLOUD_ACCESS_KEY_ID", kKeyId, 1);
    ::setenv("SONIVEX_CLOUD_ACCESS_KEY_SECRET", kSecret, 1);
    ::setenv("SONIVEX_CLOUD_APP_KEY", kAppKey, 1);
    vocabularyId_ = EnsureHotWordId();
    // Every stream here should work. The engine ends the service after an error line,
    // with exit code 0 when a start fails; that must not pass for a test that succeeded.
    EngineEnvironment environment;
    environment.sendError = [](const char *text, int code) {
      std::fprintf(stderr, "unexpected error line %d %s\n", code, text);
      std::fflush(stderr);
      std::_Exit(99);
      return false;
    };
    SetEngineEnvironment(environment);
    Collector::Get().Clear();
  }
  void TearDown() override { SetEngineEnvironment(ServiceEngineEnvironment()); }

  std::unique_ptr<CloudServerProcess> StartServer(std::vector<std::string> behave = {}) {
    CloudServerOptions options;
    options.cert = certs_->server_cert();
    options.key = certs_->server_key();
    options.credentials = {{kKeyId, kSecret}};
    options.app_key = kAppKey;
    options.behave = std::move(behave);
    auto server = std::make_unique<CloudServerProcess>(std::move(options));
    EXPECT_TRUE(server->Start()) << server->error();
    return server;
  }

  static inline TestCertificates *certs_ = nullptr;
  static inline std::string documents_;
  std::string vocabularyId_;
};

TEST(CloudEngineEndpoint, BuiltFromHostAndPort) {
  EXPECT_EQ(ASRAli::Endpoint("h", 80), "wss://h:80/realtime");
  EXPECT_EQ(ASRAli::Endpoint("127.0.0.1", 443), "wss://127.0.0.1:443/realtime");
  // An IPv6 address (kept without brackets in the settings) needs them in a URL.
  EXPECT_EQ(ASRAli::Endpoint("::1", 9000), "wss://[::1]:9000/realtime");
}

// An engine wired to the callback as Open would wire it, without a stream, so the
// handler can be given any text.
class WiredEngine : public ASRAli {
 public:
  WiredEngine() : ASRAli("h", 80) { MarkOpened(kDevice, CHANNEL_RIGHT, Collector::Callback); }
};

TEST_F(CloudEngineTest, HandlerPassesTextsOnFromTheirFirstBrace) {
  WiredEngine engine;
  struct Case {
    std::string in;
    const char *out;  // null: dropped
  } cases[] = {
      {R"(result: {"a":1})", R"({"a":1})"},
      {R"({"b":2})", R"({"b":2})"},
      {"x{", "{"},
      {R"(label {"c":{"d":3}} tail)", R"({"c":{"d":3}} tail)"},
      {"no object here", nullptr},
      {"", nullptr},
  };
  for (const Case &c : cases) {
    Collector::Get().Clear();
    engine.OnNlsResult(c.in);
    std::vector<Delivered> got = Collector::Get().All();
    if (c.out == nullptr) {
      EXPECT_TRUE(got.empty()) << c.in;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.in;
    EXPECT_EQ(got[0].text, c.out);
    EXPECT_EQ(got[0].textLen, static_cast<int>(got[0].text.size()));
    EXPECT_EQ(got[0].device, kDevice);
    EXPECT_EQ(got[0].channel, CHANNEL_RIGHT);
    EXPECT_EQ(got[0].speaker, 0);
  }
}

TEST_F(CloudEngineTest, StreamsTheAudioAndDeliversPartialAndFinalResults) {
  auto server = StartServer();
  ASRAli engine("127.0.0.1", server->port());
  EXPECT_EQ(engine.ChunkSize(), 4096u);
  ASSERT_EQ(engine.Open(kDevice, CHANNEL_MONO, nullptr, Collector::Callback), 1);
  Feed(engine, Tone(1500) + Silence(700));
  EXPECT_EQ(engine.Close(), 1);

  auto start = server->WaitForRecord(IsEvent("ws_start"), 10s);
  ASSERT_TRUE(start);
  EXPECT_EQ(Text(*start, "verdict"), "ok");
  EXPECT_EQ(Text(*start, "path"), "/realtime");
  EXPECT_EQ(Text(*start, "user_id"), "111");
  EXPECT_EQ(Text(*start, "org_id"), "123");
  EXPECT_EQ(start->FindInteger("sample_rate"), 16000);
  EXPECT_EQ(start->FindInteger("response_mode"), 0);
  EXPECT_EQ(Text(*start, "vocabulary_id"), vocabularyId_);
  EXPECT_EQ(Text(*start, "app_key"), kAppKey);
  EXPECT_EQ(Text(*start, "access_key_id"), kKeyId);

  // Close waited for the last result: everything has arrived, in code page 936.
  std::vector<Delivered> got = Collector::Get().All();
  ASSERT_GE(got.size(), 2u);
  for (const Delivered &d : got) {
    EXPECT_EQ(d.device, kDevice);
    EXPECT_EQ(d.channel, CHANNEL_MONO);
    ASSERT_EQ(d.text.front(), '{') << d.text;
    auto json = JsonValue::Parse(platform::Cp936ToUtf8(d.text));
    ASSERT_TRUE(json) << d.text;
    for (const char *key : {"begin_time", "end_time", "sentence_id", "status_code"}) {
      EXPECT_TRUE(json->FindInteger(key)) << key << " in " << d.text;
    }
  }
  auto first = JsonValue::Parse(platform::Cp936ToUtf8(got.front().text));
  EXPECT_EQ(first->FindInteger("status_code"), 1);  // partial
  auto last = JsonValue::Parse(platform::Cp936ToUtf8(got.back().text));
  EXPECT_EQ(last->FindInteger("status_code"), 0);  // final
  EXPECT_EQ(Text(*last, "text"), "今天天气很好");
  EXPECT_EQ(got.back().text, got.back().text.substr(0, got.back().text.find('}') + 1));
  EXPECT_NE(got.back().text.find(platform::Utf8ToCp936("今天天气很好")), std::string::npos);

  auto end = server->WaitForRecord(IsEvent("ws_end"), 10s);
  ASSERT_TRUE(end);
  EXPECT_EQ(Text(*end, "end"), "completed");
  EXPECT_EQ(end->FindInteger("audio_bytes"), (1500 + 700) * 32);
}

TEST_F(CloudEngineTest, PushesAreSentInPiecesOfAtMost4096Bytes) {
  auto server = StartServer();
  ASRAli engine("127.0.0.1", server->port());
  ASSERT_EQ(engine.Open(kDevice, CHANNEL_MONO, nullptr, nullptr), 1);
  const std::string audio = Silence(1000);
  ASSERT_EQ(engine.Recognize(const_cast<char *>(audio.data()), 4096, nullptr, nullptr), 1);
  ASSERT_EQ(engine.Recognize(const_cast<char *>(audio.data()), 10000, nullptr, nullptr), 1);
  ASSERT_EQ(engine.Recognize(const_cast<char *>(audio.data()), 0, nullptr, nullptr), 1);
  // No data is the caller's mistake, not a lost connection.
  EXPECT_EQ(engine.Recognize(nullptr, 100, nullptr, nullptr), -1);
  EXPECT_EQ(engine.Close(), 1);
  auto end = server->WaitForRecord(IsEvent("ws_end"), 10s);
  ASSERT_TRUE(end);
  EXPECT_EQ(Integers(*end, "first_frames"), (std::vector<int64_t>{4096, 4096, 4096, 1808}));
  EXPECT_EQ(end->FindInteger("audio_bytes"), 14096);
}

TEST_F(CloudEngineTest, OpenAndCloseFollowTheEngineState) {
  auto server = StartServer();
  ASRAli engine("127.0.0.1", server->port());
  char audio[4096] = {};
  EXPECT_EQ(engine.Close(), -1);
  EXPECT_EQ(engine.Recognize(audio, sizeof(audio), nullptr, nullptr), -1);
  ASSERT_EQ(engine.Open(kDevice, CHANNEL_LEFT, nullptr, Collector::Callback), 1);
  EXPECT_EQ(engine.Open(kDevice, CHANNEL_LEFT, nullptr, Collector::Callback), -1);
  EXPECT_EQ(engine.Close(), 1);
  EXPECT_EQ(engine.Recognize(audio, sizeof(audio), nullptr, nullptr), -1);
  EXPECT_EQ(engine.Close(), -1);
  // The same engine opens a new stream (device restart with command "02").
  ASSERT_EQ(engine.Open(kDevice, CHANNEL_LEFT, nullptr, Collector::Callback), 1);
  Feed(engine, Tone(1500) + Silence(700));
  EXPECT_EQ(engine.Close(), 1);
  std::vector<Delivered> got = Collector::Get().All();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().channel, CHANNEL_LEFT);
  std::vector<JsonValue> record = server->Record();
  int streams = 0;
  for (const JsonValue &entry : record) streams += Text(entry, "event") == "ws_start";
  EXPECT_EQ(streams, 2);
}

}  // namespace
}  // namespace ASR
