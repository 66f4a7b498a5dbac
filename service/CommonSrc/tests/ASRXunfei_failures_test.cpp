// Engine 0 when an SDK call fails: the stand-in's switches make each call fail once; the
// engine prints what failed, answers as the table says, and the next utterance is
// recognised all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "service/CommonSrc/ASRXunfei.h"
#include "service/CommonSrc/tests/xunfei_test_util.h"

namespace xunfei_test {
namespace {

struct FailureCase {
  const char *what;
  const char *sdkSwitch;  // MSC_STANDIN_FAIL
  const char *printed;
  int failedAnswers;     // Recognize calls answering -1
  bool firstComplete;    // the first utterance's text arrives whole
  bool nextChunkBegins;  // the chunk after the failure begins a new session
};

// Each utterance's text comes in two pieces: one fetched at the end point, one collected
// after the session's last write.
const FailureCase kCases[] = {
    {"session begin", "QISRSessionBegin=10101,times=1",
     "\nQISRSessionBegin failed! error code:10101\n", 1, true, true},
    {"header write", "QISRAudioWrite.header=10102,times=1",
     "\nQISRAudioWrite failed! error code:10102\n", 1, true, true},
    {"audio write", "QISRAudioWrite.more=10103,after=1,times=1",
     "\nQISRAudioWrite failed! error code:10103\n", 1, true, false},
    {"fetch at the end point", "QISRGetResult.stream=10104,times=1",
     "\nQISRGetResult[147] failed! error code: 10104\n", 1, true, true},
    {"last write", "QISRAudioWrite.last=10105,times=1",
     "\nQISRAudioWrite[220] failed! error code:10105 \n", 0, true, true},
    {"fetch while collecting", "QISRGetResult.final=10106,times=1",
     "\nQISRGetResult[230] failed, error code: 10106\n", 0, false, true},
};

// A case's name in test listings and failure reports, not the bytes of its pointers.
void PrintTo(const FailureCase &c, std::ostream *out) {
  *out << c.what;
}

class XunfeiFailureTest : public XunfeiTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(XunfeiFailureTest, PrintsTheFailureAndRecognisesTheNextUtterance) {
  const FailureCase &c = GetParam();
  setenv("MSC_STANDIN_PIECES", "2", 1);
  setenv("MSC_STANDIN_FAIL", c.sdkSwitch, 1);
  ASSERT_EQ(Open(), 1);

  const std::string pcm = TwoUtterances();
  std::vector<int> answers;
  std::vector<size_t> callsBefore;
  testing::internal::CaptureStdout();
  for (size_t at = 0; at < pcm.size(); at += 8192) {
    callsBefore.push_back(spy_->Count());
    std::string chunk = pcm.substr(at, 8192);
    answers.push_back(Run(chunk.data(), static_cast<int>(chunk.size())).result);
  }
  callsBefore.push_back(spy_->Count());
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
  EXPECT_EQ(std::count(answers.begin(), answers.end(), -1), c.failedAnswers);
  const std::string texts = catcher_.Joined();
  EXPECT_TRUE(std::regex_search(texts, std::regex(UtterancePattern(2, 5000)))) << texts;
  EXPECT_EQ(std::regex_search(texts, std::regex(UtterancePattern(1, 9000))), c.firstComplete)
      << texts;

  const auto failed = std::find(answers.begin(), answers.end(), -1);
  if (failed != answers.end() && c.nextChunkBegins) {
    const size_t next = static_cast<size_t>(failed - answers.begin()) + 1;
    ASSERT_LT(next + 1, callsBefore.size());
    const std::vector<std::string> names = spy_->Names(callsBefore[next]);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "begin");
    EXPECT_EQ(names[1], "write 44/2");
  }
}

INSTANTIATE_TEST_SUITE_P(EachCall, XunfeiFailureTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) {
                           std::string name = info.param.what;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST_F(XunfeiTest, AFailedLoginFailsOpenAndTheNextOpenRecognises) {
  setenv("MSC_STANDIN_FAIL", "MSPLogin=10300,times=1", 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Open(), -1);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("MSPLogin failed , Error code 10300.\n"), std::string::npos) << printed;
  std::string chunk = Pcm({{256, 0}});
  EXPECT_EQ(Run(chunk.data(), static_cast<int>(chunk.size())).result, -1);  // not opened

  ASSERT_EQ(Open(), 1);
  for (const Answer &a : Feed(TwoUtterances())) EXPECT_EQ(a.result, 1);
  const std::string texts = catcher_.Joined();
  EXPECT_TRUE(
      std::regex_match(texts, std::regex(UtterancePattern(1, 9000) + UtterancePattern(2, 5000))))
      << texts;
}

}  // namespace
}  // namespace xunfei_test
