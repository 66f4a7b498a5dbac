// What libmsc.so refuses, and with which code: login texts, session parameters, audio that
// does not begin with the WAVE header, dead session ids, wrong call order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "msc_client.h"

namespace morvik::standin::msc::test {
namespace {

class MscRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearSwitches(); }
  void TearDown() override {
    ClearSwitches();
    // Logs out until the library stops answering MSC_OK. Logins stack, so a test that logged in
    // twice needs two logouts. The check on msc_.logout skips the loop when that function pointer
    // is null.
    while (msc_.logout && msc_.logout() == MSC_OK) {
    }
  }

  // Resets error_ to -1 before each begin, so a call that never writes its error code fails the
  // comparison instead of passing on a value left over from an earlier call.
  const char *Begin(const char *params = kParams, const char *grammar = nullptr) {
    error_ = -1;
    return msc_.begin(grammar, params, &error_);
  }

  MscLibrary msc_;
  int error_ = -1;
  // ep_ and rs_ receive the end-point and result statuses that each write reports back.
  int ep_ = -1;
  int rs_ = -1;
};

// Each login text is either accepted, then logged out again, or refused with MSC_ERROR_LOGIN_TEXT.
// Spaces around '=' and ',' and the order of the two keys do not matter. The appid must be exactly
// eight digits. Both keys are required and no other key is allowed. A repeated key, a folder that
// does not exist, a missing comma or a trailing comma is refused.
TEST_F(MscRefusalTest, LoginTextsAreChecked) {
  struct Case {
    const char *text;
    int code;
  };
  const Case cases[] = {
      {"appid = 12345678, work_dir = .", MSC_OK},
      {"appid=12345678,work_dir=.", MSC_OK},
      {" work_dir = / , appid = 00000001 ", MSC_OK},
      {nullptr, MSC_ERROR_LOGIN_TEXT},
      {"", MSC_ERROR_LOGIN_TEXT},
      {"appid = 1234567, work_dir = .", MSC_ERROR_LOGIN_TEXT},
      {"appid = 123456789, work_dir = .", MSC_ERROR_LOGIN_TEXT},
      {"appid = 1234567a, work_dir = .", MSC_ERROR_LOGIN_TEXT},
      {"appid = 12345678", MSC_ERROR_LOGIN_TEXT},
      {"work_dir = .", MSC_ERROR_LOGIN_TEXT},
      {"appid = 12345678, work_dir = ., user = x", MSC_ERROR_LOGIN_TEXT},
      {"appid = 12345678, appid = 12345678, work_dir = .", MSC_ERROR_LOGIN_TEXT},
      {"appid = 12345678, work_dir = /no/such/folder", MSC_ERROR_LOGIN_TEXT},
      {"appid = 12345678 work_dir = .", MSC_ERROR_LOGIN_TEXT},
      {"appid = 12345678, work_dir = .,", MSC_ERROR_LOGIN_TEXT},
      {"appid = , work_dir = .", MSC_ERROR_LOGIN_TEXT},
  };
  for (const Case &c : cases) {
    // SCOPED_TRACE cannot print a null text, so the null case is labelled "(null)".
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(msc_.login(nullptr, nullptr, c.text), c.code);
    // Only accepted logins are undone, so the count of open logins is back to zero before each
    // case. That is what lets the check after the loop show that no refused text left a login
    // open.
    if (c.code == MSC_OK) {
      EXPECT_EQ(msc_.logout(), MSC_OK);
    }
  }
  // Nothing refused left a login behind.
  EXPECT_EQ(msc_.logout(), MSC_ERROR_NOT_LOGGED_IN);
}

TEST_F(MscRefusalTest, OnlyTheExpectedAppIdIsAcceptedWhenOneIsSet) {
  // With MSC_STANDIN_APPID set, a login with any other app id is refused with
  // MSC_ERROR_APPID_REFUSED rather than a text error.
  setenv("MSC_STANDIN_APPID", "87654321", 1);
  EXPECT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_ERROR_APPID_REFUSED);
  EXPECT_EQ(msc_.login(nullptr, nullptr, "appid = 87654321, work_dir = ."), MSC_OK);
  // The variable is removed before the second pair of logins, so the refusal that follows can only
  // come from the login that is still open, not from the environment.
  unsetenv("MSC_STANDIN_APPID");
  // A second login (the other channel of a stereo device) must use the same app id.
  EXPECT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_ERROR_APPID_REFUSED);
  EXPECT_EQ(msc_.login(nullptr, nullptr, "appid = 87654321, work_dir = ."), MSC_OK);
  EXPECT_EQ(msc_.logout(), MSC_OK);
  EXPECT_EQ(msc_.logout(), MSC_OK);
  EXPECT_EQ(msc_.logout(), MSC_ERROR_NOT_LOGGED_IN);
}

TEST_F(MscRefusalTest, SessionParametersAreChecked) {
  ASSERT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_OK);
  const std::string good = kParams;
  struct Case {
    std::string params;
    int code;
  };
  // The second text has the same keys without spaces and in another order, and is accepted. The
  // empty text, an extra key, a repeated key and a trailing comma are refused.
  std::vector<Case> cases = {
      {good, MSC_OK},
      {"result_encoding=gb2312,result_type=plain,sample_rate=16000,accent=mandarin,"
       "language=zh_ch,domain=iat,sub=iat",
       MSC_OK},
      {"", MSC_ERROR_SESSION_PARAMS},
      {good + ", vad_eos = 600", MSC_ERROR_SESSION_PARAMS},
      {good + ", sub = iat", MSC_ERROR_SESSION_PARAMS},
      {good + ",", MSC_ERROR_SESSION_PARAMS},
  };
  // Each value changed, and each key left out.
  const std::vector<std::pair<std::string, std::string>> items = {{"sub", "iat"},
                                                                  {"domain", "iat"},
                                                                  {"language", "zh_ch"},
                                                                  {"accent", "mandarin"},
                                                                  {"sample_rate", "16000"},
                                                                  {"result_type", "plain"},
                                                                  {"result_encoding", "gb2312"}};
  // wrong[i] is the bad value for items[i], index by index; for example i = 4 gives "sample_rate =
  // 8000".
  const std::vector<std::string> wrong = {"asr",  "medical", "en_us", "cantonese",
                                          "8000", "json",    "utf8"};
  // Builds a parameter text from items, leaving out the entry at skip and putting the wrong value
  // at change. Passing items.size() for either turns it off, since no index equals it. For
  // example, join(0, 7) gives the full text without "sub = iat", starting at "domain = iat".
  auto join = [&](size_t skip, size_t change) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i == skip) continue;
      if (!out.empty()) out += ", ";
      out += items[i].first + " = " + (i == change ? wrong[i] : items[i].second);
    }
    return out;
  };
  // With nothing skipped or changed, join must rebuild kParams exactly. This guarantees that each
  // generated case differs from the good text in one key only, so items has to follow any change
  // to kParams.
  ASSERT_EQ(join(items.size(), items.size()), good);
  // Adds fourteen cases: seven with one value wrong and seven with one key left out.
  for (size_t i = 0; i < items.size(); ++i) {
    cases.push_back({join(items.size(), i), MSC_ERROR_SESSION_PARAMS});
    cases.push_back({join(i, items.size()), MSC_ERROR_SESSION_PARAMS});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params);
    const char *session = Begin(c.params.c_str());
    EXPECT_EQ(error_, c.code);
    // A session handle comes back exactly when the code is MSC_OK, and never alongside an error.
    EXPECT_EQ(session == nullptr, c.code != MSC_OK);
    if (session) {
      // Each accepted session is ended at once, so the open sessions never pile up towards the
      // limit of 64.
      EXPECT_EQ(msc_.end(session, ""), MSC_OK);
    }
  }
  // A null parameter text and a non-null grammar name are refused, but an empty grammar is
  // accepted. The session opened at the last call is closed by TearDown's logout.
  EXPECT_EQ(Begin(nullptr), nullptr);
  EXPECT_EQ(error_, MSC_ERROR_SESSION_PARAMS);
  EXPECT_EQ(Begin(kParams, "grammar.abnf"), nullptr);
  EXPECT_EQ(error_, MSC_ERROR_SESSION_PARAMS);
  EXPECT_NE(Begin(kParams, ""), nullptr);
  EXPECT_EQ(error_, MSC_OK);
}

TEST_F(MscRefusalTest, SessionsNeedALogin) {
  // Without a login, begin gives no handle and reports MSC_ERROR_NOT_LOGGED_IN.
  EXPECT_EQ(Begin(), nullptr);
  EXPECT_EQ(error_, MSC_ERROR_NOT_LOGGED_IN);
  ASSERT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_OK);
  const char *session = Begin();
  ASSERT_NE(session, nullptr);
  // The last logout ends every open session; its id is refused from then on.
  ASSERT_EQ(msc_.logout(), MSC_OK);
  // A valid 44-byte header is sent, so the refusal below can only come from the session that ended
  // with the logout.
  std::string header = WaveHeader();
  EXPECT_EQ(msc_.write(session, header.data(), 44, MSC_AUDIO_MORE, &ep_, &rs_),
            MSC_ERROR_INVALID_SESSION);
  EXPECT_EQ(msc_.end(session, ""), MSC_ERROR_INVALID_SESSION);
  EXPECT_EQ(msc_.logout(), MSC_ERROR_NOT_LOGGED_IN);
}

TEST_F(MscRefusalTest, AudioMustBeginWithTheWaveHeader) {
  ASSERT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_OK);
  // Copies the valid header and overwrites bytes starting at offset at. For example, with(8, "AVI
  // ") replaces the four bytes at offset 8.
  auto with = [](size_t at, std::string bytes) {
    std::string h = WaveHeader();
    h.replace(at, bytes.size(), bytes);
    return h;
  };
  struct Case {
    const char *what;
    std::string first_bytes;
  };
  const Case cases[] = {
      {"audio without a header", Pcm({{100, 8000}})},
      {"no RIFF", with(0, "RIFX")},
      {"no WAVE", with(8, "AVI ")},
      {"format chunk size 18", with(16, std::string("\x12\0\0\0", 4))},
      {"float samples", with(20, std::string("\x03\0", 2))},
      {"two channels", with(22, std::string("\x02\0", 2))},
      {"8 kHz", with(24, std::string("\x40\x1F\0\0", 4))},
      {"byte rate 16000", with(28, std::string("\x80\x3E\0\0", 4))},
      {"block alignment 4", with(32, std::string("\x04\0", 2))},
      {"8 bits", with(34, std::string("\x08\0", 2))},
      {"no data chunk", with(36, "LIST")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const char *session = Begin();
    ASSERT_NE(session, nullptr);
    // The whole of first_bytes goes in one write, so the header check sees all 44 bytes at once.
    EXPECT_EQ(msc_.write(session, c.first_bytes.data(), static_cast<unsigned>(c.first_bytes.size()),
                         MSC_AUDIO_MORE, &ep_, &rs_),
              MSC_ERROR_WAVE_HEADER);
    // The session stays refused, whatever follows.
    std::string pcm = Pcm({{100, 8000}});
    EXPECT_EQ(msc_.write(session, pcm.data(), static_cast<unsigned>(pcm.size()), MSC_AUDIO_MORE,
                         &ep_, &rs_),
              MSC_ERROR_WAVE_HEADER);
    // A session refused for its header still ends normally.
    EXPECT_EQ(msc_.end(session, ""), MSC_OK);
  }

  // The size fields are not checked; a header split over writes is fine; a header cut short
  // by the last write is not.
  std::string sized = with(4, std::string("\x24\x7D\0\0", 4));
  // sized changes only the four bytes at offset 4, and is still accepted. This session sends those
  // 44 bytes as 20 and then 24 across two writes.
  const char *session = Begin();
  EXPECT_EQ(msc_.write(session, sized.data(), 20, MSC_AUDIO_MORE, &ep_, &rs_), MSC_OK);
  EXPECT_EQ(msc_.write(session, sized.data() + 20, 24, MSC_AUDIO_MORE, &ep_, &rs_), MSC_OK);
  EXPECT_EQ(msc_.end(session, ""), MSC_OK);
  // This session sends only 30 header bytes, and the last write then carries no audio. The header
  // never completes, so that last write is refused.
  session = Begin();
  EXPECT_EQ(msc_.write(session, sized.data(), 30, MSC_AUDIO_MORE, &ep_, &rs_), MSC_OK);
  EXPECT_EQ(msc_.write(session, nullptr, 0, MSC_AUDIO_LAST, &ep_, &rs_), MSC_ERROR_WAVE_HEADER);
  EXPECT_EQ(msc_.end(session, ""), MSC_OK);
}

TEST_F(MscRefusalTest, CallsOnEndedOrUnknownSessionsAreRefused) {
  ASSERT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_OK);
  const char *session = Begin();
  ASSERT_NE(session, nullptr);
  // The id is copied before end so it can be compared with what session points to afterwards, and
  // with the next session's id.
  const std::string id = session;
  ASSERT_EQ(msc_.end(session, ""), MSC_OK);
  // The id stays readable after the session ended, so a caller that still holds it gets
  // a refusal, not a dangling read.
  EXPECT_EQ(std::string(session), id);
  std::string header = WaveHeader();
  int rs = -1, error = -1;
  // Four ids are tried: the same pointer, an equal string in other storage, an unknown text, and
  // null. Write, get_result and end each refuse all four with MSC_ERROR_INVALID_SESSION.
  for (const char *dead :
       {session, id.c_str(), "no-such-session", static_cast<const char *>(nullptr)}) {
    SCOPED_TRACE(dead ? dead : "(null)");
    EXPECT_EQ(msc_.write(dead, header.data(), 44, MSC_AUDIO_MORE, &ep_, &rs_),
              MSC_ERROR_INVALID_SESSION);
    EXPECT_EQ(msc_.get_result(dead, &rs, 0, &error), nullptr);
    EXPECT_EQ(error, MSC_ERROR_INVALID_SESSION);
    EXPECT_EQ(msc_.end(dead, ""), MSC_ERROR_INVALID_SESSION);
  }
  // A new session never reuses an ended one's id.
  const char *next = Begin();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(std::string(next), id);
  EXPECT_EQ(msc_.end(next, ""), MSC_OK);
}

TEST_F(MscRefusalTest, WritesAreCheckedForOrderStatusAndArguments) {
  ASSERT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_OK);
  const char *session = Begin();
  std::string header = WaveHeader();
  // Statuses 0, 3, 5 and -1 are refused with MSC_ERROR_AUDIO_STATUS, even though the header itself
  // is valid.
  for (int status : {0, 3, 5, -1}) {
    EXPECT_EQ(msc_.write(session, header.data(), 44, status, &ep_, &rs_), MSC_ERROR_AUDIO_STATUS)
        << status;
  }
  // A null end-point pointer, a null result-status pointer, or null data with a non-zero length is
  // each refused with MSC_ERROR_INVALID_ARGUMENT.
  EXPECT_EQ(msc_.write(session, header.data(), 44, MSC_AUDIO_MORE, nullptr, &rs_),
            MSC_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msc_.write(session, header.data(), 44, MSC_AUDIO_MORE, &ep_, nullptr),
            MSC_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msc_.write(session, nullptr, 44, MSC_AUDIO_MORE, &ep_, &rs_),
            MSC_ERROR_INVALID_ARGUMENT);
  int error = -1;
  // get_result also refuses a null result-status pointer, reporting the code through error.
  EXPECT_EQ(msc_.get_result(session, nullptr, 0, &error), nullptr);
  EXPECT_EQ(error, MSC_ERROR_INVALID_ARGUMENT);
  // None of the refused writes counted: the header is still expected, and taken.
  ASSERT_EQ(msc_.write(session, header.data(), 44, MSC_AUDIO_FIRST, &ep_, &rs_), MSC_OK);
  // After the last write, any further write is refused with MSC_ERROR_AUDIO_AFTER_LAST, whether it
  // is empty or carries audio.
  ASSERT_EQ(msc_.write(session, nullptr, 0, MSC_AUDIO_LAST, &ep_, &rs_), MSC_OK);
  EXPECT_EQ(msc_.write(session, nullptr, 0, MSC_AUDIO_LAST, &ep_, &rs_),
            MSC_ERROR_AUDIO_AFTER_LAST);
  std::string pcm = Pcm({{10, 0}});
  EXPECT_EQ(msc_.write(session, pcm.data(), 320, MSC_AUDIO_MORE, &ep_, &rs_),
            MSC_ERROR_AUDIO_AFTER_LAST);
  EXPECT_EQ(msc_.end(session, ""), MSC_OK);
}

// Sixty-four sessions can be open under one login, and the sixty-fifth is refused with
// MSC_ERROR_TOO_MANY_SESSIONS. Ending one frees a place. The sessions still open are closed by
// TearDown's logout.
TEST_F(MscRefusalTest, AtMostSixtyFourSessionsAreOpen) {
  ASSERT_EQ(msc_.login(nullptr, nullptr, kLogin), MSC_OK);
  std::vector<const char *> sessions;
  for (int i = 0; i < 64; ++i) {
    sessions.push_back(Begin());
    ASSERT_EQ(error_, MSC_OK) << i;
  }
  EXPECT_EQ(Begin(), nullptr);
  EXPECT_EQ(error_, MSC_ERROR_TOO_MANY_SESSIONS);
  ASSERT_EQ(msc_.end(sessions.back(), ""), MSC_OK);
  EXPECT_NE(Begin(), nullptr);
}

}  // namespace
}  // namespace morvik::standin::msc::test
