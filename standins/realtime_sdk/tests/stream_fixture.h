// Shared by the stream tests: audio, a thread-safe result collector, and a fixture that
// makes certificates once per test program and starts stand-in servers on demand.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "realtime_sdk/nls.h"
#include "standins/cloud/cloud_server_process.h"

namespace morvik::realtime_sdk::test {

inline constexpr char kKeyId[] = "STANDINKEYID0001";
inline constexpr char kSecret[] = "standinsecret0123456789abcdefg";
inline constexpr char kAppKey[] = "123456789-standin-app";
inline constexpr char kVocabularyId[] = "6A1F0C2D9E8B4A7F1C2D3E4F5A6B7C8D";

// 16 kHz 16-bit mono: a 500 Hz square wave of the given amplitude, or silence.
inline std::string Tone(int ms, int16_t amplitude = 8000) {
  std::string out;
  for (int i = 0; i < ms * 16; ++i) {
    int16_t s = (i / 16) % 2 ? amplitude : static_cast<int16_t>(-amplitude);
    out += static_cast<char>(s & 0xFF);
    out += static_cast<char>((s >> 8) & 0xFF);
  }
  return out;
}
inline std::string Silence(int ms) {
  return std::string(static_cast<size_t>(ms) * 32, '\0');
}

class Results {
 public:
  std::function<void(std::string)> Callback() {
    return [this](std::string text) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(std::move(text));
      changed_.notify_all();
    };
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// The service's configuration of a stream, with the credentials the test server accepts.
inline void Configure(Nls &nls, const std::string &key_id = kKeyId,
                      const std::string &secret = kSecret) {
  nls.setVocaId(kVocabularyId);
  nls.setUserId("111");
  nls.setOrgId("123");
  nls.setSampleRate(16000);
  nls.setResponseMode(0);
  nls.setApp_key(kAppKey);
  nls.authorize(key_id, secret);
}

// Sends audio 4096 bytes at a time, as the service does.
inline void SendAll(Nls &nls, const std::string &audio) {
  for (size_t offset = 0; offset < audio.size(); offset += 4096) {
    size_t n = std::min<size_t>(4096, audio.size() - offset);
    ASSERT_EQ(nls.sendAsr(audio.data() + offset, static_cast<int>(n)), 0);
  }
}

class StreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certs_ = new standin::TestCertificates; }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(certs_->ok()) << certs_->error();
    setenv("SONIVEX_CA_FILE", certs_->ca().c_str(), 1);
  }

  // A server with the test certificate and credentials; options given are added.
  std::unique_ptr<standin::CloudServerProcess> StartServer(
      standin::CloudServerOptions options = {}) {
    if (options.cert.empty()) {
      options.cert = certs_->server_cert();
      options.key = certs_->server_key();
    }
    options.credentials.emplace_back(kKeyId, kSecret);
    auto server = std::make_unique<standin::CloudServerProcess>(std::move(options));
    EXPECT_TRUE(server->Start()) << server->error();
    return server;
  }

  static inline standin::TestCertificates *certs_ = nullptr;
};

}  // namespace morvik::realtime_sdk::test
