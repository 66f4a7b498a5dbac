// Streams against the stand-in server over real TLS: what reaches the service, what comes
// back, and how refusals, stalls, drops and oversized messages end up at the caller.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text_codec.h"
#include "stream_fixture.h"

namespace morvik::realtime_sdk::test {
namespace {

using namespace std::chrono_literals;
using standin::CloudServerOptions;
using standin::IsEvent;

// Lowercase hex of the SHA-256 digest, computed with OpenSSL's one-shot EVP_Digest. n comes back
// as 32, so the result has 64 characters. It is compared with the server's audio_sha256 record to
// show the audio arrived byte for byte.
std::string Sha256Hex(const std::string &data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest, &n, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

// Options holding a single behaviour token; StartServer still adds the test certificate and
// credentials on top.
CloudServerOptions Behaving(const char *token) {
  CloudServerOptions options;
  options.behave = {token};
  return options;
}

// Returns a placeholder naming the key when the field is absent, so a failed comparison shows
// which field was missing instead of dereferencing null.
std::string Text(const JsonValue &entry, const char *key) {
  const std::string *s = entry.FindString(key);
  return s ? *s : "<missing " + std::string(key) + ">";
}

TEST_F(StreamTest, StreamCarriesParametersAndAudioAndReturnsResultsInCodePage936) {
  auto server = StartServer();
  Nls nls(server->RealtimeUrl(), 15);
  Configure(nls);
  Results results;
  ASSERT_TRUE(nls.startNls());
  nls.resultCallback = results.Callback();
  // One sentence, a pause long enough to end it, and a second sentence still open at close.
  std::string audio = Tone(1000) + Silence(700) + Tone(800);
  // The audio is 32000 + 22400 + 25600 = 80000 bytes at 32 bytes per millisecond. SendAll sends it
  // as 19 pieces of 4096 bytes and a last one of 2176.
  SendAll(nls, audio);
  ASSERT_TRUE(nls.closeNls());

  // Partial results carry status_code 1 and end_time -1; a finished sentence carries 0 and its end
  // time. The second sentence begins at 1700 ms (1000 ms tone + 700 ms silence) and ends at 2500
  // ms, after 800 ms more tone, when closeNls stops the stream.
  const char *expected[] = {
      R"({"begin_time":0,"end_time":-1,"sentence_id":0,"status_code":1,"text":"今"})",
      R"({"begin_time":0,"end_time":-1,"sentence_id":0,"status_code":1,"text":"今天"})",
      R"({"begin_time":0,"end_time":-1,"sentence_id":0,"status_code":1,"text":"今天天"})",
      R"({"begin_time":0,"end_time":-1,"sentence_id":0,"status_code":1,"text":"今天天气"})",
      R"({"begin_time":0,"end_time":-1,"sentence_id":0,"status_code":1,"text":"今天天气很"})",
      R"({"begin_time":0,"end_time":1000,"sentence_id":0,"status_code":0,"text":"今天天气很好"})",
      R"({"begin_time":1700,"end_time":-1,"sentence_id":1,"status_code":1,"text":"我"})",
      R"({"begin_time":1700,"end_time":-1,"sentence_id":1,"status_code":1,"text":"我们"})",
      R"({"begin_time":1700,"end_time":-1,"sentence_id":1,"status_code":1,"text":"我们一"})",
      R"({"begin_time":1700,"end_time":-1,"sentence_id":1,"status_code":1,"text":"我们一起"})",
      R"({"begin_time":1700,"end_time":2500,"sentence_id":1,"status_code":0,"text":"我们一起去公园散步吧"})",
  };
  std::vector<std::string> lines = results.Lines();
  // The count is asserted before the loop so that indexing expected cannot run past its end.
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); ++i) {
    // The callback receives code page 936 bytes; they are converted to UTF-8 before comparing with
    // the literals.
    EXPECT_EQ(platform::Cp936ToUtf8(lines[i]), expected[i]) << "line " << i;
  }
  // The bytes themselves are GBK: 今 is BD F1.
  EXPECT_NE(lines[0].find("\xBD\xF1"), std::string::npos);

  // Waits up to 10 s for the server's log record of the start. It echoes the fields the server
  // read from the start message and its verdict on them.
  auto start = server->WaitForRecord(IsEvent("ws_start"), 10s);
  ASSERT_TRUE(start);
  EXPECT_EQ(Text(*start, "verdict"), "ok");
  EXPECT_EQ(Text(*start, "path"), "/realtime");
  EXPECT_EQ(Text(*start, "app_key"), kAppKey);
  EXPECT_EQ(Text(*start, "vocabulary_id"), kVocabularyId);
  EXPECT_EQ(Text(*start, "user_id"), "111");
  EXPECT_EQ(Text(*start, "org_id"), "123");
  EXPECT_EQ(start->FindInteger("sample_rate"), 16000);
  EXPECT_EQ(start->FindInteger("response_mode"), 0);
  EXPECT_EQ(Text(*start, "access_key_id"), kKeyId);
  // The raw message the server recorded must not contain the secret; only the signature derived
  // from it may travel.
  EXPECT_EQ(Text(*start, "message").find(kSecret), std::string::npos) << "secret on the wire";

  auto end = server->WaitForRecord(IsEvent("ws_end"), 10s);
  ASSERT_TRUE(end);
  // Close code 1000 is a normal WebSocket closure. The byte count and digest prove every audio
  // byte arrived once and in order, and a largest frame of 4096 matches SendAll's piece size.
  EXPECT_EQ(Text(*end, "end"), "completed");
  EXPECT_EQ(end->FindInteger("close_code"), 1000);
  EXPECT_EQ(end->FindInteger("audio_bytes"), static_cast<int64_t>(audio.size()));
  EXPECT_EQ(end->FindInteger("largest_frame"), 4096);
  EXPECT_EQ(Text(*end, "audio_sha256"), Sha256Hex(audio));
}

TEST_F(StreamTest, ResultTextsAreEscapedAndUnmappableCharactersBecomeQuestionMarks) {
  CloudServerOptions options;
  // The server's sentence text holds a quote, a backslash and an emoji. The quote and backslash
  // must arrive escaped inside the JSON, and the emoji, which code page 936 cannot represent,
  // arrives as a question mark.
  options.extra_args = {"--sentence-text", "他说\"好\"\\😀"};
  auto server = StartServer(options);
  Nls nls(server->RealtimeUrl(), 15);
  Configure(nls);
  Results results;
  ASSERT_TRUE(nls.startNls());
  nls.resultCallback = results.Callback();
  SendAll(nls, Tone(300));
  ASSERT_TRUE(nls.closeNls());
  std::vector<std::string> lines = results.Lines();
  ASSERT_FALSE(lines.empty());
  auto final_line = JsonValue::Parse(platform::Cp936ToUtf8(lines.back()));
  ASSERT_TRUE(final_line) << lines.back();
  EXPECT_EQ(final_line->FindInteger("status_code"), 0);
  // Text returns the parsed value, so the escaped quote and backslash compare as plain characters.
  EXPECT_EQ(Text(*final_line, "text"), "他说\"好\"\\?");
}

// An empty server_app_key lets the server accept any app key. verdict is the text the server
// writes into its ws_start record.
struct RefusalCase {
  const char *name;
  const char *key_id;
  const char *secret;
  const char *server_app_key;  // empty: any
  std::vector<std::string> behave;
  const char *verdict;
};

TEST_F(StreamTest, ServerRefusalsFailTheStart) {
  const RefusalCase cases[] = {
      {"wrong secret", kKeyId, "not-the-secret-0123456789abcde", "", {}, "signature mismatch"},
      {"unknown key id", "UNKNOWNKEYID0001", kSecret, "", {}, "unknown access key id"},
      {"unknown app key", kKeyId, kSecret, "987654321-other-app", {}, "unknown app key"},
      {"refused by control", kKeyId, kSecret, "", {"refuse-start=busy"}, "busy"},
  };
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.name);
    CloudServerOptions options;
    options.app_key = c.server_app_key;
    options.behave = c.behave;
    auto server = StartServer(options);
    Nls nls(server->RealtimeUrl(), 15);
    Configure(nls, c.key_id, c.secret);
    // After a refused start, sending returns -1 and closing returns false; neither throws.
    EXPECT_FALSE(nls.startNls());
    EXPECT_EQ(nls.sendAsr("\0\0", 2), -1);
    EXPECT_FALSE(nls.closeNls());
    // The server still records the start with its verdict, so each case checks why it was refused,
    // not merely that startNls failed.
    auto start = server->WaitForRecord(IsEvent("ws_start"), 10s);
    ASSERT_TRUE(start);
    EXPECT_EQ(Text(*start, "verdict"), c.verdict);
  }
}

TEST_F(StreamTest, CloseWaitsForTheLastResult) {
  // The service takes 1.5 s to answer the stop; the sentence is still open when it comes.
  auto server = StartServer(Behaving("stop-delay-ms=1500"));
  Nls nls(server->RealtimeUrl(), 15);
  Configure(nls);
  Results results;
  ASSERT_TRUE(nls.startNls());
  nls.resultCallback = results.Callback();
  SendAll(nls, Tone(600));
  ASSERT_TRUE(nls.closeNls());
  std::vector<std::string> lines = results.Lines();
  ASSERT_FALSE(lines.empty());
  // end_time 600 matches the 600 ms of tone that was sent.
  EXPECT_EQ(
      platform::Cp936ToUtf8(lines.back()),
      R"({"begin_time":0,"end_time":600,"sentence_id":0,"status_code":0,"text":"今天天气很好"})");
}

TEST_F(StreamTest, CloseGivesUpWhenTheLastResultNeverComes) {
  auto server = StartServer(Behaving("stall-on-stop"));
  // 1 is passed here, against 15 elsewhere, together with a server that never answers the stop.
  Nls nls(server->RealtimeUrl(), 1);
  Configure(nls);
  Results results;
  ASSERT_TRUE(nls.startNls());
  nls.resultCallback = results.Callback();
  SendAll(nls, Tone(600));
  EXPECT_FALSE(nls.closeNls());
  // No final line (status_code 0) may be delivered, since the server never answered the stop.
  for (const std::string &line : results.Lines()) {
    EXPECT_EQ(line.find("\"status_code\":0"), std::string::npos) << line;
  }
  auto end = server->WaitForRecord(IsEvent("ws_end"), 20s);
  ASSERT_TRUE(end);
  EXPECT_EQ(Text(*end, "end"), "stalled_on_stop");
  // The object can start a new stream afterwards.
  server->SetControl({"stop-delay-ms=0"});
  ASSERT_TRUE(nls.startNls());
  EXPECT_TRUE(nls.closeNls());
}

// Sends loud audio, `pause` between calls, until a send throws and `extra` more calls were
// made; answers the number of throws.
int SendUntilFailure(Nls &nls, std::string *what, std::chrono::milliseconds pause = 10ms,
                     int extra = 5) {
  // 128 ms at 16 samples per millisecond and 2 bytes per sample gives 4096 bytes.
  std::string chunk = Tone(128);  // 4096 bytes
  int throws = 0;
  // after stays -1 until the first throw, becomes 0 on the throwing call, and counts calls after
  // that. The loop ends once extra further calls were made, or after 60 s, which returns 0 when
  // nothing ever threw.
  int after = -1;
  auto give_up = std::chrono::steady_clock::now() + 60s;
  while (after < extra && std::chrono::steady_clock::now() < give_up) {
    try {
      int r = nls.sendAsr(chunk.data(), static_cast<int>(chunk.size()));
      // Calls after the first throw must return -1; a second throw would raise the returned count
      // above 1.
      if (after >= 0) {
        EXPECT_EQ(r, -1);
      }
    } catch (const std::runtime_error &e) {
      ++throws;
      *what = e.what();
    }
    if (throws > 0) ++after;
    std::this_thread::sleep_for(pause);
  }
  return throws;
}

TEST_F(StreamTest, DroppedConnectionIsReportedOnceBySend) {
  auto server = StartServer(Behaving("drop-after=40000"));
  Nls nls(server->RealtimeUrl(), 15);
  Configure(nls);
  Results results;
  ASSERT_TRUE(nls.startNls());
  nls.resultCallback = results.Callback();
  std::string what;
  // Exactly one send reports the lost connection by throwing; every later send returns -1.
  EXPECT_EQ(SendUntilFailure(nls, &what), 1);
  EXPECT_NE(what.find("connection lost"), std::string::npos) << what;
  EXPECT_FALSE(nls.closeNls());
  auto end = server->WaitForRecord(IsEvent("ws_end"), 10s);
  ASSERT_TRUE(end);
  EXPECT_EQ(Text(*end, "end"), "dropped_by_control");
}

TEST_F(StreamTest, OversizedMessageFromTheServerEndsTheStream) {
  auto server = StartServer(Behaving("huge-message=100000"));
  Nls nls(server->RealtimeUrl(), 15);
  Configure(nls);
  Results results;
  ASSERT_TRUE(nls.startNls());
  nls.resultCallback = results.Callback();
  std::string what;
  EXPECT_EQ(SendUntilFailure(nls, &what), 1);
  EXPECT_NE(what.find("64 KiB"), std::string::npos) << what;
  // The oversized message never reaches resultCallback as a result.
  EXPECT_TRUE(results.Lines().empty());
  EXPECT_FALSE(nls.closeNls());
}

TEST_F(StreamTest, SendThatCannotGetThroughFailsInsteadOfQueueingForever) {
  // The service stops reading: the queue fills, and a send fails after waiting for room.
  auto server = StartServer(Behaving("stall-after=4096"));
  Nls nls(server->RealtimeUrl(), 1);
  Configure(nls);
  ASSERT_TRUE(nls.startNls());
  std::string what;
  // No pause between sends, so the queue fills as fast as possible once the server stops reading.
  EXPECT_EQ(SendUntilFailure(nls, &what, 0ms), 1);
  EXPECT_NE(what.find("has not taken audio"), std::string::npos) << what;
  EXPECT_FALSE(nls.closeNls());
}

// use_other_ca points SONIVEX_CA_FILE at a CA that did not sign the server certificate.
// wrong_host_cert serves a certificate made for another host, and host is the name placed in the
// URL.
struct TrustCase {
  const char *name;
  bool use_other_ca;
  bool wrong_host_cert;
  const char *host;
  bool starts;
};

TEST_F(StreamTest, ServerCertificateMustBeTrustedAndNameTheHost) {
  const TrustCase cases[] = {
      {"trusted, by address", false, false, "127.0.0.1", true},
      {"trusted, by name", false, false, "localhost", true},
      {"unknown authority", true, false, "127.0.0.1", false},
      {"certificate for another host", false, true, "127.0.0.1", false},
  };
  for (const TrustCase &c : cases) {
    SCOPED_TRACE(c.name);
    CloudServerOptions options;
    if (c.wrong_host_cert) {
      options.cert = certs_->wrong_host_cert();
      options.key = certs_->wrong_host_key();
    }
    auto server = StartServer(options);
    // ConfigureTlsClient reads this variable. SetUp sets it once per test, not per case, so each
    // case sets it again, including back to the right CA.
    setenv("SONIVEX_CA_FILE", (c.use_other_ca ? certs_->other_ca() : certs_->ca()).c_str(), 1);
    Nls nls(server->RealtimeUrl(c.host), 15);
    Configure(nls);
    EXPECT_EQ(nls.startNls(), c.starts);
    EXPECT_EQ(nls.closeNls(), c.starts);
    if (!c.starts) {
      // A failed verification must stop the client before the WebSocket start: a tls_failed record
      // appears and no ws_start follows. That is checked without waiting, once tls_failed has been
      // seen.
      EXPECT_TRUE(server->WaitForRecord(IsEvent("tls_failed"), 10s));
      EXPECT_FALSE(server->WaitForRecord(IsEvent("ws_start"), 0ms));
    }
  }
}

TEST_F(StreamTest, StartGivesUpOnAServerThatNeverAnswers) {
  // A listener that never accepts: the connection completes in the kernel, the TLS
  // handshake is never answered.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Port 0 in the zeroed address lets the kernel pick a free loopback port; getsockname then reads
  // back which one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
  // The listener never calls accept, so the TCP connection completes but no TLS bytes ever come
  // back.
  Nls nls("wss://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/realtime", 15);
  Configure(nls);
  auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(nls.startNls());
  auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, 9s);   // it did wait for the service...
  EXPECT_LT(waited, 30s);  // ...and then gave up (a guard, not a speed target)
  // The socket is closed only after startNls returns, so the listener stays up for the whole wait.
  close(fd);
}

}  // namespace
}  // namespace morvik::realtime_sdk::test
