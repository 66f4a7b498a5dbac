// A proxy initialised against an in-process stand-in recogniser server, with helpers that
// tidy sessions, results and resources away after each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "connection_pool.h"
#include "proxy_test_home.h"
#include "qalvo_sdk.h"
#include "recogniser_server.h"

namespace proxytest {

using namespace std::chrono_literals;
using morvik::standin::RecogniserServer;
using morvik::standin::RecordedRequest;
using morvik::standin::Reply;

// Each test gets a fresh proxy: SetUp initialises it against a recogniser server started for that
// test, and TearDown releases everything the helpers recorded, so tests create sessions and
// resources through Start and LoadData rather than by calling the exported operations directly.
class Recognition : public ::testing::Test {
 protected:
  // The Qalvo_SDK.conf the proxy is initialised with.
  virtual std::string Conf() const { return kDefaultConf; }
  // NIMBREL_HOME is pointed at the test home before the conf is written and Init runs. The server
  // must be listening before Init, because Init is given its address and fails when nothing
  // answers there.
  void SetUp() override {
    TestHome::Get().Use();
    TestHome::Get().WriteConf(Conf());
    ASSERT_TRUE(server_.Start()) << server_.error();
    ASSERT_EQ(tvx_proxy_Init(Address().c_str()), QALVO_ERR_NONE);
  }
  // Each session is drained of any pending result and deactivated before it is stopped, because
  // SessionStop refuses while a result is unfreed or a resource is active. End is expected to
  // succeed only once every session is stopped, and the server is stopped last.
  void TearDown() override {
    for (int h : sessions_) {
      Qalvo_RecogResult *r = nullptr;
      if (tvx_proxy_GetRecogResult(h, &r) == QALVO_ERR_NONE) tvx_proxy_FreeRecogResult(h, &r);
      tvx_proxy_DeactiveResource(h);
      EXPECT_EQ(tvx_proxy_SessionStop(h), QALVO_ERR_NONE);
    }
    // Resources are unloaded only after their sessions stop, because an activated resource refuses
    // unloading.
    for (auto &[key, id] : resources_) tvx_proxy_UnloadResource(key.c_str(), id);
    EXPECT_EQ(tvx_proxy_End(), QALVO_ERR_NONE);
    server_.Stop();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  // The handle is recorded so that TearDown stops it even when the test fails partway.
  int Start(const char *name) {
    int h = 0;
    EXPECT_EQ(tvx_proxy_SessionStart(name, &h), QALVO_ERR_NONE);
    sessions_.push_back(h);
    return h;
  }
  // The name and id are recorded for TearDown, which unloads them after the sessions stop.
  int LoadData(const char *name, const std::string &data, int format) {
    int id = 0;
    EXPECT_EQ(tvx_proxy_LoadResource(name, QALVO_RESOURCE_TYPE_DATA, data.data(),
                                     static_cast<int>(data.size()), format, &id),
              QALVO_ERR_NONE);
    resources_.emplace_back(name, id);
    return id;
  }
  // Recognises `audio` and, when a result is ready, fetches it into *result (if given) or
  // frees it.
  static int Recognize(int h, const std::string &audio, int isLast = 0, int *status = nullptr) {
    // -7 is a sentinel: if the status word is still -7 after the call, the call never wrote it.
    // Empty audio goes out as a null pointer with length 0, which is how the closing call of a
    // stream is made.
    int word = -7;
    int code = tvx_proxy_Recognize(h, audio.empty() ? nullptr : audio.data(),
                                   static_cast<int>(audio.size()), isLast, &word);
    if (status != nullptr) *status = word;
    return code;
  }
  static void FreeResult(int h) {
    Qalvo_RecogResult *r = nullptr;
    ASSERT_EQ(tvx_proxy_GetRecogResult(h, &r), QALVO_ERR_NONE);
    ASSERT_EQ(tvx_proxy_FreeRecogResult(h, &r), QALVO_ERR_NONE);
  }
  // On an empty log the failure is recorded and a default request is returned, so the caller never
  // reads past an empty vector.
  RecordedRequest Last() {
    auto all = server_.Requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? RecordedRequest{} : all.back();
  }
  // Byte i is seed + 7*i, wrapping at 256, so seed 1 gives 1, 8, 15, ... Different seeds give
  // chunks that can be told apart on the server side.
  static std::string Audio(size_t bytes, char seed = 1) {
    std::string audio(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) audio[i] = static_cast<char>(seed + i * 7);
    return audio;
  }

  RecogniserServer server_;
  std::vector<int> sessions_;
  std::vector<std::pair<std::string, int>> resources_;
};

}  // namespace proxytest
