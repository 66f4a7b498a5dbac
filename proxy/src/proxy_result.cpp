// Conversion of a reply's result tree into the session's result record, its hand-out and
// its release. Every array under the record is allocated here with array new (zeroed) and
// every text with strdup; the caller only reads them.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "logger.h"
#include "proxy_session.h"
#include "qalvo_protocol.pb.h"

namespace proxy {

namespace {

using nimbrel::protocol::QalvoResponseMessage;

// Number of entries to copy: the count as the server gave it, but never more than the
// entries it actually sent. A count below 1 gives no entries.
int Present(int count, int size) {
  // For example a count of 5 with 3 entries sent copies 3, a count of 2 with 4 sent copies 2, and
  // a count of 0 or -1 copies none.
  return count < 1 ? 0 : std::min(count, size);
}

// Sets count and array from the server's count and the entries present: a count below 1
// is kept as received with no array; otherwise the record's count is the number of entries
// copied, so a caller walking the array by its count never leaves it.
template <typename T>
T *Allocate(int declared, int size, int *count) {
  int n = Present(declared, size);
  *count = declared < 1 ? declared : n;
  return n > 0 ? new T[n]() : nullptr;
}

// Keywords hold their text in a fixed field and allocate nothing, which is why keyword arrays are
// released with one delete[].
void CopyKeyword(const QalvoResponseMessage::Qalvo_Keyword &from, Qalvo_Keyword *to) {
  to->nKeywordIndex = from.nkeywordindex();
  // Longer keywords are cut to the field, which always keeps its terminator.
  size_t n = std::min(from.sztext().size(), sizeof(to->szText) - 1);
  memcpy(to->szText, from.sztext().data(), n);
  to->szText[n] = '\0';
  to->nStartTime = from.nstarttime();
  to->nEndTime = from.nendtime();
  to->nScore = from.nscore();
}

// Serves both freetalk and analysis elements, which share these six fields; elements own no memory
// either.
template <typename From, typename To>
void CopyElement(const From &from, To *to) {
  to->nStartTime = from.nstarttime();
  to->nEndTime = from.nendtime();
  to->nScore = from.nscore();
  to->nPosInText = from.nposintext();
  to->nCountInText = from.ncountintext();
  to->nFlag = from.nflag();
}

// Element lists exist only when the server sent some; then there is one per sentence (list
// j for sentence j), those the server left out being empty.
template <typename ListT, typename ElementT, typename Segment>
ListT *CopyElementLists(const Segment &segment, int sentences) {
  // sentences is the number of sentences actually copied, so the lists line up one for one with
  // the record's sentence array.
  if (segment.pelementlistresults_size() == 0 || sentences < 1) return nullptr;
  auto *lists = new ListT[sentences]();
  // With 3 sentences and 2 lists sent, list 2 keeps the zeroed state of a null pointer and count
  // 0.
  int present = std::min(sentences, segment.pelementlistresults_size());
  for (int j = 0; j < present; ++j) {
    const auto &from = segment.pelementlistresults(j);
    lists[j].pElementList =
        Allocate<ElementT>(from.nelementcount(), from.pelementlist_size(), &lists[j].nElementCount);
    // Same arguments as the Allocate call, so the loop bound matches the array just sized.
    for (int k = 0; k < Present(from.nelementcount(), from.pelementlist_size()); ++k) {
      CopyElement(from.pelementlist(k), &lists[j].pElementList[k]);
    }
  }
  return lists;
}

// Each segment gets its sentences, whose texts are strdup copies, and, when the server sent any,
// one element list per sentence.
void ConvertFreetalk(const QalvoResponseMessage::Qalvo_Freetalk_Result &from,
                     Qalvo_Freetalk_Result *to) {
  to->pSegmentList = Allocate<Qalvo_Freetalk_Segment>(from.nsegmentcount(),
                                                      from.psegmentlist_size(), &to->nSegmentCount);
  for (int i = 0; i < Present(from.nsegmentcount(), from.psegmentlist_size()); ++i) {
    const auto &seg = from.psegmentlist(i);
    Qalvo_Freetalk_Segment &out = to->pSegmentList[i];
    out.nStartTime = seg.nstarttime();
    out.nEndTime = seg.nendtime();
    out.pSentenceResults = Allocate<Qalvo_Freetalk_Sentence>(
        seg.nresultcount(), seg.psentenceresults_size(), &out.nResultCount);
    // n rather than the server's count sizes the element lists, so ReleaseResult can free
    // sentences and lists by the same nResultCount: a negative count stored there walks nothing,
    // matching the null lists CopyElementLists returns for n 0.
    int n = Present(seg.nresultcount(), seg.psentenceresults_size());
    for (int j = 0; j < n; ++j) {
      out.pSentenceResults[j].pszText = strdup(seg.psentenceresults(j).psztext().c_str());
      out.pSentenceResults[j].nScore = seg.psentenceresults(j).nscore();
    }
    out.pElementListResults =
        CopyElementLists<Qalvo_Freetalk_ElementList, Qalvo_Freetalk_Element>(seg, n);
  }
}

// Grammar segments carry sentences only; no element lists are built, so ReleaseResult frees just
// the texts and arrays.
void ConvertGrammar(const QalvoResponseMessage::Qalvo_Grammar_Result &from,
                    Qalvo_Grammar_Result *to) {
  to->pSegmentResults = Allocate<Qalvo_Grammmar_Segment>(
      from.nresultcount(), from.psegmentresults_size(), &to->nResultCount);
  for (int i = 0; i < Present(from.nresultcount(), from.psegmentresults_size()); ++i) {
    const auto &seg = from.psegmentresults(i);
    Qalvo_Grammmar_Segment &out = to->pSegmentResults[i];
    out.nStartTime = seg.nstarttime();
    out.nEndTime = seg.nendtime();
    out.pSentenceResults = Allocate<Qalvo_Grammar_Sentence>(
        seg.nresultcount(), seg.psentenceresults_size(), &out.nResultCount);
    for (int j = 0; j < Present(seg.nresultcount(), seg.psentenceresults_size()); ++j) {
      out.pSentenceResults[j].pszText = strdup(seg.psentenceresults(j).psztext().c_str());
      out.pSentenceResults[j].nScore = seg.psentenceresults(j).nscore();
    }
  }
}

void ConvertKeywordspot(const QalvoResponseMessage::Qalvo_Keywordspot_Result &from,
                        Qalvo_Keywordspot_Result *to) {
  to->pKeywordResults = Allocate<Qalvo_Keyword>(from.nkeywordcount(), from.pkeywordresults_size(),
                                                &to->nKeywordCount);
  for (int i = 0; i < Present(from.nkeywordcount(), from.pkeywordresults_size()); ++i) {
    CopyKeyword(from.pkeywordresults(i), &to->pKeywordResults[i]);
  }
}

// Analysis adds silences, per-segment roles, emotions and keywords to the freetalk layout; each
// array is sized and copied by the same Allocate and Present pair.
void ConvertAnalysis(const QalvoResponseMessage::Qalvo_Analysis_Result &from,
                     Qalvo_Analysis_Result *to) {
  to->pSilenceResults = Allocate<Qalvo_Analysis_Silence_Result>(
      from.nsilencecount(), from.psilenceresults_size(), &to->nSilenceCount);
  for (int i = 0; i < Present(from.nsilencecount(), from.psilenceresults_size()); ++i) {
    to->pSilenceResults[i].nStartTime = from.psilenceresults(i).nstarttime();
    to->pSilenceResults[i].nEndTime = from.psilenceresults(i).nendtime();
  }
  to->pSegmentResults = Allocate<Qalvo_Analysis_Segment>(
      from.nsegmentcount(), from.psegmentresults_size(), &to->nSegmentCount);
  for (int i = 0; i < Present(from.nsegmentcount(), from.psegmentresults_size()); ++i) {
    const auto &seg = from.psegmentresults(i);
    Qalvo_Analysis_Segment &out = to->pSegmentResults[i];
    out.nStartTime = seg.nstarttime();
    out.nEndTime = seg.nendtime();
    int role = seg.nrole();
    // A role outside the known range is stored as 0 rather than passed on to the caller.
    out.nRole = role >= QALVO_ROLE_UNKNOWN && role <= QALVO_ROLE_USER ? role : 0;
    out.pSentenceResults = Allocate<Qalvo_Analysis_Sentence>(
        seg.nresultcount(), seg.psentenceresults_size(), &out.nResultCount);
    int n = Present(seg.nresultcount(), seg.psentenceresults_size());
    for (int j = 0; j < n; ++j) {
      out.pSentenceResults[j].pszText = strdup(seg.psentenceresults(j).psztext().c_str());
      out.pSentenceResults[j].nScore = seg.psentenceresults(j).nscore();
      out.pSentenceResults[j].fSpeed = seg.psentenceresults(j).fspeed();
    }
    out.pElementListResults =
        CopyElementLists<Qalvo_Analysis_ElementList, Qalvo_Analysis_Element>(seg, n);
    out.pEmotionResults = Allocate<Qalvo_Analysis_Emotion>(
        seg.nemotioncount(), seg.pemotionresults_size(), &out.nEmotionCount);
    for (int j = 0; j < Present(seg.nemotioncount(), seg.pemotionresults_size()); ++j) {
      const auto &e = seg.pemotionresults(j);
      out.pEmotionResults[j].nStartTime = e.nstarttime();
      out.pEmotionResults[j].nEndTime = e.nendtime();
      out.pEmotionResults[j].nScore = e.nscore();
      int emotion = e.nemotion();
      // Likewise an unknown emotion becomes 0.
      out.pEmotionResults[j].nEmotion =
          emotion >= QALVO_EMOTION_HAPPY && emotion <= QALVO_EMOTION_DISGUSTED ? emotion : 0;
    }
    out.pKeywordResults = Allocate<Qalvo_Keyword>(seg.nkeywordcount(), seg.pkeywordresults_size(),
                                                  &out.nKeywordCount);
    for (int j = 0; j < Present(seg.nkeywordcount(), seg.pkeywordresults_size()); ++j) {
      CopyKeyword(seg.pkeywordresults(j), &out.pKeywordResults[j]);
    }
  }
}

// Array length behind a record count (a count below 1 has no array).
int Len(int count) {
  return count < 1 ? 0 : count;
}

template <typename Sentence>
void FreeSentences(Sentence *sentences, int count) {
  // Texts came from strdup and go back with free; the array came from new[] and goes back with
  // delete[].
  for (int j = 0; j < Len(count) && sentences != nullptr; ++j) free(sentences[j].pszText);
  delete[] sentences;
}

template <typename List>
void FreeElementLists(List *lists, int count) {
  // Elements own no memory, so one delete[] per list suffices.
  for (int j = 0; j < Len(count) && lists != nullptr; ++j) delete[] lists[j].pElementList;
  delete[] lists;
}

}  // namespace

// An engine type outside the range is refused before the record is touched. On success the record
// is zeroed first, so no pointer or count from another engine type's branch survives, then filled
// by that type's converter.
bool ProxySession::ConvertResult(const QalvoResponseMessage &response, Qalvo_RecogResult *record) {
  int type = response.nenginetype();
  if (type < QALVO_ENGINE_FREETALK || type > QALVO_ENGINE_ANALYSIS) return false;
  *record = Qalvo_RecogResult{};
  record->nEngineType = type;
  // Any type that passes the range check and is not freetalk, grammar or keywordspot is converted
  // as analysis.
  switch (type) {
    case QALVO_ENGINE_FREETALK:
      ConvertFreetalk(response.sfreetalkresult(), &record->sFreetalkResult);
      break;
    case QALVO_ENGINE_GRAMMAR:
      ConvertGrammar(response.sgrammarresult(), &record->sGrammarResult);
      break;
    case QALVO_ENGINE_KEYWORDSPOT:
      ConvertKeywordspot(response.skeywordspotresult(), &record->sKeywordspotResult);
      break;
    default:
      ConvertAnalysis(response.sanalysisresult(), &record->sAnalysisResult);
      break;
  }
  return true;
}

// Frees what ConvertResult allocated for the record's engine type, walking every array by the
// count stored in the record, then zeroes the record. An unknown type frees nothing, leaves the
// record as it was and returns false.
bool ProxySession::ReleaseResult(Qalvo_RecogResult *record) {
  switch (record->nEngineType) {
    case QALVO_ENGINE_FREETALK: {
      Qalvo_Freetalk_Result &r = record->sFreetalkResult;
      for (int i = 0; i < Len(r.nSegmentCount) && r.pSegmentList != nullptr; ++i) {
        Qalvo_Freetalk_Segment &seg = r.pSegmentList[i];
        FreeSentences(seg.pSentenceResults, seg.nResultCount);
        FreeElementLists(seg.pElementListResults, seg.nResultCount);
      }
      delete[] r.pSegmentList;
      break;
    }
    case QALVO_ENGINE_GRAMMAR: {
      Qalvo_Grammar_Result &r = record->sGrammarResult;
      for (int i = 0; i < Len(r.nResultCount) && r.pSegmentResults != nullptr; ++i) {
        FreeSentences(r.pSegmentResults[i].pSentenceResults, r.pSegmentResults[i].nResultCount);
      }
      delete[] r.pSegmentResults;
      break;
    }
    case QALVO_ENGINE_KEYWORDSPOT:
      // Keywords own no memory, so the array is the only allocation; the same holds for the
      // silence array below.
      delete[] record->sKeywordspotResult.pKeywordResults;
      break;
    case QALVO_ENGINE_ANALYSIS: {
      Qalvo_Analysis_Result &r = record->sAnalysisResult;
      delete[] r.pSilenceResults;
      for (int i = 0; i < Len(r.nSegmentCount) && r.pSegmentResults != nullptr; ++i) {
        Qalvo_Analysis_Segment &seg = r.pSegmentResults[i];
        FreeSentences(seg.pSentenceResults, seg.nResultCount);
        FreeElementLists(seg.pElementListResults, seg.nResultCount);
        delete[] seg.pEmotionResults;
        delete[] seg.pKeywordResults;
      }
      delete[] r.pSegmentResults;
      break;
    }
    default:
      LOG_ERROR("Unknown result type[%d]", record->nEngineType);
      return false;
  }
  *record = Qalvo_RecogResult{};
  return true;
}

// Hands out the session's own record rather than a copy; it stays valid until FreeRecogResult or
// the session ends, and Recognize refuses to run while it is present.
int ProxySession::GetRecogResult(Qalvo_RecogResult **out) {
  TRACE_SCOPE("ProxySession::GetRecogResult");
  if (out == nullptr) return QALVO_ERR_FAILED;
  // Only a reply with the ready bit makes a result present; a converted record without it is not
  // handed out.
  if (!resultPresent_) {
    LOG_ERROR("No result");
    return QALVO_ERR_NO_RESULT;
  }
  *out = &result_;
  return QALVO_ERR_NONE;
}

int ProxySession::FreeRecogResult(Qalvo_RecogResult *record) {
  TRACE_SCOPE("ProxySession::FreeRecogResult");
  if (!resultPresent_) {
    LOG_ERROR("No result");
    return QALVO_ERR_NO_RESULT_TO_FREE;
  }
  // Only the record this session handed out is accepted; any other pointer frees nothing.
  if (record != &result_) return QALVO_ERR_FAILED;
  // On an unknown type both flags stay set, so the result still counts as present and Recognize
  // keeps refusing.
  if (!ReleaseResult(&result_)) return QALVO_ERR_UNSUPPORTED;
  resultPresent_ = false;
  // Clearing resultHeld_ as well keeps ApplyReply and the destructor from releasing the zeroed
  // record again.
  resultHeld_ = false;
  return QALVO_ERR_NONE;
}

}  // namespace proxy
