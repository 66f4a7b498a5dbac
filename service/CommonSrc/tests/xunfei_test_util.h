// Fixtures of the engine-0 tests: the engine runs against the real stand-in SDK (libmsc.so,
// loaded by name as the program loads it) through a spy that forwards every call and keeps
// a log of what the engine passed; test audio with utterances separated by silence; and
// results caught by the engine's callback.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text/text_codec.h"
#include "service/CommonSrc/ASRXunfei.h"
#include "service/CommonSrc/MscLibrary.h"

namespace xunfei_test {

constexpr int64_t kHandle = 0x7f00abcd;
constexpr char kAppId[] = "12345678";

// One SDK call as the engine made it.
struct Call {
  std::string name;       // "login", "begin", "write", "fetch", "end", "logout"
  std::string data;       // write: the bytes written; login and begin: the text passed
  int audioStatus = 0;    // write
  std::string sessionId;  // write, fetch, end
};

// Forwards to the process's libmsc.so and keeps every call.
class SpySdk : public ASR::MscSdk {
 public:
  explicit SpySdk(std::shared_ptr<ASR::MscSdk> real) : m_real(std::move(real)) {}

  int Login(const char *user, const char *password, const char *loginText) override {
    Keep({"login", loginText, 0, ""});
    return m_real->Login(user, password, loginText);
  }
  const char *SessionBegin(const char *grammar, const char *params, int *error) override {
    Keep({"begin", params, 0, ""});
    return m_real->SessionBegin(grammar, params, error);
  }
  int AudioWrite(const char *sessionId, const void *data, unsigned int length, int audioStatus,
                 int *endpointStatus, int *recognitionStatus) override {
    Keep({"write", data == nullptr ? "" : std::string(static_cast<const char *>(data), length),
          audioStatus, sessionId});
    return m_real->AudioWrite(sessionId, data, length, audioStatus, endpointStatus,
                              recognitionStatus);
  }
  const char *GetResult(const char *sessionId, int *recognitionStatus, int waitMs,
                        int *error) override {
    Keep({"fetch", "", 0, sessionId});
    return m_real->GetResult(sessionId, recognitionStatus, waitMs, error);
  }
  int SessionEnd(const char *sessionId, const char *hint) override {
    Keep({"end", hint, 0, sessionId});
    return m_real->SessionEnd(sessionId, hint);
  }
  int Logout() override {
    Keep({"logout", "", 0, ""});
    return m_real->Logout();
  }

  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  // The names of the calls from the n-th on, e.g. "write 44/2" for a write of 44 bytes with
  // audio status 2.
  std::vector<std::string> Names(size_t from = 0) {
    std::vector<std::string> out;
    const std::vector<Call> calls = Calls();
    for (size_t i = from; i < calls.size(); ++i) {
      const Call &c = calls[i];
      out.push_back(c.name == "write" ? "write " + std::to_string(c.data.size()) + "/" +
                                            std::to_string(c.audioStatus)
                                      : c.name);
    }
    return out;
  }
  size_t Count() { return Calls().size(); }

 private:
  void Keep(Call call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
  }

  std::shared_ptr<ASR::MscSdk> m_real;
  std::mutex m_mutex;
  std::vector<Call> m_calls;
};

// Texts the engine handed to its callback (code page 936). One catcher at a time.
class Catcher {
 public:
  Catcher() { Current() = this; }
  ~Catcher() { Current() = nullptr; }

  static int Callback(int64_t deviceHandle, int channelCode, uint16_t /*speakerId*/,
                      std::string /*soundPath*/, const char *text, int textLen) {
    Catcher *self = Current();
    if (self == nullptr) return 0;
    EXPECT_EQ(deviceHandle, kHandle);
    EXPECT_EQ(channelCode, ASR::CHANNEL_MONO);
    EXPECT_EQ(static_cast<size_t>(textLen), std::string(text).size());
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_texts.emplace_back(text);
    return 1;
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts;
  }
  // Every text so far, one after the other, in UTF-8.
  std::string Joined() {
    std::string all;
    for (const std::string &t : Texts()) all += t;
    return platform::Cp936ToUtf8(all);
  }

 private:
  static Catcher *&Current() {
    static Catcher *current = nullptr;
    return current;
  }
  std::mutex m_mutex;
  std::vector<std::string> m_texts;
};

// A stretch of audio: a 500 Hz square wave of the amplitude (its RMS and its peak), or
// silence for amplitude 0.
struct Stretch {
  int ms;
  int amplitude;
};

inline std::string Pcm(std::initializer_list<Stretch> stretches) {
  std::string out;
  for (const Stretch &s : stretches) {
    const int samples = s.ms * 16;
    for (int i = 0; i < samples; ++i) {
      const int v = (i / 16) % 2 == 0 ? s.amplitude : -s.amplitude;
      out.push_back(static_cast<char>(v & 0xff));
      out.push_back(static_cast<char>((v >> 8) & 0xff));
    }
  }
  return out;
}

// Two utterances (1 s peaking at 9000, then 1.5 s peaking at 5000), each followed by a
// second of silence, after half a second of silence.
inline std::string TwoUtterances() {
  return Pcm({{500, 0}, {1000, 9000}, {1000, 0}, {1500, 5000}, {1000, 0}});
}

// The text the stand-in gives the n-th utterance, as a pattern over UTF-8.
inline std::string UtterancePattern(int n, int peak) {
  return "第" + std::to_string(n) + "句：时长\\d+\\.\\d秒，峰值" + std::to_string(peak) + "。";
}

// Unsets the stand-in's settings and switches, sets the app id for both sides.
class XunfeiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *name : {"MSC_STANDIN_FAIL", "MSC_STANDIN_CONTROL", "MSC_STANDIN_PIECES",
                             "MSC_STANDIN_END_SILENCE_MS", "MSC_STANDIN_SPEECH_LEVEL"}) {
      unsetenv(name);
    }
    setenv("MSC_STANDIN_APPID", kAppId, 1);
    setenv("SONIVEX_XUNFEI_APP_ID", kAppId, 1);
    std::string error;
    // By path: a sanitizer runtime that wraps dlopen hides the program's own run path.
    auto real = ASR::LoadMscSdk(&error, MORVIK_BINARY_DIR "/standins/msc/libmsc.so");
    ASSERT_NE(real, nullptr) << error;
    spy_ = std::make_shared<SpySdk>(real);
    engine_ = std::make_unique<ASR::ASRXunfei>(spy_);
  }
  void TearDown() override {
    engine_.reset();  // closes: logged out, so the stand-in numbers utterances from 1 again
    unsetenv("MSC_STANDIN_FAIL");
    unsetenv("MSC_STANDIN_PIECES");
  }

  int Open() { return engine_->Open(kHandle, ASR::CHANNEL_MONO, nullptr, &Catcher::Callback); }

  // What one Recognize call answered and handed out.
  struct Answer {
    int result;
    std::string out;  // outBuf's first outLen bytes
  };

  // Feeds `pcm` in chunks of `chunk` bytes, each with a buffer of `outSize` bytes.
  std::vector<Answer> Feed(const std::string &pcm, size_t chunk = 8192, int outSize = 4096) {
    std::vector<Answer> answers;
    for (size_t at = 0; at < pcm.size(); at += chunk) {
      std::string piece = pcm.substr(at, chunk);
      answers.push_back(Run(piece.data(), static_cast<int>(piece.size()), outSize));
    }
    return answers;
  }
  Answer Run(void *data, int len, int outSize = 4096) {
    std::string buffer(static_cast<size_t>(outSize), '\x7f');
    int outLen = -12345;
    const int result = engine_->Recognize(data, len, buffer.data(), outSize, &outLen);
    EXPECT_GE(outLen, 0);
    EXPECT_LE(outLen, outSize);
    return {result, buffer.substr(0, static_cast<size_t>(std::max(outLen, 0)))};
  }

  Catcher catcher_;
  std::shared_ptr<SpySdk> spy_;
  std::unique_ptr<ASR::ASRXunfei> engine_;
};

}  // namespace xunfei_test
