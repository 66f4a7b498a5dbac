// Library entry through the exported operations: Init's codes, End's refusals, the
// capability list and session numbering.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "proxy_test_home.h"
#include "qalvo_sdk.h"
#include "talvex_proxy.h"

using proxytest::ProbeTarget;
using proxytest::TestHome;

namespace {

// Fixture for the exported operations. Each test starts from the shared test home with the default
// configuration. ProbeTarget provides the address that Init is given to probe.
class ProxyInit : public ::testing::Test {
 protected:
  void SetUp() override {
    TestHome::Get().Use();
    TestHome::Get().WriteConf(proxytest::kDefaultConf);
  }
  // Sessions are stopped before End, because End refuses while sessions remain. Use runs again to
  // undo tests that unset or repoint NIMBREL_HOME, so the singleton facade is left empty for the
  // next test.
  void TearDown() override {
    for (int h : sessions_) tvx_proxy_SessionStop(h);
    tvx_proxy_End();
    TestHome::Get().Use();
  }
  // Returns the handle on success and the negated error code otherwise. A refusal is then compared
  // against -code, while handles are compared from 10000 upward.
  int Start(const char *name) {
    int h = 0;
    int code = tvx_proxy_SessionStart(name, &h);
    if (code == QALVO_ERR_NONE) sessions_.push_back(h);
    return code == QALVO_ERR_NONE ? h : -code;
  }
  bool Initialised() { return proxy::TalvexProxy::Instance().initialised(); }
  // Counts engines through the capability list and releases the list at once. After a failed Init
  // or after End, the list is empty and this gives 0.
  int EngineCount() {
    Qalvo_CapabilityInfoList list{};
    tvx_proxy_GetCapabilityInfoList(&list);
    int count = list.count;
    tvx_proxy_ReleaseCapabilityInfoList(&list);
    return count;
  }

  ProbeTarget server_;
  std::vector<int> sessions_;
};

}  // namespace

// Without NIMBREL_HOME, Init reports HOME_NOT_SET; with a home path that does not exist, it
// reports HOME_INVALID. Neither case leaves engines or the initialised flag behind.
TEST_F(ProxyInit, HomeNotSetOrInvalid) {
  unsetenv("NIMBREL_HOME");
  EXPECT_EQ(tvx_proxy_Init(server_.address().c_str()), QALVO_ERR_HOME_NOT_SET);
  setenv("NIMBREL_HOME", "/nonexistent/proxy/home", 1);
  EXPECT_EQ(tvx_proxy_Init(server_.address().c_str()), QALVO_ERR_HOME_INVALID);
  EXPECT_FALSE(Initialised());
  EXPECT_EQ(EngineCount(), 0);
}

// Each unreadable configuration yields QALVO_ERR_ENGINE_LIST and leaves the engine table empty. An
// empty text after the comma falls back to the home's file, which still exists at that point. With
// no engines, even freetalk is an unknown capability.
TEST_F(ProxyInit, MissingConfigurationEmptiesTheEngineTable) {
  // Through a path after ",", and through the default path under the home.
  std::string custom = server_.address() + "," + TestHome::Get().path() + "/conf/none.conf";
  EXPECT_EQ(tvx_proxy_Init(custom.c_str()), QALVO_ERR_ENGINE_LIST);
  EXPECT_EQ(tvx_proxy_Init((server_.address() + ",").c_str()), QALVO_ERR_ENGINE_LIST);
  TestHome::Get().RemoveConf();
  EXPECT_EQ(tvx_proxy_Init(server_.address().c_str()), QALVO_ERR_ENGINE_LIST);
  EXPECT_FALSE(Initialised());
  EXPECT_EQ(EngineCount(), 0);
  EXPECT_EQ(Start("freetalk"), -QALVO_ERR_CAPABILITY_NOT_FOUND);
}

// The file named after the comma sets the grammar engine's sample rate and its default vad_tail.
// The session reads 700, but SAMPLE_RATE is not a session parameter for grammar.
TEST_F(ProxyInit, CustomConfigurationPathIsRead) {
  std::string conf = TestHome::Get().path() + "/conf/custom.conf";
  TestHome::Write(conf, "[engine]\nsample_rate=16000\n[default]\nvad_tail = 700\n");
  ASSERT_EQ(tvx_proxy_Init((server_.address() + "," + conf).c_str()), QALVO_ERR_NONE);
  const proxy::EngineInfo *engine = proxy::TalvexProxy::Instance().FindEngine("asr.cloud.grammar");
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->sampleRate, 16000);
  int h = Start("grammar");
  intptr_t value = 0;
  EXPECT_EQ(tvx_proxy_GetParam(h, QALVO_PARAM_VAD_TAIL, &value), QALVO_ERR_NONE);
  EXPECT_EQ(value, 700);
  EXPECT_EQ(tvx_proxy_GetParam(h, QALVO_PARAM_SAMPLE_RATE, &value), QALVO_ERR_NOT_SUPPORTED);
  // The defaults are logged as one heading, then one entry per engine.
  std::string log = TestHome::Get().ReadLog();
  EXPECT_NE(log.find(") Default params for engine :\n"), std::string::npos);
  // rfind picks the last grammar entry, because the shared log may hold entries from earlier
  // Inits.
  size_t grammar = log.rfind(")  <asr.cloud.grammar>:\n");  // this Init's entry
  ASSERT_NE(grammar, std::string::npos) << "the grammar engine's defaults are not an entry";
  size_t tail = log.find("vad_tail\t=\t", grammar);
  ASSERT_NE(tail, std::string::npos);
  // 15 is the length of vad_tail, tab, =, tab, 700 and a newline, so the compare also checks that
  // the entry ends right after 700.
  EXPECT_EQ(log.compare(tail, 15, "vad_tail\t=\t700\n"), 0);
}

// Zero, negative and non-numeric values fall back to 30 seconds, while an overlarge one is clamped
// rather than refused. Each case ends with End so the next Init rereads the rewritten file.
TEST_F(ProxyInit, ReplyTimeoutKeyReadInSecondsWithItsDefault) {
  struct Case {
    const char *line;  // in [engine]; empty: no key
    int seconds;
  } cases[] = {
      {"", 30},
      {"reply_timeout = 5", 5},
      {"reply_timeout = 0", 30},
      {"reply_timeout = -3", 30},
      {"reply_timeout = soon", 30},
      {"reply_timeout = 99999999", 2147483},  // the longest wait the transport takes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    TestHome::Get().WriteConf(std::string("[engine]\nsample_rate = 16000\n") + c.line +
                              "\n[default]\n");
    ASSERT_EQ(tvx_proxy_Init(server_.address().c_str()), QALVO_ERR_NONE);
    EXPECT_EQ(proxy::TalvexProxy::Instance().replyTimeoutSeconds(), c.seconds);
    ASSERT_EQ(tvx_proxy_End(), QALVO_ERR_NONE);
  }
}

// An address with no colon is refused as unsupported only after the engine table is loaded.
// Sessions therefore still start, and End then empties the table.
TEST_F(ProxyInit, AddressWithoutColonKeepsEnginesButFails) {
  EXPECT_EQ(tvx_proxy_Init("127.0.0.1"), QALVO_ERR_UNSUPPORTED);
  EXPECT_FALSE(Initialised());
  EXPECT_EQ(EngineCount(), 4);
  int h = Start("freetalk");
  EXPECT_GE(h, 10000);
  EXPECT_EQ(tvx_proxy_SessionStop(h), QALVO_ERR_NONE);
  sessions_.clear();
  EXPECT_EQ(tvx_proxy_End(), QALVO_ERR_NONE);
  EXPECT_EQ(EngineCount(), 0);
}

// An unknown host, a missing, non-numeric or out-of-range port, and port 0 all fail with
// QALVO_ERR_FAILED. Only the empty text is classed as unsupported, like a text without a colon.
TEST_F(ProxyInit, BadAddressTextsFailTheProbe) {
  std::string port = std::to_string(server_.port());
  const std::string texts[] = {"abc:" + port,     ":" + port, "127.0.0.1:", "127.0.0.1:x",
                               "127.0.0.1:99999", "",         "127.0.0.1:0"};
  for (const std::string &text : texts) {
    int code = tvx_proxy_Init(text.c_str());
    if (text.empty()) {
      EXPECT_EQ(code, QALVO_ERR_UNSUPPORTED);
    } else {
      EXPECT_EQ(code, QALVO_ERR_FAILED) << text;
    }
    EXPECT_FALSE(Initialised()) << text;
  }
}

// A refused probe fails Init but keeps the parsed port and the engines, so sessions can still
// start.
TEST_F(ProxyInit, ProbeRefusedFailsButSessionsCanStart) {
  int port = server_.port();
  server_.Close();
  EXPECT_EQ(tvx_proxy_Init(("127.0.0.1:" + std::to_string(port)).c_str()), QALVO_ERR_FAILED);
  EXPECT_FALSE(Initialised());
  EXPECT_EQ(proxy::TalvexProxy::Instance().serverPort(), port);
  EXPECT_GE(Start("keywordspot"), 10000);
}

TEST_F(ProxyInit, ProbeTimingOutAgainstAFullBacklogFails) {
  nettest::LoopbackListener full(0);
  ASSERT_TRUE(full.FillBacklog());
  EXPECT_EQ(tvx_proxy_Init(full.address().c_str()), QALVO_ERR_FAILED);
  EXPECT_FALSE(Initialised());
}

// A second Init is refused without changing the stored port, and handles keep counting. After End,
// capabilities are gone until Init succeeds again.
TEST_F(ProxyInit, SuccessThenSecondInitThenInitAfterEnd) {
  ASSERT_EQ(tvx_proxy_Init(server_.address().c_str()), QALVO_ERR_NONE);
  EXPECT_TRUE(Initialised());
  EXPECT_EQ(proxy::TalvexProxy::Instance().serverHost(), "127.0.0.1");
  int h = Start("freetalk");
  ASSERT_EQ(h, 10000);
  EXPECT_EQ(tvx_proxy_Init("127.0.0.1:1"), QALVO_ERR_ALREADY_INIT);
  EXPECT_EQ(proxy::TalvexProxy::Instance().serverPort(), server_.port());
  EXPECT_EQ(Start("grammar"), 10001);
  for (int s : sessions_) EXPECT_EQ(tvx_proxy_SessionStop(s), QALVO_ERR_NONE);
  sessions_.clear();
  ASSERT_EQ(tvx_proxy_End(), QALVO_ERR_NONE);
  EXPECT_FALSE(Initialised());
  EXPECT_EQ(Start("freetalk"), -QALVO_ERR_CAPABILITY_NOT_FOUND);
  ASSERT_EQ(tvx_proxy_Init(server_.address().c_str()), QALVO_ERR_NONE);
  // Numbering starts again at 10000, never at 0.
  EXPECT_EQ(Start("analysis"), 10000);
  EXPECT_EQ(Start("analysis"), 10001);
}

// End refuses first for a live session, then for a loaded resource, and stays initialised with all
// four engines each time. It succeeds only once the resource is unloaded.
TEST_F(ProxyInit, EndRefusesWhileSessionsOrResourcesRemain) {
  ASSERT_EQ(tvx_proxy_Init(server_.address().c_str()), QALVO_ERR_NONE);
  int h = Start("grammar");
  EXPECT_EQ(tvx_proxy_End(), QALVO_ERR_SESSIONS_REMAIN);
  EXPECT_TRUE(Initialised());
  EXPECT_EQ(tvx_proxy_SessionStop(h), QALVO_ERR_NONE);
  sessions_.clear();
  int id = 0;
  // One byte of ABNF data is enough for a resource that holds End back.
  ASSERT_EQ(tvx_proxy_LoadResource("grammar", QALVO_RESOURCE_TYPE_DATA, "g", 1,
                                   QALVO_RESOURCE_GRAMMAR_ABNF, &id),
            QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_End(), QALVO_ERR_RESOURCES_REMAIN);
  EXPECT_TRUE(Initialised());
  EXPECT_EQ(EngineCount(), 4);
  EXPECT_EQ(tvx_proxy_UnloadResource("grammar", id), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_End(), QALVO_ERR_NONE);
}

// The list is ordered by capability key rather than by engine type, and each item carries its type
// number.
TEST_F(ProxyInit, CapabilityListInKeyOrderAndRelease) {
  ASSERT_EQ(tvx_proxy_Init(server_.address().c_str()), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_GetCapabilityInfoList(nullptr), QALVO_ERR_FAILED);
  Qalvo_CapabilityInfoList list{};
  ASSERT_EQ(tvx_proxy_GetCapabilityInfoList(&list), QALVO_ERR_NONE);
  ASSERT_EQ(list.count, 4);
  ASSERT_NE(list.items, nullptr);
  const std::pair<const char *, int> expected[] = {{"asr.cloud.analysis", 3},
                                                   {"asr.cloud.freetalk", 0},
                                                   {"asr.cloud.grammar", 1},
                                                   {"asr.cloud.keywordspot", 2}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(list.items[i].capName, expected[i].first);
    EXPECT_EQ(list.items[i].engineType, expected[i].second);
  }
  EXPECT_EQ(tvx_proxy_ReleaseCapabilityInfoList(&list), QALVO_ERR_NONE);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.items, nullptr);
  // Releasing an already released list succeeds; only a null list pointer is refused.
  EXPECT_EQ(tvx_proxy_ReleaseCapabilityInfoList(&list), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_ReleaseCapabilityInfoList(nullptr), QALVO_ERR_FAILED);

  ASSERT_EQ(tvx_proxy_End(), QALVO_ERR_NONE);
  // After End the call still succeeds, overwriting a list whose count and items hold junk so that
  // it ends up empty with a null pointer.
  Qalvo_CapabilityInfoList empty{7, reinterpret_cast<Qalvo_CapabilityInfo *>(&list)};
  EXPECT_EQ(tvx_proxy_GetCapabilityInfoList(&empty), QALVO_ERR_NONE);
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.items, nullptr);
}

// A null handle pointer, a key followed by extra text after a comma, an unknown name and a null
// name all give QALVO_ERR_FAILED.
TEST_F(ProxyInit, SessionStartAndStopRefusals) {
  ASSERT_EQ(tvx_proxy_Init(server_.address().c_str()), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_SessionStart("freetalk", nullptr), QALVO_ERR_FAILED);
  EXPECT_EQ(Start("asr.cloud.freetalk,extra"), -QALVO_ERR_FAILED);
  EXPECT_EQ(Start("speech"), -QALVO_ERR_FAILED);
  EXPECT_EQ(Start(nullptr), -QALVO_ERR_FAILED);
  // Surrounding spaces, CR/LF and letter case are normalised, so this starts freetalk as the first
  // handle.
  EXPECT_EQ(Start(" Freetalk\r\n"), 10000);
  EXPECT_EQ(Start("asr.cloud.keywordspot"), 10001);
  // 10002 has not been issued yet and 0 lies below the first handle, so both are unknown. A
  // stopped handle is unknown as well, for stop, SetParam and GetParam.
  EXPECT_EQ(tvx_proxy_SessionStop(10002), QALVO_ERR_SESSION_NOT_FOUND);
  EXPECT_EQ(tvx_proxy_SessionStop(0), QALVO_ERR_SESSION_NOT_FOUND);
  EXPECT_EQ(tvx_proxy_SessionStop(10000), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_SessionStop(10000), QALVO_ERR_SESSION_NOT_FOUND);
  intptr_t v = 0;
  EXPECT_EQ(tvx_proxy_SetParam(10000, QALVO_PARAM_VAD_HEAD, 1), QALVO_ERR_SESSION_NOT_FOUND);
  EXPECT_EQ(tvx_proxy_GetParam(10000, QALVO_PARAM_VAD_HEAD, &v), QALVO_ERR_SESSION_NOT_FOUND);
  // Handles are not reused within one Init.
  EXPECT_EQ(Start("freetalk"), 10002);
}

// Both operations are refused as not supported even without an Init.
TEST_F(ProxyInit, UnsupportedOperations) {
  EXPECT_EQ(tvx_proxy_PreLoad("freetalk"), QALVO_ERR_NOT_SUPPORTED);
  EXPECT_EQ(tvx_proxy_SaveCompiledResource("grammar", 2, "/tmp/x"), QALVO_ERR_NOT_SUPPORTED);
}
