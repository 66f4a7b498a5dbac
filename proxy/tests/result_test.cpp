// Conversion of hand-built result trees into the API's record, and its release. Runs under
// the sanitizers, so a read past a list or a leaked array fails the test.
#include <gtest/gtest.h>

#include <string>

#include "proxy_session.h"
#include "qalvo_protocol.pb.h"

using nimbrel::protocol::QalvoResponseMessage;
using proxy::ProxySession;

namespace {

// Holds a zero-initialised record and releases it when the test ends, expecting ReleaseResult to
// succeed. Because a destructor does the release, the arrays ConvertResult allocated are freed
// even when an ASSERT leaves the test early, so any leak the sanitizers report comes from
// conversion or release themselves.
struct Record {
  Qalvo_RecogResult r{};
  ~Record() { EXPECT_TRUE(ProxySession::ReleaseResult(&r)); }
};

// Times and score follow from the index. With index 4, start is 40, end is 45 and score is 94,
// which KeywordTextsFitTheirField checks.
void AddKeyword(QalvoResponseMessage::Qalvo_Keyword *k, int index, const std::string &text) {
  k->set_nkeywordindex(index);
  k->set_sztext(text);
  k->set_nstarttime(10 * index);
  k->set_nendtime(10 * index + 5);
  k->set_nscore(90 + index);
}

}  // namespace

// The 3 set in advance must be overwritten: a freetalk response gives engine type 0 in the record.
// A segment count of 0 leaves the segment list null rather than pointing to an empty array.
TEST(ConvertResult, FreetalkWithoutSegments) {
  QalvoResponseMessage response;
  response.set_nenginetype(QalvoResponseMessage::QALVO_ENGINE_FREETALK);
  response.mutable_sfreetalkresult()->set_nsegmentcount(0);
  Record rec;
  rec.r.nEngineType = 3;
  ASSERT_TRUE(ProxySession::ConvertResult(response, &rec.r));
  EXPECT_EQ(rec.r.nEngineType, 0);
  EXPECT_EQ(rec.r.sFreetalkResult.nSegmentCount, 0);
  EXPECT_EQ(rec.r.sFreetalkResult.pSegmentList, nullptr);
}

// The engine type is set but no sAnalysisResult is ever built. Conversion still succeeds, gives
// engine type 3, and leaves both counts 0 and both arrays null.
TEST(ConvertResult, MissingTreeIsEmpty) {
  QalvoResponseMessage response;
  response.set_nenginetype(QalvoResponseMessage::QALVO_ENGINE_ANALYSIS);
  Record rec;
  ASSERT_TRUE(ProxySession::ConvertResult(response, &rec.r));
  EXPECT_EQ(rec.r.nEngineType, 3);
  EXPECT_EQ(rec.r.sAnalysisResult.nSilenceCount, 0);
  EXPECT_EQ(rec.r.sAnalysisResult.pSilenceResults, nullptr);
  EXPECT_EQ(rec.r.sAnalysisResult.nSegmentCount, 0);
  EXPECT_EQ(rec.r.sAnalysisResult.pSegmentResults, nullptr);
}

// Sentence j gets an element list of j+1 elements. Element k of list j has start j*100+k, position
// 3*k and flag j. So list 1, element 1 gives start 101, position 3 and flag 1, and sentence 1 has
// score 80-1 = 79.
TEST(ConvertResult, FreetalkSentencesWithTheirElementLists) {
  QalvoResponseMessage response;
  response.set_nenginetype(QalvoResponseMessage::QALVO_ENGINE_FREETALK);
  auto *tree = response.mutable_sfreetalkresult();
  tree->set_nsegmentcount(1);
  auto *seg = tree->add_psegmentlist();
  seg->set_nstarttime(100);
  seg->set_nendtime(900);
  seg->set_nresultcount(2);
  // The texts are multi-byte UTF-8, one with a full-width comma, and EXPECT_STREQ compares whole
  // byte strings. Conversion must therefore copy every byte, not a character count.
  const char *texts[] = {"你好世界", "你好，世界"};
  for (int j = 0; j < 2; ++j) {
    auto *s = seg->add_psentenceresults();
    s->set_psztext(texts[j]);
    s->set_nscore(80 - j);
    auto *list = seg->add_pelementlistresults();
    list->set_nelementcount(j + 1);
    for (int k = 0; k <= j; ++k) {
      auto *e = list->add_pelementlist();
      e->set_nstarttime(j * 100 + k);
      e->set_nendtime(1);
      e->set_nscore(2);
      e->set_nposintext(3 * k);
      e->set_ncountintext(3);
      e->set_nflag(j);
    }
  }
  Record rec;
  ASSERT_TRUE(ProxySession::ConvertResult(response, &rec.r));
  const Qalvo_Freetalk_Result &out = rec.r.sFreetalkResult;
  ASSERT_EQ(out.nSegmentCount, 1);
  const Qalvo_Freetalk_Segment &s = out.pSegmentList[0];
  EXPECT_EQ(s.nStartTime, 100);
  EXPECT_EQ(s.nEndTime, 900);
  ASSERT_EQ(s.nResultCount, 2);
  EXPECT_STREQ(s.pSentenceResults[0].pszText, "你好世界");
  EXPECT_STREQ(s.pSentenceResults[1].pszText, "你好，世界");
  EXPECT_EQ(s.pSentenceResults[1].nScore, 79);
  ASSERT_NE(s.pElementListResults, nullptr);
  ASSERT_EQ(s.pElementListResults[1].nElementCount, 2);
  EXPECT_EQ(s.pElementListResults[1].pElementList[1].nStartTime, 101);
  EXPECT_EQ(s.pElementListResults[1].pElementList[1].nPosInText, 3);
  EXPECT_EQ(s.pElementListResults[1].pElementList[1].nFlag, 1);
  EXPECT_EQ(s.pElementListResults[0].nElementCount, 1);
}

// Each count overstates what is present: 5 segments with 1 sent, 3 results with 2 sentences and 1
// element list, 9 elements with none sent. The record must keep only what exists, so nothing reads
// past a list.
TEST(ConvertResult, OverstatedCountsCopyOnlyEntriesPresent) {
  QalvoResponseMessage response;
  response.set_nenginetype(QalvoResponseMessage::QALVO_ENGINE_FREETALK);
  auto *tree = response.mutable_sfreetalkresult();
  tree->set_nsegmentcount(5);  // one present
  auto *seg = tree->add_psegmentlist();
  seg->set_nstarttime(0);
  seg->set_nendtime(1);
  seg->set_nresultcount(3);  // two sentences, one element list
  for (int j = 0; j < 2; ++j) {
    auto *s = seg->add_psentenceresults();
    s->set_psztext("t");
    s->set_nscore(j);
  }
  auto *list = seg->add_pelementlistresults();
  list->set_nelementcount(9);  // no elements
  Record rec;
  ASSERT_TRUE(ProxySession::ConvertResult(response, &rec.r));
  const Qalvo_Freetalk_Result &out = rec.r.sFreetalkResult;
  ASSERT_EQ(out.nSegmentCount, 1);
  // The result count becomes the number of sentences, 2. It is neither the stated 3 nor the single
  // element list.
  ASSERT_EQ(out.pSegmentList[0].nResultCount, 2);
  // The element-list array is sized to the sentences, not to the lists sent, so every sentence has
  // an entry.
  const Qalvo_Freetalk_ElementList *lists = out.pSegmentList[0].pElementListResults;
  ASSERT_NE(lists, nullptr);
  EXPECT_EQ(lists[0].nElementCount, 0);
  EXPECT_EQ(lists[0].pElementList, nullptr);
  // The sentence without a list of its own gets an empty one.
  EXPECT_EQ(lists[1].nElementCount, 0);
  EXPECT_EQ(lists[1].pElementList, nullptr);
}

// A stated count below the entries present limits the copy: only one of the two grammar segments
// is converted. A negative per-segment count is kept as it is, and no sentence array is built for
// it.
TEST(ConvertResult, UnderstatedAndNegativeCounts) {
  QalvoResponseMessage response;
  response.set_nenginetype(QalvoResponseMessage::QALVO_ENGINE_GRAMMAR);
  auto *tree = response.mutable_sgrammarresult();
  tree->set_nresultcount(1);  // two present: the count rules
  for (int i = 0; i < 2; ++i) {
    auto *seg = tree->add_psegmentresults();
    seg->set_nstarttime(i);
    seg->set_nendtime(i + 1);
    seg->set_nresultcount(-2);
    seg->add_psentenceresults()->set_psztext("never read");
    seg->mutable_psentenceresults(0)->set_nscore(1);
  }
  Record rec;
  ASSERT_TRUE(ProxySession::ConvertResult(response, &rec.r));
  const Qalvo_Grammar_Result &out = rec.r.sGrammarResult;
  ASSERT_EQ(out.nResultCount, 1);
  EXPECT_EQ(out.pSegmentResults[0].nResultCount, -2);  // kept as received, no array
  // The sentence sent with the segment is not copied, because its segment's count is negative.
  EXPECT_EQ(out.pSegmentResults[0].pSentenceResults, nullptr);
}

TEST(ConvertResult, KeywordTextsFitTheirField) {
  // Each case gives the length of the text sent and the length expected after conversion. Texts
  // longer than 255 characters are cut to 255, so 256 and 4000 both keep 255, and 0 keeps 0.
  struct Case {
    size_t length;
    size_t kept;
  } cases[] = {{0, 0}, {255, 255}, {256, 255}, {4000, 255}};
  for (const Case &c : cases) {
    QalvoResponseMessage response;
    response.set_nenginetype(QalvoResponseMessage::QALVO_ENGINE_KEYWORDSPOT);
    auto *tree = response.mutable_skeywordspotresult();
    tree->set_nkeywordcount(1);
    AddKeyword(tree->add_pkeywordresults(), 4, std::string(c.length, 'k'));
    Record rec;
    ASSERT_TRUE(ProxySession::ConvertResult(response, &rec.r));
    const Qalvo_Keyword &k = rec.r.sKeywordspotResult.pKeywordResults[0];
    EXPECT_EQ(strlen(k.szText), c.kept);
    // Byte 255 of szText is zero in every case, including the texts that were cut.
    EXPECT_EQ(k.szText[255], '\0');
    EXPECT_EQ(k.nKeywordIndex, 4);
    EXPECT_EQ(k.nEndTime, 45);
    EXPECT_EQ(k.nScore, 94);
  }
}

// Fills every part of an analysis tree. The silence times are i*1000 to i*1000+200, so the second
// silence ends at 1200. The protocol's role and emotion values must come out as the API's
// QALVO_ROLE_USER and QALVO_EMOTION_SAD.
TEST(ConvertResult, AnalysisTreeInFull) {
  QalvoResponseMessage response;
  response.set_nenginetype(QalvoResponseMessage::QALVO_ENGINE_ANALYSIS);
  auto *tree = response.mutable_sanalysisresult();
  tree->set_nsilencecount(2);
  for (int i = 0; i < 2; ++i) {
    auto *s = tree->add_psilenceresults();
    s->set_nstarttime(i * 1000);
    s->set_nendtime(i * 1000 + 200);
  }
  tree->set_nsegmentcount(1);
  auto *seg = tree->add_psegmentresults();
  seg->set_nstarttime(200);
  seg->set_nendtime(1000);
  seg->set_nrole(QalvoResponseMessage::QALVO_ROLE_USER);
  seg->set_nresultcount(1);
  auto *sentence = seg->add_psentenceresults();
  sentence->set_psztext("请问余额");
  sentence->set_nscore(70);
  sentence->set_fspeed(1.5f);
  seg->set_nemotioncount(1);
  auto *emotion = seg->add_pemotionresults();
  emotion->set_nstarttime(200);
  emotion->set_nendtime(600);
  emotion->set_nscore(60);
  emotion->set_nemotion(QalvoResponseMessage::QALVO_EMOTION_SAD);
  seg->set_nkeywordcount(1);
  AddKeyword(seg->add_pkeywordresults(), 1, "余额");
  Record rec;
  ASSERT_TRUE(ProxySession::ConvertResult(response, &rec.r));
  const Qalvo_Analysis_Result &out = rec.r.sAnalysisResult;
  ASSERT_EQ(out.nSilenceCount, 2);
  EXPECT_EQ(out.pSilenceResults[1].nEndTime, 1200);
  ASSERT_EQ(out.nSegmentCount, 1);
  const Qalvo_Analysis_Segment &s = out.pSegmentResults[0];
  EXPECT_EQ(s.nRole, QALVO_ROLE_USER);
  ASSERT_EQ(s.nResultCount, 1);
  EXPECT_STREQ(s.pSentenceResults[0].pszText, "请问余额");
  EXPECT_FLOAT_EQ(s.pSentenceResults[0].fSpeed, 1.5f);
  // No element list is sent for this segment, so the array stays null. Compare the
  // overstated-counts test, where a single list sent gives an array sized to the sentences.
  EXPECT_EQ(s.pElementListResults, nullptr);
  ASSERT_EQ(s.nEmotionCount, 1);
  EXPECT_EQ(s.pEmotionResults[0].nEmotion, QALVO_EMOTION_SAD);
  EXPECT_EQ(s.pEmotionResults[0].nEndTime, 600);
  ASSERT_EQ(s.nKeywordCount, 1);
  EXPECT_STREQ(s.pKeywordResults[0].szText, "余额");
}

// Uses a bare record instead of Record, because it releases by hand and then damages the engine
// type. Record's destructor would expect that second release to succeed.
TEST(ConvertResult, ReleaseEmptiesTheRecord) {
  QalvoResponseMessage response;
  response.set_nenginetype(QalvoResponseMessage::QALVO_ENGINE_KEYWORDSPOT);
  response.mutable_skeywordspotresult()->set_nkeywordcount(1);
  AddKeyword(response.mutable_skeywordspotresult()->add_pkeywordresults(), 0, "x");
  Qalvo_RecogResult r{};
  ASSERT_TRUE(ProxySession::ConvertResult(response, &r));
  ASSERT_TRUE(ProxySession::ReleaseResult(&r));
  // Release puts the record back to empty: engine type 0, count 0 and a null array.
  EXPECT_EQ(r.nEngineType, 0);
  EXPECT_EQ(r.sKeywordspotResult.nKeywordCount, 0);
  EXPECT_EQ(r.sKeywordspotResult.pKeywordResults, nullptr);
  // ReleaseResult answers false for an engine type it does not handle.
  r.nEngineType = 9;
  EXPECT_FALSE(ProxySession::ReleaseResult(&r));
}
