/*
 * Builds the default answer of a recogniser. FillDefaultResult picks an engine type from the
 * request's capability name and fills the matching result section of the response with consistent
 * made-up content. Free talk gives either a text naming the chunk count and audio length, or one
 * segment per sentence when the task audio tracks sentences. Grammar answers with the first
 * word-list phrase, keyword spotting reports every listed keyword, and analysis adds a leading
 * silence, an emotion and a speaking speed. Times are shared out over the task's length in
 * milliseconds.
 */
#include "default_answer.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "qalvo_protocol.pb.h"

namespace morvik::standin {
namespace {

namespace np = nimbrel::protocol;
using Response = np::QalvoResponseMessage;

constexpr int kSentenceScore = 90;
constexpr int kKeywordScore = 80;
constexpr int kEmotionScore = 70;
constexpr int kLeadingSilenceMs = 200;

int CodePoints(std::string_view text) {
  int n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the 6-byte "今天" gives 2.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  size_t start = 0;
  // Splits on single spaces and drops empty pieces: "a  b " gives {"a","b"} and "" gives nothing.
  // The <= lets the text after the last space be taken.
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// One element per blank-separated word; the task's time shared out evenly between them.
// `ElementList` is the freetalk or the analysis list type (same fields).
template <typename ElementList>
void FillElements(const std::string &text, int duration_ms, ElementList &list) {
  std::vector<std::string> words = Words(text);
  int n = static_cast<int>(words.size());
  list.set_nelementcount(n);
  int pos = 0;
  for (int i = 0; i < n; ++i) {
    auto *e = list.add_pelementlist();
    // Integer division spreads the time: 1000 ms over 3 words gives 0–333, 333–666 and 666–1000,
    // and the last word always ends exactly at duration_ms. With no words, the loop never divides
    // by n.
    e->set_nstarttime(duration_ms * i / n);
    e->set_nendtime(duration_ms * (i + 1) / n);
    e->set_nscore(kSentenceScore);
    e->set_nposintext(pos);
    e->set_ncountintext(CodePoints(words[i]));
    e->set_nflag(0);
    // Positions are in code points and assume exactly one space between words.
    pos += CodePoints(words[i]) + 1;
  }
}

template <typename Keyword>
void FillKeyword(int index, const std::string &text, int start, int end, Keyword &k) {
  k.set_nkeywordindex(index);
  k.set_sztext(text);
  k.set_nstarttime(start);
  k.set_nendtime(end);
  k.set_nscore(kKeywordScore);
}

// Keywords "spotted" in the audio: every entry of the active keyword list, in list order, each
// given its own slice of the task's time.
std::vector<std::string> ActiveKeywords(const RecordedRequest &request) {
  if (!request.resource_data) return {};
  // A missing resource_type counts as 0, the keyword list; any other type yields no keywords.
  if (request.resource_type.value_or(0) != 0) return {};
  return ListEntries(*request.resource_data);
}

std::string GrammarText(const RecordedRequest &request, const TaskAudio &audio) {
  // The first phrase a word-list grammar allows is what the stand-in "hears".
  if (request.resource_data && request.resource_type == 1) {
    std::vector<std::string> entries = ListEntries(*request.resource_data);
    if (!entries.empty()) return entries.front();
  }
  // Falls back to the free-talk text when there is no word-list resource or the list is empty.
  return FreetalkText(audio.chunks, audio.seconds());
}

// A segment spanning the task with `text` as its one sentence. `Segment` is the freetalk or
// the grammar segment type (same fields for this).
template <typename Segment>
void FillOneSentenceSegment(const std::string &text, int duration_ms, Segment &seg) {
  seg.set_nstarttime(0);
  seg.set_nendtime(duration_ms);
  seg.set_nresultcount(1);
  auto *sentence = seg.add_psentenceresults();
  sentence->set_psztext(text);
  sentence->set_nscore(kSentenceScore);
}

// The sentences answer: one segment per sentence this request touched, its text growing as
// the sentence goes on; a closing request gets the stream's last sentence. Nothing to say:
// no result is ready.
void FillSentences(const RecordedRequest &request, const TaskAudio &audio, Response &r) {
  std::vector<SpokenSentence> segments = audio.touched;
  // A closing request has a negative chunk number and no audio. It then reports only the tracker's
  // last sentence instead of the sentences this request touched.
  const bool closing = request.chunk_no.value_or(0) < 0 && request.audio.empty();
  if (closing && audio.tracker.Last()) segments = {*audio.tracker.Last()};
  auto *root = r.mutable_sfreetalkresult();
  root->set_nsegmentcount(static_cast<int>(segments.size()));
  for (const SpokenSentence &sentence : segments) {
    auto *seg = root->add_psegmentlist();
    seg->set_nstarttime(sentence.start_ms);
    seg->set_nendtime(sentence.end_ms);
    seg->set_nresultcount(1);
    auto *said = seg->add_psentenceresults();
    said->set_psztext(SentenceText(sentence));
    said->set_nscore(kSentenceScore);
  }
  if (segments.empty()) r.set_recog_status(0);
}

void FillFreetalk(const std::string &text, int duration_ms, Response &r) {
  auto *root = r.mutable_sfreetalkresult();
  root->set_nsegmentcount(1);
  auto *seg = root->add_psegmentlist();
  FillOneSentenceSegment(text, duration_ms, *seg);
  FillElements(text, duration_ms, *seg->add_pelementlistresults());
}

void FillGrammar(const std::string &text, int duration_ms, Response &r) {
  auto *root = r.mutable_sgrammarresult();
  root->set_nresultcount(1);
  FillOneSentenceSegment(text, duration_ms, *root->add_psegmentresults());
}

void FillKeywordspot(const std::vector<std::string> &keywords, int duration_ms, Response &r) {
  auto *root = r.mutable_skeywordspotresult();
  int n = static_cast<int>(keywords.size());
  root->set_nkeywordcount(n);
  for (int i = 0; i < n; ++i) {
    FillKeyword(i, keywords[i], duration_ms * i / n, duration_ms * (i + 1) / n,
                *root->add_pkeywordresults());
  }
}

void FillAnalysis(const std::string &text, const std::vector<std::string> &keywords,
                  const TaskAudio &audio, int duration_ms, Response &r) {
  auto *root = r.mutable_sanalysisresult();
  // The silence lasts at most 200 ms. Shorter audio is all silence, leaving a speech segment that
  // starts and ends at duration_ms.
  int silence_end = duration_ms < kLeadingSilenceMs ? duration_ms : kLeadingSilenceMs;
  root->set_nsilencecount(1);
  auto *silence = root->add_psilenceresults();
  silence->set_nstarttime(0);
  silence->set_nendtime(silence_end);

  root->set_nsegmentcount(1);
  auto *seg = root->add_psegmentresults();
  seg->set_nstarttime(silence_end);
  seg->set_nendtime(duration_ms);
  seg->set_nrole(Response::QALVO_ROLE_AGENT);
  seg->set_nresultcount(1);
  auto *sentence = seg->add_psentenceresults();
  sentence->set_psztext(text);
  sentence->set_nscore(kSentenceScore);
  // Speaking speed in characters per second of audio.
  double seconds = audio.seconds();
  // Code points per second: 10 characters over 2.5 s gives 4.0. Zero-length audio gives 0 rather
  // than dividing by zero.
  sentence->set_fspeed(seconds > 0 ? static_cast<float>(CodePoints(text) / seconds) : 0.0f);
  FillElements(text, duration_ms, *seg->add_pelementlistresults());

  seg->set_nemotioncount(1);
  auto *emotion = seg->add_pemotionresults();
  emotion->set_nstarttime(silence_end);
  emotion->set_nendtime(duration_ms);
  emotion->set_nscore(kEmotionScore);
  emotion->set_nemotion(Response::QALVO_EMOTION_HAPPY);

  int n = static_cast<int>(keywords.size());
  seg->set_nkeywordcount(n);
  for (int i = 0; i < n; ++i) {
    FillKeyword(i, keywords[i], duration_ms * i / n, duration_ms * (i + 1) / n,
                *seg->add_pkeywordresults());
  }
}

}  // namespace

std::string FreetalkText(int chunks, double seconds) {
  char number[32];
  // Two decimals, so 1.5 seconds prints as "1.50".
  std::snprintf(number, sizeof number, "%.2f", seconds);
  return "第" + std::to_string(chunks) + "段 语音 " + number + " 秒";
}

int BytesPerSecond(const std::string &task_config) {
  struct Format {
    const char *name;
    int bytes_per_second;
  };
  // 4-bit formats pack two samples a byte; GSM 6.10 is 13 kbit/s.
  static constexpr Format kFormats[] = {
      {"pcm8k16bit", 16000}, {"alaw", 8000},   {"ulaw", 8000},         {"vox6k4bit", 3000},
      {"vox8k4bit", 4000},   {"gsm610", 1625}, {"pcm16k16bit", 32000}, {"v3_6k4bit", 3000},
  };
  static constexpr std::string_view kKey = "audio_format=";
  size_t at = 0;
  // Accepts the key only at the start or right after a comma, so "x_audio_format=" is skipped.
  // When no match is left, at becomes npos and the loop ends.
  while ((at = task_config.find(kKey, at)) != std::string::npos) {
    if (at == 0 || task_config[at - 1] == ',') break;
    at += kKey.size();
  }
  if (at == std::string::npos) return 16000;
  size_t begin = at + kKey.size();
  // With no later comma, end is npos and substr takes the rest of the string. For
  // "rate=8,audio_format=alaw" the value is "alaw", giving 8000; a missing or unknown format gives
  // 16000.
  size_t end = task_config.find(',', begin);
  std::string_view value = std::string_view(task_config).substr(begin, end - begin);
  for (const Format &f : kFormats) {
    if (value == f.name) return f.bytes_per_second;
  }
  return 16000;
}

int EngineTypeFor(const std::string &capability) {
  // Checked in this order, so a name containing both "grammar" and "analysis" is treated as
  // grammar; a name containing none of the three words is free talk.
  if (capability.find("grammar") != std::string::npos) return Response::QALVO_ENGINE_GRAMMAR;
  if (capability.find("keywordspot") != std::string::npos) {
    return Response::QALVO_ENGINE_KEYWORDSPOT;
  }
  if (capability.find("analysis") != std::string::npos) return Response::QALVO_ENGINE_ANALYSIS;
  return Response::QALVO_ENGINE_FREETALK;
}

std::vector<std::string> ListEntries(const std::string &data) {
  std::vector<std::string> entries;
  std::string current;
  auto flush = [&] {
    size_t b = current.find_first_not_of(" \t");
    size_t e = current.find_last_not_of(" \t");
    if (b != std::string::npos) entries.push_back(current.substr(b, e - b + 1));
    current.clear();
  };
  for (char c : data) {
    // Line breaks, commas, semicolons and NUL all separate entries; spaces and tabs are trimmed
    // and blank entries dropped, so "a, b;;\n c " gives {"a","b","c"}.
    if (c == '\n' || c == '\r' || c == ',' || c == ';' || c == '\0') {
      flush();
    } else {
      current += c;
    }
  }
  flush();
  return entries;
}

void FillDefaultResult(const RecordedRequest &request, const TaskAudio &audio, Response &response) {
  // The capability name is preferred; capkey is used only when the name is empty.
  int engine = EngineTypeFor(request.cap_name.empty() ? request.capkey : request.cap_name);
  // Rounded to the nearest millisecond: 2.5 s gives 2500.
  int duration_ms = static_cast<int>(std::lround(audio.seconds() * 1000));
  response.set_nenginetype(static_cast<Response::Qalvo_EngineType>(engine));
  // Used by free talk and analysis; grammar computes its own text and keyword spotting has none.
  std::string text = FreetalkText(audio.chunks, audio.seconds());
  switch (engine) {
    case Response::QALVO_ENGINE_GRAMMAR:
      FillGrammar(GrammarText(request, audio), duration_ms, response);
      break;
    case Response::QALVO_ENGINE_KEYWORDSPOT:
      FillKeywordspot(ActiveKeywords(request), duration_ms, response);
      break;
    case Response::QALVO_ENGINE_ANALYSIS:
      FillAnalysis(text, ActiveKeywords(request), audio, duration_ms, response);
      break;
    default:
      if (audio.sentences) {
        FillSentences(request, audio, response);
      } else {
        FillFreetalk(text, duration_ms, response);
      }
      break;
  }
}

}  // namespace morvik::standin
