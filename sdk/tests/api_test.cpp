// The exported API through libQalvo_SDK.so, with our test back ends in a temporary
// NIMBREL_HOME. ctest runs each test in a process of its own; the fixture still leaves the
// library ended so the tests also pass when the binary runs them all in one process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qalvo_sdk.h"
#include "test_home.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Standard output written while `fn` runs.
std::string Stdout(const std::function<void()> &fn) {
  // Init prints its fatal messages and the log-config line with printf rather than logging them,
  // so tests read them from captured standard output.
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}

// Everything `fn` reported: on standard output before the logger is set up, in the log after.
std::string Reported(const std::function<void()> &fn) {
  // A check on the result passes whether the message was printed before the logger existed or
  // written to the log afterwards.
  std::string out = Stdout(fn);
  return out + TakeNewLog();
}

class SdkApi : public testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<TestHome>();
    home_->LinkAllComplete();
  }

  void TearDown() override {
    // A test may have made End fail; setting every back end's End code back to 0 lets Qalvo_End
    // unbind, so the next test in the same process starts uninited. The result is ignored because
    // a test that never inited gets QALVO_ERR_NOT_INIT.
    for (const Backend *backend : {&proxy_, &local_, &cluster_}) backend->SetCode("End", 0);
    Qalvo_End();
    home_.reset();
  }

  // Init with the local back end (empty text) and forget the calls that took.
  void InitLocal() {
    // Reset and TakeNewLog drop the Init call and its log lines, so a test sees only what its own
    // calls caused.
    ASSERT_EQ(Qalvo_Init(""), 0);
    local_.Reset();
    TakeNewLog();
  }

  std::unique_ptr<TestHome> home_;
  Backend proxy_{CompleteBackendPath("libTalvexProxy.so")};
  Backend local_{CompleteBackendPath("libTalvexLocal.so")};
  Backend cluster_{CompleteBackendPath("libTalvexCluster.so")};
};

TEST_F(SdkApi, InitTextSelectsBackEndAndItsArgument) {
  // A folder in the working folder whose name starts like the cluster keyword.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Moves into the home so that the relative text CLUSTER7 names an existing folder for access();
  // the working folder is restored at the end.
  ASSERT_EQ(chdir(home_->path().c_str()), 0);
  ASSERT_EQ(mkdir("CLUSTER7", 0700), 0);
  const std::string res = home_->path() + "/res/asr";
  const std::string conf_dir = home_->path() + "/conf";

  struct Case {
    const char *text;
    const Backend *backend;
    std::string argument;
    std::string info;  // what the classification logs
  } cases[] = {
      {"192.168.1.20:8000", &proxy_, "192.168.1.20:8000",
       "use default conf path\nINFO Qalvo_SDK*Path [192.168.1.20:8000] is Server ip and port."},
      {"192.168.1.20:8000,/etc/q/Qalvo_SDK.conf", &proxy_,
       "192.168.1.20:8000,/etc/q/Qalvo_SDK.conf",
       "use custom conf path\nINFO Qalvo_SDK*Path [192.168.1.20:8000,/etc/q/Qalvo_SDK.conf] is "
       "Server ip and port."},
      {" 10.0.0.1:0", &proxy_, " 10.0.0.1:0", "Path [ 10.0.0.1:0] is Server ip and port."},
      {"127.0.0.1:65535", &proxy_, "127.0.0.1:65535", "is Server ip and port."},
      {conf_dir.c_str(), &local_, conf_dir, "Path [" + conf_dir + "] is local directory."},
      {"", &local_, res, "Path is empty, default is local directory."},
      {nullptr, &local_, res, "Path is empty, default is local directory."},
      {"CLUSTER", &cluster_, "CLUSTER", "path=CLUSTER\n"},
      {"cluster:9000,a,b", &cluster_, "cluster:9000,a,b", "path=cluster:9000,a,b\n"},
      // Exists in the working folder: a local path before a cluster name.
      {"CLUSTER7", &local_, "CLUSTER7", "Path [CLUSTER7] is local directory."},
  };
  // Reading the cases: a leading space still parses as an address and port 0 is accepted; null and
  // "" both give the local back end with <home>/res/asr; cluster texts log only Init's path line
  // because ClassifyInitPath logs nothing for them; and CLUSTER7 exists, so it is local despite
  // its prefix.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    // All three back ends are reset so that each case judges only its own Init and End.
    for (const Backend *backend : {&proxy_, &local_, &cluster_}) backend->Reset();
    TakeNewLog();
    ASSERT_EQ(Qalvo_Init(c.text), 0);
    EXPECT_EQ(c.backend->Calls(), "Init " + c.argument + "\n");
    for (const Backend *other : {&proxy_, &local_, &cluster_}) {
      if (other != c.backend) {
        EXPECT_EQ(other->Calls(), "");
      }
    }
    // "*" stands for the rest of the line prefix.
    std::string log = TakeNewLog();
    size_t star = c.info.find('*');
    if (star == std::string::npos) {
      EXPECT_THAT(log, HasSubstr(c.info));
    } else {
      EXPECT_THAT(log, HasSubstr(c.info.substr(0, star)));
      EXPECT_THAT(log, HasSubstr(") " + c.info.substr(star + 1) + "\n"));
    }
    // A cluster text with commas must not reach the address check, which would log which conf path
    // is used.
    if (c.backend == &cluster_) {
      EXPECT_THAT(log, Not(HasSubstr("conf path")));  // a cluster name is not an address
    }
    // Each case ends the library so that the next Init is not refused with QALVO_ERR_ALREADY_INIT.
    ASSERT_EQ(Qalvo_End(), 0);
    EXPECT_EQ(c.backend->Calls(), "Init " + c.argument + "\nEnd\n");
  }
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(SdkApi, TextOfNoKnownKindAnswers1AndLoadsNothing) {
  for (const char *text : {"256.1.1.1:80", "1.2.3.4", "server:80", "1.2.3.4:80a"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Qalvo_Init(text), QALVO_ERR_FAILED);
    EXPECT_EQ(proxy_.Calls() + local_.Calls() + cluster_.Calls(), "");
    int session = 0;
    EXPECT_EQ(Qalvo_SessionStart("freetalk", &session), QALVO_ERR_NOT_INIT);
  }
}

TEST_F(SdkApi, HomeWithOrWithoutTrailingSlashGivesTheSamePaths) {
  for (const char *suffix : {"", "/"}) {
    SCOPED_TRACE(suffix);
    // The expected paths join path() with a single '/', whichever suffix the home was made with.
    home_ = std::make_unique<TestHome>(suffix);
    home_->LinkAllComplete();
    local_.Reset();
    std::string out = Stdout([] { ASSERT_EQ(Qalvo_Init(nullptr), 0); });
    EXPECT_THAT(out, HasSubstr("log conf file:" + home_->path() + "/conf/Qalvo_SDK_log.conf\n"));
    EXPECT_EQ(local_.Calls(), "Init " + home_->path() + "/res/asr\n");
    ASSERT_EQ(Qalvo_End(), 0);
  }
}

TEST_F(SdkApi, MissingOrInvalidHomeIsReportedOnStandardOutput) {
  // Init tests the home before it classifies the text, so even a valid address fails here; with no
  // logger set up, the message is all of standard output.
  unsetenv("NIMBREL_HOME");
  int code = 0;
  std::string out = Stdout([&] { code = Qalvo_Init("1.2.3.4:80"); });
  EXPECT_EQ(code, QALVO_ERR_HOME_NOT_SET);
  EXPECT_EQ(out, "fatal: env NIMBREL_HOME is not found, pls set NIMBREL_HOME first, try again\n");

  const std::string missing = home_->path() + "/no-such-folder";
  // A home that is set but does not exist fails access() and answers QALVO_ERR_HOME_INVALID
  // without loading the proxy.
  setenv("NIMBREL_HOME", missing.c_str(), 1);
  out = Stdout([&] { code = Qalvo_Init("1.2.3.4:80"); });
  EXPECT_EQ(code, QALVO_ERR_HOME_INVALID);
  EXPECT_EQ(out, "fatal: env NIMBREL_HOME is not valid, " + missing + "\n");
  EXPECT_EQ(proxy_.Calls(), "");
}

TEST_F(SdkApi, MissingBackEndFileAnswers5AndALaterInitTriesAgain) {
  // A fresh home with no linked back ends: the cluster library cannot be opened, and the log shows
  // errno in the first parentheses and the fixed text in the second.
  home_ = std::make_unique<TestHome>();  // bin/ is empty
  EXPECT_EQ(Qalvo_Init("cluster"), QALVO_ERR_ENGINE_LIST);
  std::string log = TakeNewLog();
  EXPECT_THAT(log, HasSubstr("ERROR Qalvo_SDK "));
  EXPECT_THAT(log, HasSubstr("Load dll [" + home_->path() + "/bin/libTalvexCluster.so] failed("));
  EXPECT_THAT(log, HasSubstr(")(no find library)"));
  int session = 0;
  EXPECT_EQ(Qalvo_SessionStart("freetalk", &session), QALVO_ERR_NOT_INIT);

  // The failed load left nothing bound, so after linking the library a new Init succeeds without
  // an End in between.
  home_->LinkBackend("libTalvexCluster.so");
  EXPECT_EQ(Qalvo_Init("cluster"), 0);
  EXPECT_EQ(cluster_.Calls(), "Init cluster\n");
}

TEST_F(SdkApi, BackEndMissingAnOperationAnswers5) {
  home_ = std::make_unique<TestHome>();
  // Every other operation resolves, but the last one in the binding order is absent, so the whole
  // load fails and End still finds nothing inited.
  home_->LinkBackend("libTalvexLocal.so", /*complete=*/false);  // no SaveCompiledResource
  EXPECT_EQ(Qalvo_Init(""), QALVO_ERR_ENGINE_LIST);
  EXPECT_THAT(TakeNewLog(),
              HasSubstr("Get Function [tvx_local_SaveCompiledResource] failed from [" +
                        home_->path() + "/bin/libTalvexLocal.so]"));
  EXPECT_EQ(Qalvo_End(), QALVO_ERR_NOT_INIT);
}

// Every export but Init, called with arguments that would pass all its other checks.
struct Call {
  const char *name;
  std::function<int()> call;
};

// The statics keep the out-parameters alive and let the lambdas run without captures. Every
// argument would pass its check, so only the init test can refuse these calls.
std::vector<Call> ValidCalls() {
  static Qalvo_CapabilityInfoList list;
  static Qalvo_RecogResult *result = nullptr;
  static intptr_t value = 0;
  static int status = 0, session = 0, id = 0;
  static const char data[] = "pcm";
  return {
      {"Qalvo_GetCapabilityInfoList", [] { return Qalvo_GetCapabilityInfoList(&list); }},
      {"Qalvo_ReleaseCapabilityInfoList", [] { return Qalvo_ReleaseCapabilityInfoList(&list); }},
      {"Qalvo_PreLoad", [] { return Qalvo_PreLoad("freetalk"); }},
      {"Qalvo_SessionStart", [] { return Qalvo_SessionStart("freetalk", &session); }},
      {"Qalvo_SessionStop", [] { return Qalvo_SessionStop(10000); }},
      {"Qalvo_RecognizeStream", [] { return Qalvo_RecognizeStream(10000, data, 3, 0, &status); }},
      {"Qalvo_GetRecogResult", [] { return Qalvo_GetRecogResult(10000, &result); }},
      {"Qalvo_FreeRecogResult", [] { return Qalvo_FreeRecogResult(10000, &result); }},
      {"Qalvo_GetParam", [] { return Qalvo_GetParam(10000, 1, &value); }},
      {"Qalvo_SetParam", [] { return Qalvo_SetParam(10000, 1, 5); }},
      {"Qalvo_LoadResource", [] { return Qalvo_LoadResource("grammar", 1, data, 3, 1, &id); }},
      {"Qalvo_UnloadResource", [] { return Qalvo_UnloadResource("grammar", 2); }},
      {"Qalvo_ActiveResource", [] { return Qalvo_ActiveResource(10000, 2); }},
      {"Qalvo_ActivePreloadResource", [] { return Qalvo_ActivePreloadResource(10000, "r"); }},
      {"Qalvo_DeactiveResource", [] { return Qalvo_DeactiveResource(10000); }},
  };
}

TEST_F(SdkApi, EveryCallBeforeInitAndAfterEndAnswers3) {
  // Each call must be refused by the init test and log "Qalvo not init."; End answers the same
  // code without that message.
  auto check_all = [&](const std::string &when) {
    for (const Call &c : ValidCalls()) {
      SCOPED_TRACE(when + " " + c.name);
      int code = 0;
      std::string out = Reported([&] { code = c.call(); });
      EXPECT_EQ(code, QALVO_ERR_NOT_INIT);
      EXPECT_THAT(out, HasSubstr("Qalvo not init."));
    }
    int code = 0;
    std::string out = Reported([&] { code = Qalvo_End(); });
    EXPECT_EQ(code, QALVO_ERR_NOT_INIT);
    EXPECT_THAT(out, Not(HasSubstr("Qalvo not init.")));
    // The resource name is checked before the init test.
    out = Reported([&] { code = Qalvo_ActivePreloadResource(10000, ""); });
    EXPECT_EQ(code, QALVO_ERR_FAILED);
    EXPECT_THAT(out, HasSubstr("pcszResourceName is empty."));
    EXPECT_EQ(proxy_.Calls() + local_.Calls() + cluster_.Calls(), "");
  };
  check_all("before Init");
  // A full Init and End shows that End really returns the binding to uninited.
  ASSERT_EQ(Qalvo_Init("10.1.2.3:4000"), 0);
  ASSERT_EQ(Qalvo_End(), 0);
  // Drops the Init and End just made, so the forwarding check inside check_all sees only calls
  // made after End.
  proxy_.Reset();
  TakeNewLog();
  check_all("after End");
}

TEST_F(SdkApi, ArgumentChecksAnswerInOrderAndAreNotForwarded) {
  InitLocal();
  Qalvo_CapabilityInfoList *no_list = nullptr;
  int session = 0, status = 0, id = 0;
  int *no_int = nullptr;
  intptr_t *no_value = nullptr;
  static const char zero_first[] = "\0abc";
  // The cases show which check fires first. ("x", null) reports the handle because names are
  // normalised last, and "nonsense" with format 6 reports the format for the same reason. A data
  // block of length 0 reports its length before an out-of-range format is looked at. The
  // upper-case full key and a key preceded by other text both fail, although the short name
  // GRAMMAR normalises in the forwarding test.
  struct Case {
    const char *what;
    std::function<int()> call;
    int code;
    std::vector<std::string> messages;
  } cases[] = {
      {"null capability list",
       [&] { return Qalvo_GetCapabilityInfoList(no_list); },
       1,
       {"pCapabilityInfoList is NULL."}},
      {"null list to release",
       [&] { return Qalvo_ReleaseCapabilityInfoList(no_list); },
       1,
       {"pCapabilityInfoList is NULL"}},
      {"preload empty name", [&] { return Qalvo_PreLoad(""); }, 1, {"pcszCapabilityName is empty"}},
      {"preload null name",
       [&] { return Qalvo_PreLoad(nullptr); },
       1,
       {"pcszCapabilityName is empty"}},
      {"preload unknown name",
       [&] { return Qalvo_PreLoad("dictation"); },
       6,
       {"capkey name is invalid[dictation].", "cap name is invalid <dictation>"}},
      {"start: name before handle",
       [&] { return Qalvo_SessionStart("", no_int); },
       1,
       {"pcszCapabilityName is empty"}},
      {"start: null handle",
       [&] { return Qalvo_SessionStart("freetalk", no_int); },
       1,
       {"phSession is NULL"}},
      {"start: handle before name",
       [&] { return Qalvo_SessionStart("x", no_int); },
       1,
       {"phSession is NULL"}},
      {"start: unknown name",
       [&] { return Qalvo_SessionStart(" speech\n", &session); },
       6,
       {"capkey name is invalid[speech].", "cap name is invalid < speech\n>"}},
      {"start: upper-case full key",
       [&] { return Qalvo_SessionStart("ASR.CLOUD.GRAMMAR", &session); },
       6,
       {"capkey name is invalid[ASR.CLOUD.GRAMMAR]."}},
      {"start: key later in the text",
       [&] { return Qalvo_SessionStart("x asr.cloud.freetalk", &session); },
       6,
       {"capkey name is invalid[x asr.cloud.freetalk]."}},
      {"recognize: status before length",
       [&] { return Qalvo_RecognizeStream(10000, nullptr, -1, 0, no_int); },
       1,
       {"pRecogStatus is NULL"}},
      {"recognize: negative length",
       [&] { return Qalvo_RecognizeStream(10000, "a", -1, 0, &status); },
       1,
       {"nDataLen < 0"}},
      {"get param: null value",
       [&] { return Qalvo_GetParam(10000, 3, no_value); },
       1,
       {"pParamValue is NULL"}},
      {"load: empty name",
       [&] { return Qalvo_LoadResource("", 0, "f", 0, 0, &id); },
       1,
       {"pszCapabilityName is empty."}},
      {"load: data starting with zero",
       [&] { return Qalvo_LoadResource("grammar", 1, zero_first, 4, 1, &id); },
       1,
       {"pcszResourceData is empty."}},
      {"load: null file name",
       [&] { return Qalvo_LoadResource("grammar", 0, nullptr, 0, 1, &id); },
       1,
       {"pcszResourceData is empty."}},
      {"load: block of length 0 before the format",
       [&] { return Qalvo_LoadResource("grammar", 1, "abc", 0, 9, &id); },
       1,
       {"Resource Data invalid."}},
      {"load: unknown type",
       [&] { return Qalvo_LoadResource("grammar", 2, "abc", 3, 1, &id); },
       1,
       {"ResourceType [2] invalid."}},
      {"load: format before the name",
       [&] { return Qalvo_LoadResource("nonsense", 0, "f", 0, 6, &id); },
       1,
       {"ResourceFormatType [6] invalid."}},
      {"load: negative format",
       [&] { return Qalvo_LoadResource("grammar", 0, "f", 0, -1, &id); },
       1,
       {"ResourceFormatType [-1] invalid."}},
      {"load: null id",
       [&] { return Qalvo_LoadResource("grammar", 0, "f", 0, 1, no_int); },
       1,
       {"pnResourceID is NULL."}},
      {"load: unknown name",
       [&] { return Qalvo_LoadResource("nonsense", 0, "f", 0, 1, &id); },
       6,
       {"capkey name is invalid[nonsense].", "cap name is invalid <nonsense>"}},
      {"unload: empty name",
       [&] { return Qalvo_UnloadResource(nullptr, 2); },
       1,
       {"pszCapabilityName is empty."}},
      {"unload: unknown name",
       [&] { return Qalvo_UnloadResource("asr.cloud.x", 2); },
       6,
       {"capkey name is invalid[asr.cloud.x].", "cap name is invalid <asr.cloud.x>"}},
      {"activate preload: empty name",
       [&] { return Qalvo_ActivePreloadResource(10000, ""); },
       1,
       {"pcszResourceName is empty."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.code);
    std::string log = TakeNewLog();
    for (const std::string &message : c.messages) {
      // Each expected message must appear as a complete ERROR line written from Qalvo.cpp under
      // this process's id.
      EXPECT_THAT(log, HasSubstr("ERROR Qalvo_SDK " + std::to_string(getpid()) + " : (Qalvo.cpp:"));
      EXPECT_THAT(log, HasSubstr(") " + message + "\n"));
    }
    // A refused call must not reach the back end.
    EXPECT_EQ(local_.Calls(), "");
  }
}

TEST_F(SdkApi, CallsAreForwardedWithFullKeysAndBackEndCodesUnchanged) {
  InitLocal();
  Qalvo_CapabilityInfoList list = {};
  Qalvo_RecogResult *result = nullptr;
  intptr_t value = 0;
  int session = 0, status = 0, id = 0;
  struct Case {
    const char *op;  // back-end operation
    std::function<int()> call;
    std::string forwarded;
  } cases[] = {
      {"SessionStart", [&] { return Qalvo_SessionStart(" Freetalk\r\n", &session); },
       "SessionStart asr.cloud.freetalk"},
      {"SessionStart", [&] { return Qalvo_SessionStart("asr.cloud.freetalk", &session); },
       "SessionStart asr.cloud.freetalk"},
      {"SessionStart", [&] { return Qalvo_SessionStart("asr.cloud.analysis,more", &session); },
       "SessionStart asr.cloud.analysis"},
      {"PreLoad", [&] { return Qalvo_PreLoad("KeywordSpotter"); }, "PreLoad asr.cloud.keywordspot"},
      {"Recognize", [&] { return Qalvo_RecognizeStream(10000, nullptr, 0, 1, &status); },
       "Recognize 10000 (null) 0 1"},
      {"Recognize", [&] { return Qalvo_RecognizeStream(10001, "pcm", 3, 0, &status); },
       "Recognize 10001 data 3 0"},
      {"GetRecogResult", [&] { return Qalvo_GetRecogResult(10000, &result); },
       "GetRecogResult 10000"},
      {"FreeRecogResult", [&] { return Qalvo_FreeRecogResult(10000, &result); },
       "FreeRecogResult 10000 same"},
      {"FreeRecogResult", [&] { return Qalvo_FreeRecogResult(10000, nullptr); },
       "FreeRecogResult 10000 (null)"},
      {"GetRecogResult", [&] { return Qalvo_GetRecogResult(10000, nullptr); },
       "GetRecogResult 10000"},
      {"SetParam", [&] { return Qalvo_SetParam(10000, 12, intptr_t{1} << 40); },
       "SetParam 10000 12 1099511627776"},
      {"GetParam", [&] { return Qalvo_GetParam(10002, 8, &value); }, "GetParam 10002 8"},
      {"LoadResource", [&] { return Qalvo_LoadResource("GRAMMAR", 0, "/r/g.abnf", -5, 2, &id); },
       "LoadResource asr.cloud.grammar 0 /r/g.abnf -5 2"},
      {"LoadResource", [&] { return Qalvo_LoadResource("grammar", 1, "w1\nw2", 5, 5, &id); },
       "LoadResource asr.cloud.grammar 1 w1\nw2 5 5"},
      {"UnloadResource", [&] { return Qalvo_UnloadResource("\tkeywordspot", 2); },
       "UnloadResource asr.cloud.keywordspot 2"},
      {"ActiveResource", [&] { return Qalvo_ActiveResource(10000, 3); }, "ActiveResource 10000 3"},
      {"ActivePreloadResource", [&] { return Qalvo_ActivePreloadResource(10000, "hot"); },
       "ActivePreloadResource 10000 hot"},
      {"DeactiveResource", [&] { return Qalvo_DeactiveResource(10000); }, "DeactiveResource 10000"},
      {"GetCapabilityInfoList", [&] { return Qalvo_GetCapabilityInfoList(&list); },
       "GetCapabilityInfoList"},
      {"ReleaseCapabilityInfoList", [&] { return Qalvo_ReleaseCapabilityInfoList(&list); },
       "ReleaseCapabilityInfoList"},
  };
  // Each case runs twice, with the back end answering 0 and then a non-zero code, and the export
  // must return exactly that code. The forwarded line shows the normalised key, e.g.
  // KeywordSpotter as asr.cloud.keywordspot, and a file load's length of -5 passing through.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.forwarded);
    for (int code : {0, 23}) {
      local_.Reset();
      local_.SetCode(c.op, code);
      EXPECT_EQ(c.call(), code);
      EXPECT_EQ(local_.Calls(), c.forwarded + "\n");
    }
  }
  // Out-parameters are the back end's: written by it and passed through untouched.
  local_.Reset();
  ASSERT_EQ(Qalvo_GetParam(10000, 8, &value), 0);
  EXPECT_EQ(value, 1008);
  ASSERT_EQ(Qalvo_RecognizeStream(10000, "pcm", 3, 0, &status), 0);
  EXPECT_EQ(status, 1 | QALVO_RECOG_STATUS_RESULT_READY);
  ASSERT_EQ(Qalvo_GetRecogResult(10000, &result), 0);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->sFreetalkResult.nSegmentCount, 1);
  EXPECT_STREQ(result->sFreetalkResult.pSegmentList[0].pSentenceResults[0].pszText,
               "standin result");
  ASSERT_EQ(Qalvo_GetCapabilityInfoList(&list), 0);
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(list.items[0].capName, "asr.cloud.freetalk");
  ASSERT_EQ(Qalvo_ReleaseCapabilityInfoList(&list), 0);
  // Release nulls items in the caller's own list, which shows the same list object reached the
  // back end.
  EXPECT_EQ(list.items, nullptr);
}

TEST_F(SdkApi, ExportsLogTraceScopesUnderTheLibrarysCategory) {
  // The export's trace scope writes, at NOTICE under the Qalvo_SDK category, an enter line
  // carrying the source location and a leave line.
  InitLocal();
  int session = 0;
  ASSERT_EQ(Qalvo_SessionStart("grammar", &session), 0);
  std::string log = TakeNewLog();
  std::string pid = std::to_string(getpid());
  EXPECT_THAT(log, HasSubstr("NOTICE Qalvo_SDK " + pid + " : (Qalvo.cpp:"));
  EXPECT_THAT(log, HasSubstr(") enter into Qalvo_SessionStart\n"));
  EXPECT_THAT(log, HasSubstr("NOTICE Qalvo_SDK " + pid + " : leave Qalvo_SessionStart with "));
}

TEST_F(SdkApi, SecondInitAnswers4AndChangesNothing) {
  ASSERT_EQ(Qalvo_Init("127.0.0.1:7000"), 0);
  TakeNewLog();
  int code = 0;
  // The second Init stops at the already-inited test: nothing is printed, no trace scope runs and
  // the cluster library is not loaded. Later calls still go to the proxy bound first.
  std::string out = Stdout([&] { code = Qalvo_Init("cluster"); });
  EXPECT_EQ(code, QALVO_ERR_ALREADY_INIT);
  EXPECT_EQ(out, "");  // logging is not set up again
  EXPECT_EQ(TakeNewLog().find("enter into AsrInterface::Init"), std::string::npos);
  EXPECT_EQ(proxy_.Calls(), "Init 127.0.0.1:7000\n");
  EXPECT_EQ(cluster_.Calls(), "");
  int session = 0;
  EXPECT_EQ(Qalvo_SessionStart("freetalk", &session), 0);
  EXPECT_EQ(proxy_.Calls(), "Init 127.0.0.1:7000\nSessionStart asr.cloud.freetalk\n");
}

TEST_F(SdkApi, FailingBackEndEndLeavesEverythingInited) {
  InitLocal();
  int session = 0;
  ASSERT_EQ(Qalvo_SessionStart("freetalk", &session), 0);
  // With the back end's End failing, Qalvo_End keeps the library bound: the session can still be
  // stopped and a new Init is refused, and a second End answering 0 unbinds.
  local_.SetCode("End", QALVO_ERR_SESSIONS_REMAIN);
  EXPECT_EQ(Qalvo_End(), QALVO_ERR_SESSIONS_REMAIN);
  EXPECT_EQ(Qalvo_SessionStop(session), 0);  // still bound and inited
  EXPECT_EQ(Qalvo_Init(""), QALVO_ERR_ALREADY_INIT);
  local_.SetCode("End", 0);
  EXPECT_EQ(Qalvo_End(), 0);
  EXPECT_EQ(local_.Calls(), "SessionStart asr.cloud.freetalk\nEnd\nSessionStop " +
                                std::to_string(session) + "\nEnd\n");
  // After a successful End the same handle is refused by the init test without reaching the back
  // end.
  EXPECT_EQ(Qalvo_SessionStop(session), QALVO_ERR_NOT_INIT);
}

TEST_F(SdkApi, FailingBackEndInitReturnsItsCodeAndALaterInitRunsAgain) {
  local_.SetCode("Init", QALVO_ERR_UNSUPPORTED);
  // "/" exists, so it is a local path. The back end's code comes back unchanged, and the library
  // stays loaded but uninited.
  EXPECT_EQ(Qalvo_Init("/"), QALVO_ERR_UNSUPPORTED);
  int session = 0;
  EXPECT_EQ(Qalvo_SessionStart("freetalk", &session), QALVO_ERR_NOT_INIT);
  EXPECT_EQ(Qalvo_End(), QALVO_ERR_NOT_INIT);
  local_.SetCode("Init", 0);
  // The second Init gives back the held library, loads it again and calls its Init a second time,
  // which the recorded calls show.
  EXPECT_EQ(Qalvo_Init("/"), 0);
  EXPECT_EQ(local_.Calls(), "Init /\nInit /\n");
  EXPECT_EQ(Qalvo_SessionStart("freetalk", &session), 0);
}

TEST_F(SdkApi, ThreeInitSessionEndCyclesInOneProcess) {
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    // Alternate back ends so that each cycle binds afresh.
    const char *text = cycle == 1 ? "cluster" : "127.0.0.1:9";
    const Backend &backend = cycle == 1 ? cluster_ : proxy_;
    backend.Reset();
    ASSERT_EQ(Qalvo_Init(text), 0);
    int session = 0, status = 0;
    ASSERT_EQ(Qalvo_SessionStart("freetalk", &session), 0);
    ASSERT_EQ(Qalvo_RecognizeStream(session, "pcm", 3, 1, &status), 0);
    Qalvo_RecogResult *result = nullptr;
    ASSERT_EQ(Qalvo_GetRecogResult(session, &result), 0);
    ASSERT_EQ(Qalvo_FreeRecogResult(session, &result), 0);
    ASSERT_EQ(Qalvo_SessionStop(session), 0);
    ASSERT_EQ(Qalvo_End(), 0);
    // The handle is whatever the back end's SessionStart wrote, and each later call in the cycle
    // must carry it through.
    std::string h = std::to_string(session);
    EXPECT_EQ(backend.Calls(), "Init " + std::string(text) + "\nSessionStart asr.cloud.freetalk\n" +
                                   "Recognize " + h + " data 3 1\nGetRecogResult " + h +
                                   "\nFreeRecogResult " + h + " same\nSessionStop " + h +
                                   "\nEnd\n");
  }
}

}  // namespace
