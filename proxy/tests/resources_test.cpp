// Recognition resources through the exported operations: loading by format and engine
// type, reference counts per session, and the refusals of unloading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "proxy_test_home.h"
#include "qalvo_sdk.h"
#include "talvex_proxy.h"

using proxytest::TestHome;

namespace {

// Init is pointed at a listener that completes connects but never answers, since these tests send
// no recognition requests.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    TestHome::Get().Use();
    TestHome::Get().WriteConf(proxytest::kDefaultConf);
    ASSERT_EQ(tvx_proxy_Init(server_.address().c_str()), QALVO_ERR_NONE);
  }
  // Sweeps session handles 10000 to 10003 and ids 2 to 11 for three engines regardless of what the
  // test created. Return codes are ignored because most of these do not exist, so that End can
  // then succeed.
  void TearDown() override {
    for (int h : {10000, 10001, 10002, 10003}) {
      tvx_proxy_DeactiveResource(h);
      tvx_proxy_SessionStop(h);
    }
    for (const char *key : {"grammar", "keywordspot", "analysis"}) {
      for (int id = 2; id < 12; ++id) tvx_proxy_UnloadResource(key, id);
    }
    EXPECT_EQ(tvx_proxy_End(), QALVO_ERR_NONE);
  }
  // Returns the id, or minus the error code. id starts at -1 so that a failed load that leaves it
  // unset is caught by the check against 0. The resource type defaults to 1.
  static int Load(const char *name, const std::string &data, int format, int type = 1) {
    int id = -1;
    int code =
        tvx_proxy_LoadResource(name, type, data.data(), static_cast<int>(data.size()), format, &id);
    if (code != QALVO_ERR_NONE) {
      EXPECT_EQ(id, 0) << "a failed load hands out id 0";
      return -code;
    }
    return id;
  }
  // For a file resource the path goes in the data argument, with length 0.
  static int LoadFile(const char *name, const std::string &path, int format) {
    int id = -1;
    int code = tvx_proxy_LoadResource(name, QALVO_RESOURCE_TYPE_FILE, path.c_str(), 0, format, &id);
    return code == QALVO_ERR_NONE ? id : -code;
  }
  static int Session(const char *name) {
    int h = 0;
    EXPECT_EQ(tvx_proxy_SessionStart(name, &h), QALVO_ERR_NONE);
    return h;
  }
  // Reads the count from the proxy singleton, since no exported operation reports it.
  static int Refs(const char *key, int id) {
    return proxy::TalvexProxy::Instance().ResourceRefCount(key, id);
  }

  proxytest::ProbeTarget server_;
};

}  // namespace

// Ids start at 2 and count separately per engine. The full capability key, with anything after its
// comma, reaches the same keywordspot engine as the short name. An unloaded id is not handed out
// again, so after unloading 2 the next grammar load gets 4. End resets the counting.
TEST_F(Resources, IdsCountFromTwoPerEngineAndAgainAfterEnd) {
  EXPECT_EQ(Load("grammar", "a", QALVO_RESOURCE_GRAMMAR_ABNF), 2);
  EXPECT_EQ(Load("grammar", "b", QALVO_RESOURCE_GRAMMAR_JSGF), 3);
  EXPECT_EQ(Load("asr.cloud.keywordspot,ignored", "k", QALVO_RESOURCE_KEYWORD_LIST), 2);
  EXPECT_EQ(tvx_proxy_UnloadResource("grammar", 2), QALVO_ERR_NONE);
  EXPECT_EQ(Load("grammar", "c", QALVO_RESOURCE_GRAMMAR_WFST), 4);  // never reused
  for (int id : {3, 4}) EXPECT_EQ(tvx_proxy_UnloadResource("grammar", id), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_UnloadResource("keywordspot", 2), QALVO_ERR_NONE);
  ASSERT_EQ(tvx_proxy_End(), QALVO_ERR_NONE);
  ASSERT_EQ(tvx_proxy_Init(server_.address().c_str()), QALVO_ERR_NONE);
  EXPECT_EQ(Load("grammar", "a", QALVO_RESOURCE_GRAMMAR_ABNF), 2);
}

// The accepted formats depend on the engine: grammar takes the grammar formats, keywordspot and
// analysis take the keyword list, and freetalk takes none. Some refusals are FAILED and others
// NOT_SUPPORTED, as the table shows.
TEST_F(Resources, FormatsByEngineType) {
  struct Case {
    const char *engine;
    int format;
    int result;  // id, or minus the code
  } cases[] = {
      {"grammar", QALVO_RESOURCE_KEYWORD_LIST, -QALVO_ERR_FAILED},
      {"grammar", 6, -QALVO_ERR_FAILED},
      {"grammar", QALVO_RESOURCE_GRAMMAR_WORDLIST, 2},
      {"keywordspot", QALVO_RESOURCE_GRAMMAR_ABNF, -QALVO_ERR_NOT_SUPPORTED},
      {"keywordspot", -1, -QALVO_ERR_NOT_SUPPORTED},
      {"keywordspot", QALVO_RESOURCE_KEYWORD_LIST, 2},
      {"analysis", QALVO_RESOURCE_KEYWORD_LIST, 2},
      {"analysis", QALVO_RESOURCE_GRAMMAR_ARPA, -QALVO_ERR_NOT_SUPPORTED},
      {"freetalk", QALVO_RESOURCE_KEYWORD_LIST, -QALVO_ERR_NOT_SUPPORTED},
      {"freetalk", QALVO_RESOURCE_GRAMMAR_ABNF, -QALVO_ERR_NOT_SUPPORTED},
      {"speech", QALVO_RESOURCE_KEYWORD_LIST, -QALVO_ERR_FAILED},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Load(c.engine, "data", c.format), c.result) << c.engine << " " << c.format;
  }
}

// A null id pointer, empty data, null data, type 2 and a negative length are each refused with
// FAILED. The final check shows the last failed call reset id from 5 to 0.
TEST_F(Resources, ArgumentRefusals) {
  int id = 5;
  EXPECT_EQ(tvx_proxy_LoadResource("grammar", QALVO_RESOURCE_TYPE_DATA, "x", 1,
                                   QALVO_RESOURCE_GRAMMAR_ABNF, nullptr),
            QALVO_ERR_FAILED);
  EXPECT_EQ(Load("grammar", "", QALVO_RESOURCE_GRAMMAR_ABNF), -QALVO_ERR_FAILED);
  EXPECT_EQ(tvx_proxy_LoadResource("grammar", QALVO_RESOURCE_TYPE_DATA, nullptr, 4,
                                   QALVO_RESOURCE_GRAMMAR_ABNF, &id),
            QALVO_ERR_FAILED);
  EXPECT_EQ(Load("grammar", "x", QALVO_RESOURCE_GRAMMAR_ABNF, 2), -QALVO_ERR_FAILED);
  EXPECT_EQ(tvx_proxy_LoadResource("grammar", QALVO_RESOURCE_TYPE_DATA, "x", -3,
                                   QALVO_RESOURCE_GRAMMAR_ABNF, &id),
            QALVO_ERR_FAILED);
  EXPECT_EQ(id, 0);
}

TEST_F(Resources, FilesEmptyMissingFolderTooLargeAndWhole) {
  std::string dir = TestHome::Get().path();
  std::string empty = dir + "/empty.abnf";
  TestHome::Write(empty, "");
  std::string whole = dir + "/whole.kw";
  TestHome::Write(whole, std::string("one\0two\n", 8));
  std::string huge = dir + "/huge.kw";
  int fd = open(huge.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // 2^31 + 16 bytes, one past a 32-bit signed size, which the load refuses as OPEN_FILE.
  ASSERT_EQ(ftruncate(fd, (off_t{1} << 31) + 16), 0);  // sparse: costs no disk
  close(fd);

  EXPECT_EQ(LoadFile("grammar", empty, QALVO_RESOURCE_GRAMMAR_ABNF),
            -QALVO_ERR_RESOURCE_FILE_EMPTY);
  EXPECT_EQ(LoadFile("grammar", dir, QALVO_RESOURCE_GRAMMAR_ABNF), -QALVO_ERR_OPEN_FILE);
  EXPECT_EQ(LoadFile("grammar", dir + "/missing", QALVO_RESOURCE_GRAMMAR_ABNF),
            -QALVO_ERR_OPEN_FILE);
  EXPECT_EQ(LoadFile("keywordspot", huge, QALVO_RESOURCE_KEYWORD_LIST), -QALVO_ERR_OPEN_FILE);
  int id = LoadFile("keywordspot", whole, QALVO_RESOURCE_KEYWORD_LIST);
  ASSERT_EQ(id, 2);
  const proxy::EngineInfo *engine =
      proxy::TalvexProxy::Instance().FindEngine("asr.cloud.keywordspot");
  ASSERT_NE(engine, nullptr);
  // The stored resource keeps every byte, the embedded NUL included, together with its format.
  const proxy::ResourceInfo &info = engine->resources.at(id);
  EXPECT_EQ(std::string(info.data.get(), info.length), std::string("one\0two\n", 8));
  EXPECT_EQ(info.format, QALVO_RESOURCE_KEYWORD_LIST);
  unlink(huge.c_str());
}

// An activated resource refuses unloading, and its session refuses stopping, until the session
// deactivates it. Deactivating again then reports that nothing is active.
TEST_F(Resources, InUseCannotBeUnloadedUntilDeactivated) {
  int id = Load("keywordspot", "kw", QALVO_RESOURCE_KEYWORD_LIST);
  int h = Session("keywordspot");
  ASSERT_EQ(tvx_proxy_ActiveResource(h, id), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_UnloadResource("keywordspot", id), QALVO_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(tvx_proxy_SessionStop(h), QALVO_ERR_RESOURCE_ACTIVE);
  EXPECT_EQ(tvx_proxy_DeactiveResource(h), QALVO_ERR_NONE);
  EXPECT_EQ(Refs("asr.cloud.keywordspot", id), 0);
  EXPECT_EQ(tvx_proxy_DeactiveResource(h), QALVO_ERR_RESOURCE_NOT_ACTIVE);
  EXPECT_EQ(tvx_proxy_UnloadResource("keywordspot", id), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_UnloadResource("keywordspot", id), QALVO_ERR_RESOURCE_IN_USE);
  // Freetalk takes no resources, so unloading under its name is not supported, and an empty name
  // is refused outright.
  EXPECT_EQ(tvx_proxy_UnloadResource("freetalk", id), QALVO_ERR_NOT_SUPPORTED);
  EXPECT_EQ(tvx_proxy_UnloadResource("", id), QALVO_ERR_FAILED);
  EXPECT_EQ(tvx_proxy_SessionStop(h), QALVO_ERR_NONE);
}

// A session holds at most one reference. Activating the same resource twice keeps the count at 1,
// switching moves the reference, and activating a preloaded name drops it.
TEST_F(Resources, ActivationCountsOneReferencePerSession) {
  int a = Load("analysis", "A", QALVO_RESOURCE_KEYWORD_LIST);
  int b = Load("analysis", "B", QALVO_RESOURCE_KEYWORD_LIST);
  int s1 = Session("analysis");
  int s2 = Session("analysis");
  const char *key = "asr.cloud.analysis";
  EXPECT_EQ(tvx_proxy_ActiveResource(s1, a), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_ActiveResource(s1, a), QALVO_ERR_NONE);
  EXPECT_EQ(Refs(key, a), 1);
  EXPECT_EQ(tvx_proxy_ActiveResource(s2, a), QALVO_ERR_NONE);
  EXPECT_EQ(Refs(key, a), 2);
  EXPECT_EQ(tvx_proxy_ActiveResource(s1, b), QALVO_ERR_NONE);
  // Switching s1 from a to b moves one reference: a goes from 2 to 1 and b from 0 to 1.
  EXPECT_EQ(Refs(key, a), 1);
  EXPECT_EQ(Refs(key, b), 1);
  EXPECT_EQ(tvx_proxy_ActivePreloadResource(s2, "server_side_words"), QALVO_ERR_NONE);
  EXPECT_EQ(Refs(key, a), 0);
  // Switching from a preloaded name to a loaded resource takes one reference.
  EXPECT_EQ(tvx_proxy_ActiveResource(s2, b), QALVO_ERR_NONE);
  EXPECT_EQ(Refs(key, b), 2);
  // A failed activation leaves the current resource and its count alone.
  EXPECT_EQ(tvx_proxy_ActiveResource(s2, 99), QALVO_ERR_RESOURCE_NOT_FOUND);
  EXPECT_EQ(Refs(key, b), 2);
  EXPECT_EQ(tvx_proxy_DeactiveResource(s1), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_DeactiveResource(s2), QALVO_ERR_NONE);
  EXPECT_EQ(Refs(key, b), 0);
}

// Freetalk sessions refuse activation of any kind, unknown handles give SESSION_NOT_FOUND, and a
// preload name that is null or empty is refused. A preloaded name blocks SessionStop just like a
// loaded resource and holds no reference on the loaded grammar.
TEST_F(Resources, ActivationRefusals) {
  int id = Load("grammar", "g", QALVO_RESOURCE_GRAMMAR_ABNF);
  int ft = Session("freetalk");
  int gram = Session("grammar");
  EXPECT_EQ(tvx_proxy_ActiveResource(ft, id), QALVO_ERR_NOT_SUPPORTED);
  EXPECT_EQ(tvx_proxy_ActivePreloadResource(ft, "words"), QALVO_ERR_NOT_SUPPORTED);
  EXPECT_EQ(tvx_proxy_ActiveResource(12345, id), QALVO_ERR_SESSION_NOT_FOUND);
  EXPECT_EQ(tvx_proxy_ActivePreloadResource(12345, "words"), QALVO_ERR_SESSION_NOT_FOUND);
  EXPECT_EQ(tvx_proxy_DeactiveResource(12345), QALVO_ERR_SESSION_NOT_FOUND);
  EXPECT_EQ(tvx_proxy_ActivePreloadResource(gram, ""), QALVO_ERR_FAILED);
  EXPECT_EQ(tvx_proxy_ActivePreloadResource(gram, nullptr), QALVO_ERR_FAILED);
  EXPECT_EQ(tvx_proxy_ActiveResource(gram, 7), QALVO_ERR_RESOURCE_NOT_FOUND);
  EXPECT_EQ(tvx_proxy_DeactiveResource(gram), QALVO_ERR_RESOURCE_NOT_ACTIVE);
  EXPECT_EQ(tvx_proxy_ActivePreloadResource(gram, "words"), QALVO_ERR_NONE);
  EXPECT_EQ(tvx_proxy_SessionStop(gram), QALVO_ERR_RESOURCE_ACTIVE);
  EXPECT_EQ(tvx_proxy_DeactiveResource(gram), QALVO_ERR_NONE);
  EXPECT_EQ(Refs("asr.cloud.grammar", id), 0);
}
