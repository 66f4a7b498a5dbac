// The loader's own parts, linked into the test: which back end an Init text selects, and how
// many references to a back-end library the binding holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "asr_interface.h"
#include "platform/dl/dynamic_library.h"
#include "qalvo_sdk.h"
#include "test_home.h"

namespace {

using testing::HasSubstr;

TEST(ClassifyInitPath, AddressForms) {
  struct Case {
    const char *text;
    InitPathKind kind;
  } cases[] = {
      {"192.168.1.20:8000", INIT_PATH_SERVER},
      {"192.168.1.20:8000,/etc/Qalvo_SDK.conf", INIT_PATH_SERVER},
      {"1.2.3.4:0", INIT_PATH_SERVER},
      {"1.2.3.4:65535", INIT_PATH_SERVER},
      {" 1.2.3.4:80", INIT_PATH_SERVER},  // scanf skips blanks before a number
      {"1. 2.3.4:80", INIT_PATH_SERVER},
      {"+1.2.3.4:80", INIT_PATH_SERVER},
      {"-0.2.3.4:80", INIT_PATH_SERVER},
      {"0.0.0.0:00080", INIT_PATH_SERVER},
      {"256.1.1.1:80", INIT_PATH_INVALID},
      {"-1.2.3.4:80", INIT_PATH_INVALID},
      {"1.2.3:80", INIT_PATH_INVALID},
      {"1.2.3.4", INIT_PATH_INVALID},
      {"1.2.3.4:", INIT_PATH_INVALID},
      {"1.2.3.4:123456", INIT_PATH_INVALID},
      {"1.2.3.4:65536", INIT_PATH_INVALID},
      {"1.2.3.4:80a", INIT_PATH_INVALID},
      {"1.2.3.4: 80", INIT_PATH_INVALID},
      {"1.2.3.4 :80", INIT_PATH_INVALID},
      {"a.b.c.d:80", INIT_PATH_INVALID},
      {"9999999999999.1.1.1:80", INIT_PATH_INVALID},  // no overflow back into range
      {",1.2.3.4:80", INIT_PATH_INVALID},
      // Only the first 25 characters before the comma count: the 26th on is never read.
      {"000000000000001.2.3.4:800xyz", INIT_PATH_SERVER},
      {"000000000000001.2.3.4:8000", INIT_PATH_SERVER},     // port cut to "800"
      {"0000000000000000001.2.3.4:80", INIT_PATH_INVALID},  // colon beyond the 25th
      {"1.2.3.4:80,anything at all, even 1.2.3.4:x", INIT_PATH_SERVER},
      {"cluster", INIT_PATH_CLUSTER},
      {"ClUsTeR-east:1", INIT_PATH_CLUSTER},
      {"clust", INIT_PATH_INVALID},
      {"", INIT_PATH_EMPTY},
      {nullptr, INIT_PATH_EMPTY},
      {"/", INIT_PATH_LOCAL_DIR},
      {MORVIK_SOURCE_DIR "/sdk/tests/loader_test.cpp", INIT_PATH_LOCAL_DIR},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ClassifyInitPath(c.text), c.kind) << (c.text ? c.text : "(null)");
  }
}

class Loader : public testing::Test {
 protected:
  void SetUp() override { home_.LinkBackend("libTalvexLocal.so"); }
  TestHome home_;
  Backend local_{CompleteBackendPath("libTalvexLocal.so")};
  AsrInterface &binding_ = *GetAsrInterface();
};

TEST_F(Loader, FailedBackEndInitIsGivenBackBeforeLoadingAgain) {
  const int before = platform::OpenLibraryReferences();
  local_.SetCode("Init", QALVO_ERR_FAILED);
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(binding_.Init(""), QALVO_ERR_FAILED);
    EXPECT_TRUE(binding_.loaded());
    EXPECT_FALSE(binding_.inited());
    EXPECT_EQ(platform::OpenLibraryReferences(), before + 1) << "attempt " << attempt;
  }
  local_.SetCode("Init", 0);
  EXPECT_EQ(binding_.Init(""), 0);
  EXPECT_EQ(platform::OpenLibraryReferences(), before + 1);
  EXPECT_EQ(Qalvo_End(), 0);
  EXPECT_EQ(platform::OpenLibraryReferences(), before);
  EXPECT_FALSE(binding_.loaded());
}

TEST_F(Loader, FailedBindingHoldsNothing) {
  TestHome incomplete;
  incomplete.LinkBackend("libTalvexLocal.so", /*complete=*/false);
  const int before = platform::OpenLibraryReferences();
  EXPECT_EQ(binding_.LoadDLL("tvx_local_", (incomplete.path() + "/bin/libTalvexLocal.so").c_str()),
            QALVO_ERR_LOAD_BACKEND);
  EXPECT_EQ(platform::OpenLibraryReferences(), before);
  EXPECT_FALSE(binding_.loaded());
  // Operations bound before the missing one are not left pointing into the library.
  EXPECT_EQ(binding_.InitOp, nullptr);
  EXPECT_EQ(binding_.DeactiveResource, nullptr);
}

TEST_F(Loader, UnloadWithNothingLoadedAnswers100) {
  ASSERT_EQ(binding_.Init(""), 0);  // sets the logger up
  ASSERT_EQ(binding_.UnloadDLL(), 0);
  TakeNewLog();
  EXPECT_EQ(binding_.UnloadDLL(), QALVO_ERR_UNSUPPORTED);
  EXPECT_THAT(TakeNewLog(), HasSubstr(") DLL not loaded.\n"));
  binding_.set_inited(false);
}

}  // namespace
