// The test switches of libmsc.so: each call fails with the chosen code when a switch in the
// environment or in the control file says so, and a failed call changes nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "msc_client.h"

namespace morvik::standin::msc::test {
namespace {

namespace fs = std::filesystem;

class MscSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSwitches();
    // Each test gets its own temporary folder. MSC_STANDIN_CONTROL points at a control file there
    // that does not exist until WriteControl writes it, and a missing file holds no switches.
    char tmpl[] = "/tmp/msc-switch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    control_ = dir_ + "/control";
    setenv("MSC_STANDIN_CONTROL", control_.c_str(), 1);
  }
  void TearDown() override {
    ClearSwitches();
    while (msc_.logout && msc_.logout() == MSC_OK) {
    }
    fs::remove_all(dir_);
  }

  // Written aside and renamed over, as a test changes switches under a running service.
  void WriteControl(const std::string &text) {
    // The temporary file sits in the same folder as control, so the rename replaces the file in
    // one step. A reader then sees either the old text or the new one, never half of it.
    std::string tmp = dir_ + "/control.new";
    std::ofstream(tmp, std::ios::binary) << text;
    fs::rename(tmp, control_);
  }

  // Runs `call`; when it fails, notes "what=code" and runs it once more.
  int Try(const std::string &what, const std::function<int()> &call) {
    // The second attempt's code is returned as is, so a switch that fires twice in a row makes the
    // caller's ASSERT fail. failures_ keeps the notes in call order.
    int code = call();
    if (code != MSC_OK) {
      failures_.push_back(what + "=" + std::to_string(code));
      code = call();
    }
    return code;
  }

  // One login, two utterances, one logout, each call tried once more when it fails. Every
  // utterance's result comes in two pieces: one fetched at its end point, one collected
  // after its last write.
  void RunTwoUtterances() {
    // Two pieces per result make each utterance take both paths: a fetch at the end point and a
    // collect after the last write. The labels such as "u1 header" are the names the expected
    // failures use.
    setenv("MSC_STANDIN_PIECES", "2", 1);
    const std::string header = WaveHeader();
    const std::string pcm = Pcm({{800, 7000}, {700, 0}});
    ASSERT_EQ(Try("login", [&] { return msc_.login(nullptr, nullptr, kLogin); }), MSC_OK);
    for (int u = 1; u <= 2; ++u) {
      std::string p = "u" + std::to_string(u) + " ";
      const char *session = nullptr;
      const char *text = nullptr;
      int error = -1, ep = -1, rs = -1;
      std::string result;
      ASSERT_EQ(Try(p + "begin",
                    [&] {
                      // A retry calls begin again and replaces session, so the session the later
                      // writes use is the one that was accepted.
                      session = msc_.begin(nullptr, kParams, &error);
                      return error;
                    }),
                MSC_OK);
      ASSERT_EQ(
          Try(p + "header",
              [&] { return msc_.write(session, header.data(), 44, MSC_AUDIO_MORE, &ep, &rs); }),
          MSC_OK);
      ASSERT_EQ(Try(p + "more",
                    [&] {
                      return msc_.write(session, pcm.data(), static_cast<unsigned>(pcm.size()),
                                        MSC_AUDIO_MORE, &ep, &rs);
                    }),
                MSC_OK);
      EXPECT_EQ(ep, MSC_ENDPOINT_FINISHED);
      EXPECT_EQ(rs, MSC_RESULT_READY);
      // fetch serves for both the fetch and the collect. text can be null after a failed attempt,
      // hence the checks before appending it.
      auto fetch = [&] {
        text = msc_.get_result(session, &rs, 0, &error);
        return error;
      };
      ASSERT_EQ(Try(p + "fetch", fetch), MSC_OK);
      if (text) result += text;
      ASSERT_EQ(Try(p + "last",
                    [&] { return msc_.write(session, nullptr, 0, MSC_AUDIO_LAST, &ep, &rs); }),
                MSC_OK);
      EXPECT_EQ(rs, MSC_RESULT_READY);
      ASSERT_EQ(Try(p + "collect", fetch), MSC_OK);
      if (text) result += text;
      EXPECT_EQ(rs, MSC_RESULT_COMPLETE);
      ASSERT_EQ(Try(p + "end", [&] { return msc_.end(session, ""); }), MSC_OK);
      texts_.push_back(FromCp936(result));
    }
    ASSERT_EQ(Try("logout", [&] { return msc_.logout(); }), MSC_OK);
  }

  MscLibrary msc_;
  std::string dir_;
  std::string control_;
  std::vector<std::string> failures_;
  std::vector<std::string> texts_;
};

// Both utterances, an 800 ms tone at 7000, are numbered 1 and 2 in every case. This shows that a
// failed call, even a failed begin, does not use up a number.
const std::vector<std::string> kTwoResults = {"第1句：时长0.8秒，峰值7000。",
                                              "第2句：时长0.8秒，峰值7000。"};

TEST_F(MscSwitchTest, EachCallFailsOnceWithTheChosenCodeAndTheRunGoesOn) {
  struct Case {
    const char *control;
    std::vector<std::string> failures;
  };
  // A plain name matches every call of that function. The part after the dot picks a write
  // (header, more, last) or a fetch (stream, before the last write; final, after it). after=N lets
  // N matching calls pass first, and times=1 fires once. For example, after=3 on any write passes
  // u1's header, more and last, then fails u2's header. Items can be split by newlines or ';', and
  // comments, blank lines and spaces are ignored.
  const Case cases[] = {
      {"MSPLogin=20100,times=1", {"login=20100"}},
      {"QISRSessionBegin=20101,times=1", {"u1 begin=20101"}},
      {"QISRAudioWrite.header=20102,times=1", {"u1 header=20102"}},
      {"QISRAudioWrite.more=20103,times=1", {"u1 more=20103"}},
      {"QISRAudioWrite.last=20104,times=1", {"u1 last=20104"}},
      {"QISRGetResult.stream=20105,times=1", {"u1 fetch=20105"}},
      {"QISRGetResult.final=20106,times=1", {"u1 collect=20106"}},
      {"QISRSessionEnd=20107,times=1", {"u1 end=20107"}},
      {"MSPLogout=20108,times=1", {"logout=20108"}},
      {"QISRAudioWrite=20109,times=1", {"u1 header=20109"}},
      {"QISRAudioWrite = 20110 , after = 3 , times = 1", {"u2 header=20110"}},
      {"QISRGetResult=20111,after=2,times=1", {"u2 fetch=20111"}},
      {"QISRAudioWrite.more=-7,after=1,times=1", {"u2 more=-7"}},
      {"QISRSessionBegin=20112,after=1,times=1\nQISRSessionEnd=20113,times=1",
       {"u1 end=20113", "u2 begin=20112"}},
      {"# a comment\n\n  MSPLogout=20114,times=1  \n", {"logout=20114"}},
      {"MSPLogin=20115,times=1;QISRGetResult.final=20116,after=1,times=1",
       {"login=20115", "u2 collect=20116"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.control);
    // A new control file is written for every case, and replacing the file starts the counts
    // again.
    WriteControl(c.control);
    failures_.clear();
    texts_.clear();
    RunTwoUtterances();
    EXPECT_EQ(failures_, c.failures);
    EXPECT_EQ(texts_, kTwoResults);
  }
}

TEST_F(MscSwitchTest, TheEnvironmentSwitchFailsEveryMatchingCall) {
  // Without times, the environment switch fails every matching begin until it is removed.
  setenv("MSC_STANDIN_FAIL", "QISRSessionBegin=20120", 1);
  ASSERT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_OK);
  int error = -1;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(msc_.begin(nullptr, kParams, &error), nullptr);
    EXPECT_EQ(error, 20120);
  }
  unsetenv("MSC_STANDIN_FAIL");
  const char *session = msc_.begin(nullptr, kParams, &error);
  EXPECT_EQ(error, MSC_OK);
  EXPECT_EQ(msc_.end(session, ""), MSC_OK);
}

TEST_F(MscSwitchTest, EveryItemCountsItsCallsAndTheFirstThatFiresGivesTheCode) {
  setenv("MSC_STANDIN_FAIL", "MSPLogin=20121,times=1", 1);
  WriteControl("MSPLogin=20122,times=2");
  // On the first login both items fire, and the environment item's code wins. On the second, only
  // the file item, with one firing left, does.
  EXPECT_EQ(msc_.login(nullptr, nullptr, kLogin), 20121);
  EXPECT_EQ(msc_.login(nullptr, nullptr, kLogin), 20122);
  EXPECT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_OK);
  EXPECT_EQ(msc_.logout(), MSC_OK);
  EXPECT_EQ(msc_.logout(), MSC_ERROR_NOT_LOGGED_IN);  // the failed logins did not count
}

TEST_F(MscSwitchTest, CountsStartAgainWhenTheControlFileIsReplaced) {
  ASSERT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_OK);
  int error = -1;
  auto begin_and_end = [&] {
    const char *session = msc_.begin(nullptr, kParams, &error);
    if (session) {
      EXPECT_EQ(msc_.end(session, ""), MSC_OK);
    }
    return error;
  };
  WriteControl("QISRSessionBegin=20130,times=1");
  // The same text written again still counts as a new file, so its single failure fires once more.
  EXPECT_EQ(begin_and_end(), 20130);
  EXPECT_EQ(begin_and_end(), MSC_OK);
  WriteControl("QISRSessionBegin=20130,times=1");
  EXPECT_EQ(begin_and_end(), 20130);
  EXPECT_EQ(begin_and_end(), MSC_OK);
  fs::remove(control_);  // a missing file holds no switches
  EXPECT_EQ(begin_and_end(), MSC_OK);
}

TEST_F(MscSwitchTest, ASwitchOrSettingThatCannotBeReadFailsTheCalls) {
  // Each of these is refused: an unknown function, a part that does not exist for the function, a
  // code of zero, non-numeric or too large, no code at all, times=0, a negative after, an unknown
  // key, and an empty item.
  const char *bad[] = {
      "QISRBogus=1",          "QISRAudioWrite.first=1",
      "QISRGetResult.=1",     "MSPLogin.header=1",
      "MSPLogin=0",           "MSPLogin=x",
      "MSPLogin=99999999999", "MSPLogin",
      "MSPLogin=5,times=0",   "MSPLogin=5,after=-1",
      "MSPLogin=5,every=2",   "QISRSessionEnd=1;MSPLogin=2,,",
  };
  for (const char *text : bad) {
    SCOPED_TRACE(text);
    WriteControl(text);
    EXPECT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_ERROR_BAD_SWITCH);
    // The control file is switched off while the same text is tried from the environment, so only
    // that text can cause the refusal. Logout answers MSC_ERROR_BAD_SWITCH even with no login
    // open, so the switches are read before the login check.
    unsetenv("MSC_STANDIN_CONTROL");
    setenv("MSC_STANDIN_FAIL", text, 1);
    EXPECT_EQ(msc_.logout(), MSC_ERROR_BAD_SWITCH);
    unsetenv("MSC_STANDIN_FAIL");
    setenv("MSC_STANDIN_CONTROL", control_.c_str(), 1);
  }
  // A control file that is not a readable file.
  setenv("MSC_STANDIN_CONTROL", dir_.c_str(), 1);
  EXPECT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_ERROR_BAD_SWITCH);
  unsetenv("MSC_STANDIN_CONTROL");

  // Settings that cannot be used fail login with MSC_ERROR_BAD_SWITCH: 0 or 65 pieces, where 2, 3
  // and 64 are used elsewhere; a non-number; an end silence of 10 ms; a speech level of 40000; an
  // app id that is not eight digits.
  const std::pair<const char *, const char *> settings[] = {
      {"MSC_STANDIN_PIECES", "0"},           {"MSC_STANDIN_PIECES", "65"},
      {"MSC_STANDIN_PIECES", "two"},         {"MSC_STANDIN_END_SILENCE_MS", "10"},
      {"MSC_STANDIN_SPEECH_LEVEL", "40000"}, {"MSC_STANDIN_APPID", "1234"},
  };
  for (const auto &[name, value] : settings) {
    SCOPED_TRACE(std::string(name) + "=" + value);
    setenv(name, value, 1);
    EXPECT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_ERROR_BAD_SWITCH);
    unsetenv(name);
  }
  // Once mended, everything works again.
  ASSERT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_OK);
  // Settings are read again at begin, not only at login, so a bad piece count set after login
  // refuses the session.
  setenv("MSC_STANDIN_PIECES", "0", 1);
  int error = -1;
  EXPECT_EQ(msc_.begin(nullptr, kParams, &error), nullptr);
  EXPECT_EQ(error, MSC_ERROR_BAD_SWITCH);
  unsetenv("MSC_STANDIN_PIECES");
  EXPECT_EQ(msc_.logout(), MSC_OK);
}

}  // namespace
}  // namespace morvik::standin::msc::test
