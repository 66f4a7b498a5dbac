// The four result trees and the resource fields of a request, end to end.
#include <gtest/gtest.h>

#include "qalvo_protocol.pb.h"
#include "recognize_fixture.h"

using nimbrel::protocol::QalvoResponseMessage;
using namespace proxytest;

namespace {

// Times follow from the index: index 2 gives start 200 and end 250, and start 200 is checked for
// the second keyword spotted.
void Keyword(QalvoResponseMessage::Qalvo_Keyword *k, int index, const std::string &text) {
  k->set_nkeywordindex(index);
  k->set_sztext(text);
  k->set_nstarttime(index * 100);
  k->set_nendtime(index * 100 + 50);
  k->set_nscore(80);
}

}  // namespace

TEST_F(Recognition, FreetalkTreeWithElementLists) {
  int h = Start("freetalk");
  // The edit empties the freetalk tree before building its own. The converted record then holds
  // only what is built here.
  server_.Enqueue(Reply::Default().Edit([](const RecordedRequest &, QalvoResponseMessage &m) {
    m.set_nenginetype(QalvoResponseMessage::QALVO_ENGINE_FREETALK);
    auto *tree = m.mutable_sfreetalkresult();
    tree->Clear();
    tree->set_nsegmentcount(1);
    auto *seg = tree->add_psegmentlist();
    seg->set_nstarttime(0);
    seg->set_nendtime(2000);
    seg->set_nresultcount(2);
    // Each sentence gets its own list with one element, covering 6 characters of the text. The
    // test reads list 1 to be sure the second sentence's list was converted too.
    for (const char *text : {"今天天气很好", "今天天气很号"}) {
      auto *s = seg->add_psentenceresults();
      s->set_psztext(text);
      s->set_nscore(90);
      auto *list = seg->add_pelementlistresults();
      list->set_nelementcount(1);
      auto *e = list->add_pelementlist();
      e->set_nstarttime(0);
      e->set_nendtime(400);
      e->set_nscore(88);
      e->set_nposintext(0);
      e->set_ncountintext(6);
      e->set_nflag(0);
    }
  }));
  ASSERT_EQ(Recognize(h, Audio(320)), QALVO_ERR_NONE);
  Qalvo_RecogResult *r = nullptr;
  ASSERT_EQ(tvx_proxy_GetRecogResult(h, &r), QALVO_ERR_NONE);
  ASSERT_EQ(r->nEngineType, QALVO_ENGINE_FREETALK);
  ASSERT_EQ(r->sFreetalkResult.nSegmentCount, 1);
  const Qalvo_Freetalk_Segment &seg = r->sFreetalkResult.pSegmentList[0];
  ASSERT_EQ(seg.nResultCount, 2);
  EXPECT_STREQ(seg.pSentenceResults[1].pszText, "今天天气很号");
  ASSERT_NE(seg.pElementListResults, nullptr);
  EXPECT_EQ(seg.pElementListResults[1].pElementList[0].nCountInText, 6);
  ASSERT_EQ(tvx_proxy_FreeRecogResult(h, &r), QALVO_ERR_NONE);
}

TEST_F(Recognition, GrammarKeywordspotAndAnalysisTrees) {
  int g = Start("grammar");
  int k = Start("keywordspot");
  int a = Start("analysis");
  // Each request takes the next queued reply. The test relies on this: the Recognize calls below
  // must go g, then k, then a, in the order these replies are queued.
  server_.Enqueue(Reply::Default().Edit([](const RecordedRequest &, QalvoResponseMessage &m) {
    m.set_nenginetype(QalvoResponseMessage::QALVO_ENGINE_GRAMMAR);
    auto *tree = m.mutable_sgrammarresult();
    tree->Clear();
    tree->set_nresultcount(1);
    auto *seg = tree->add_psegmentresults();
    seg->set_nstarttime(5);
    seg->set_nendtime(6);
    seg->set_nresultcount(1);
    auto *s = seg->add_psentenceresults();
    s->set_psztext("打开空调");
    s->set_nscore(77);
  }));
  server_.Enqueue(Reply::Default().Edit([](const RecordedRequest &, QalvoResponseMessage &m) {
    m.set_nenginetype(QalvoResponseMessage::QALVO_ENGINE_KEYWORDSPOT);
    auto *tree = m.mutable_skeywordspotresult();
    tree->Clear();
    tree->set_nkeywordcount(3);  // overstated: two sent
    Keyword(tree->add_pkeywordresults(), 1, "余额");
    // A 300-character text, cut to 255 in the record, as checked below.
    Keyword(tree->add_pkeywordresults(), 2, std::string(300, 'w'));
  }));
  server_.Enqueue(Reply::Default().Edit([](const RecordedRequest &, QalvoResponseMessage &m) {
    m.set_nenginetype(QalvoResponseMessage::QALVO_ENGINE_ANALYSIS);
    auto *tree = m.mutable_sanalysisresult();
    tree->Clear();
    tree->set_nsilencecount(1);
    auto *sil = tree->add_psilenceresults();
    sil->set_nstarttime(0);
    sil->set_nendtime(300);
    tree->set_nsegmentcount(1);
    auto *seg = tree->add_psegmentresults();
    seg->set_nstarttime(300);
    seg->set_nendtime(900);
    seg->set_nrole(QalvoResponseMessage::QALVO_ROLE_AGENT);
    seg->set_nresultcount(1);
    auto *s = seg->add_psentenceresults();
    s->set_psztext("您好，请讲");
    s->set_nscore(66);
    s->set_fspeed(2.25f);
    // A list with no elements still gives a non-null array whose entry has count 0. If no list is
    // sent at all, the array is null instead.
    auto *list = seg->add_pelementlistresults();
    list->set_nelementcount(0);
    seg->set_nemotioncount(1);
    auto *e = seg->add_pemotionresults();
    e->set_nstarttime(300);
    e->set_nendtime(900);
    e->set_nscore(55);
    e->set_nemotion(QalvoResponseMessage::QALVO_EMOTION_ANGRY);
    seg->set_nkeywordcount(1);
    Keyword(seg->add_pkeywordresults(), 3, "请讲");
  }));
  Qalvo_RecogResult *r = nullptr;

  ASSERT_EQ(Recognize(g, Audio(320)), QALVO_ERR_NONE);
  ASSERT_EQ(tvx_proxy_GetRecogResult(g, &r), QALVO_ERR_NONE);
  ASSERT_EQ(r->nEngineType, QALVO_ENGINE_GRAMMAR);
  ASSERT_EQ(r->sGrammarResult.nResultCount, 1);
  EXPECT_EQ(r->sGrammarResult.pSegmentResults[0].nEndTime, 6);
  ASSERT_EQ(r->sGrammarResult.pSegmentResults[0].nResultCount, 1);
  EXPECT_STREQ(r->sGrammarResult.pSegmentResults[0].pSentenceResults[0].pszText, "打开空调");
  ASSERT_EQ(tvx_proxy_FreeRecogResult(g, &r), QALVO_ERR_NONE);

  ASSERT_EQ(Recognize(k, Audio(320)), QALVO_ERR_NONE);
  ASSERT_EQ(tvx_proxy_GetRecogResult(k, &r), QALVO_ERR_NONE);
  ASSERT_EQ(r->nEngineType, QALVO_ENGINE_KEYWORDSPOT);
  ASSERT_EQ(r->sKeywordspotResult.nKeywordCount, 2);
  EXPECT_STREQ(r->sKeywordspotResult.pKeywordResults[0].szText, "余额");
  EXPECT_EQ(std::string(r->sKeywordspotResult.pKeywordResults[1].szText), std::string(255, 'w'));
  EXPECT_EQ(r->sKeywordspotResult.pKeywordResults[1].nStartTime, 200);
  ASSERT_EQ(tvx_proxy_FreeRecogResult(k, &r), QALVO_ERR_NONE);

  ASSERT_EQ(Recognize(a, Audio(320)), QALVO_ERR_NONE);
  ASSERT_EQ(tvx_proxy_GetRecogResult(a, &r), QALVO_ERR_NONE);
  ASSERT_EQ(r->nEngineType, QALVO_ENGINE_ANALYSIS);
  const Qalvo_Analysis_Result &an = r->sAnalysisResult;
  ASSERT_EQ(an.nSilenceCount, 1);
  EXPECT_EQ(an.pSilenceResults[0].nEndTime, 300);
  ASSERT_EQ(an.nSegmentCount, 1);
  const Qalvo_Analysis_Segment &seg = an.pSegmentResults[0];
  EXPECT_EQ(seg.nRole, QALVO_ROLE_AGENT);
  ASSERT_EQ(seg.nResultCount, 1);
  EXPECT_STREQ(seg.pSentenceResults[0].pszText, "您好，请讲");
  EXPECT_FLOAT_EQ(seg.pSentenceResults[0].fSpeed, 2.25f);
  ASSERT_NE(seg.pElementListResults, nullptr);
  EXPECT_EQ(seg.pElementListResults[0].nElementCount, 0);
  ASSERT_EQ(seg.nEmotionCount, 1);
  EXPECT_EQ(seg.pEmotionResults[0].nEmotion, QALVO_EMOTION_ANGRY);
  ASSERT_EQ(seg.nKeywordCount, 1);
  EXPECT_STREQ(seg.pKeywordResults[0].szText, "请讲");
  ASSERT_EQ(tvx_proxy_FreeRecogResult(a, &r), QALVO_ERR_NONE);
}

TEST_F(Recognition, ResourceFieldsOfTheRequest) {
  int k = Start("keywordspot");
  ASSERT_EQ(tvx_proxy_SetParam(k, QALVO_PARAM_STREAM, 3), QALVO_ERR_NONE);
  // Giving the length keeps the embedded NUL and newline; a constructor taking only a C string
  // would stop at the NUL.
  std::string words("余额\0查询\n转账", 18);
  int id = LoadData("keywordspot", words, QALVO_RESOURCE_KEYWORD_LIST);
  ASSERT_EQ(tvx_proxy_ActiveResource(k, id), QALVO_ERR_NONE);
  ASSERT_EQ(Recognize(k, Audio(320)), QALVO_ERR_NONE);
  FreeResult(k);
  ASSERT_EQ(Recognize(k, Audio(320)), QALVO_ERR_NONE);  // follow-up chunk
  FreeResult(k);
  ASSERT_EQ(Recognize(k, "", 1), QALVO_ERR_NONE);
  FreeResult(k);
  ASSERT_EQ(tvx_proxy_ActivePreloadResource(k, "bank_words"), QALVO_ERR_NONE);
  ASSERT_EQ(Recognize(k, Audio(320)), QALVO_ERR_NONE);
  FreeResult(k);

  // Exactly four requests must have been recorded. Only the first request after ActiveResource
  // carries the loaded data, with buildin 0. The two follow-up requests carry no resource fields.
  // The request after ActivePreloadResource carries the name, with buildin 1, and no data.
  auto all = server_.Requests();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].resource_buildin, 0);
  EXPECT_EQ(all[0].resource_data, words);
  EXPECT_EQ(all[0].resource_data_len, 18);
  EXPECT_EQ(all[0].resource_type, QALVO_RESOURCE_KEYWORD_LIST);
  EXPECT_FALSE(all[0].proload_resource.has_value());
  for (int i : {1, 2}) {
    EXPECT_FALSE(all[i].resource_buildin.has_value());
    EXPECT_FALSE(all[i].resource_data.has_value());
  }
  EXPECT_EQ(all[3].resource_buildin, 1);
  EXPECT_EQ(all[3].proload_resource, "bank_words");
  EXPECT_FALSE(all[3].resource_data.has_value());
  // Checks that the recorder found no problem in any request.
  for (const RecordedRequest &r : all) EXPECT_TRUE(r.problems.empty()) << r.problems.front();
}
