// Recognises a 16 kHz 16-bit mono WAV file through libQalvo_SDK.so against a recogniser
// server and prints every result as one line:
//
//   qalvo_recognize [--home DIR] [--cap NAME] [--chunk BYTES] [--stream] SERVER WAV
//
// SERVER is "a.b.c.d:port", optionally followed by ",<path of Qalvo_SDK.conf>". The back end
// is loaded from $NIMBREL_HOME/bin (--home sets NIMBREL_HOME). A stream's closing call brings
// its final result, printed as "final: ...". A failed call is reported with its code, the
// code's name and what to do. Exit status 0 when every call succeeded, 1 when one failed, 2 on
// a usage error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "error_help.h"
#include "qalvo_sdk.h"
#include "wav_file.h"

namespace {

// Value of the audio_format parameter for 16 kHz 16-bit PCM.
constexpr int kAudioFormatPcm16k16bit = 6;

struct Options {
  std::string home;
  std::string capability = "freetalk";
  int chunk_bytes = 8192;
  bool stream = false;
  std::string server;
  std::string wav;
};

void Usage(FILE *out) {
  fprintf(out,
          "usage: qalvo_recognize [--home DIR] [--cap NAME] [--chunk BYTES] [--stream] SERVER WAV\n"
          "  SERVER   recogniser address a.b.c.d:port[,path of Qalvo_SDK.conf]\n"
          "  WAV      16 kHz 16-bit mono PCM WAV file\n"
          "  --home   NIMBREL_HOME to use (bin/ holds libTalvexProxy.so)\n"
          "  --cap    capability name or key (default freetalk)\n"
          "  --chunk  bytes of audio per call (default 8192)\n"
          "  --stream stream the file as one real-time task (else as set in Qalvo_SDK.conf)\n"
          "%s",
          kHomeLayout);
}

// What the advice on a failed call refers to.
CallContext context;

// What is wrong with the command line, or "" when nothing is.
std::string ParseOptions(int argc, char **argv, Options &options) {
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      exit(0);
    }
    if ((arg == "--home" || arg == "--cap" || arg == "--chunk") && i + 1 == argc) {
      return arg + " needs a value";
    }
    if (arg == "--home") {
      options.home = argv[++i];
    } else if (arg == "--cap") {
      options.capability = argv[++i];
    } else if (arg == "--chunk") {
      options.chunk_bytes = atoi(argv[++i]);
      if (options.chunk_bytes <= 0) return "--chunk takes a number of bytes above 0";
    } else if (arg == "--stream") {
      options.stream = true;
    } else if (arg.rfind("--", 0) == 0) {
      return "unknown option \"" + arg + "\"";
    } else if (positional == 0) {
      options.server = arg;
      ++positional;
    } else if (positional == 1) {
      options.wav = arg;
      ++positional;
    } else {
      return "unexpected argument \"" + arg + "\"";
    }
  }
  if (positional == 0) return "SERVER and WAV are missing";
  if (positional == 1) return "WAV is missing";
  return "";
}

// Prints the best sentence of each freetalk or grammar segment, one line each, after `label`
// ("result 3", "final"); returns the number of lines.
template <typename Segment>
int PrintSegments(const Segment *segments, int count, const char *label) {
  int lines = 0;
  for (int i = 0; i < count; ++i) {
    const Segment &s = segments[i];
    if (s.nResultCount <= 0) continue;
    printf("%s: [%d-%d ms] %s (score %d)\n", label, s.nStartTime, s.nEndTime,
           s.pSentenceResults[0].pszText ? s.pSentenceResults[0].pszText : "",
           s.pSentenceResults[0].nScore);
    ++lines;
  }
  return lines;
}

// Prints the tree of one result, one line per segment (or keyword), and counts the lines.
int PrintResult(const Qalvo_RecogResult &result, const char *label) {
  int lines = 0;
  switch (result.nEngineType) {
    case QALVO_ENGINE_FREETALK:
      lines += PrintSegments(result.sFreetalkResult.pSegmentList,
                             result.sFreetalkResult.nSegmentCount, label);
      break;
    case QALVO_ENGINE_GRAMMAR:
      lines += PrintSegments(result.sGrammarResult.pSegmentResults,
                             result.sGrammarResult.nResultCount, label);
      break;
    case QALVO_ENGINE_KEYWORDSPOT:
      for (int i = 0; i < result.sKeywordspotResult.nKeywordCount; ++i) {
        const Qalvo_Keyword &k = result.sKeywordspotResult.pKeywordResults[i];
        printf("%s: [%d-%d ms] keyword %s (score %d)\n", label, k.nStartTime, k.nEndTime, k.szText,
               k.nScore);
        ++lines;
      }
      break;
    case QALVO_ENGINE_ANALYSIS:
      for (int i = 0; i < result.sAnalysisResult.nSegmentCount; ++i) {
        const Qalvo_Analysis_Segment &s = result.sAnalysisResult.pSegmentResults[i];
        if (s.nResultCount <= 0) continue;
        printf("%s: [%d-%d ms] role %d: %s (score %d)\n", label, s.nStartTime, s.nEndTime, s.nRole,
               s.pSentenceResults[0].pszText ? s.pSentenceResults[0].pszText : "",
               s.pSentenceResults[0].nScore);
        ++lines;
      }
      break;
    default:
      printf("%s: engine type %d\n", label, result.nEngineType);
      ++lines;
  }
  if (lines == 0) printf("%s: (empty)\n", label);
  fflush(stdout);
  return lines;
}

bool Failed(const char *call, int code) {
  if (code == 0) return false;
  std::string advice = ErrorAdvice(call, code, context);
  if (!advice.empty() && advice.back() == '\n') advice.pop_back();
  fprintf(stderr, "error: %s failed with code %d (%s)%s%s\n", call, code, ErrorName(code),
          advice.empty() ? "" : ": ", advice.c_str());
  return true;
}

// Fetches, prints and frees the result the last Recognize announced; a stream's final result
// is printed as such, not counted as one more.
bool TakeResult(int session, int &results, bool final_result = false) {
  Qalvo_RecogResult *result = nullptr;
  if (Failed("Qalvo_GetRecogResult", Qalvo_GetRecogResult(session, &result))) return false;
  std::string label = "final";
  if (!final_result) label = "result " + std::to_string(++results);
  PrintResult(*result, label.c_str());
  return !Failed("Qalvo_FreeRecogResult", Qalvo_FreeRecogResult(session, &result));
}

// Sends the audio in chunks; false when a call failed.
bool Recognize(int session, const WavAudio &audio, int chunk_bytes, bool realtime, int &results) {
  const size_t total = audio.data.size();
  size_t offset = 0;
  bool stream_ended = false;
  while (offset < total && !stream_ended) {
    int length = static_cast<int>(std::min<size_t>(chunk_bytes, total - offset));
    // A task per chunk marks its last chunk itself; a stream is closed by a call of its own.
    int last = !realtime && offset + length == total ? 1 : 0;
    int status = 0;
    int code = Qalvo_RecognizeStream(session, audio.data.data() + offset, length, last, &status);
    offset += length;
    if (code != 0 && code != QALVO_ERR_STREAM_END) {
      Failed("Qalvo_RecognizeStream", code);
      return false;
    }
    stream_ended = code == QALVO_ERR_STREAM_END;
    if ((status & QALVO_RECOG_STATUS_RESULT_READY) && !TakeResult(session, results)) return false;
  }
  if (realtime) {
    int status = 0;
    int code = Qalvo_RecognizeStream(session, nullptr, 0, 1, &status);
    if (code != 0 && code != QALVO_ERR_STREAM_END) {
      Failed("Qalvo_RecognizeStream (closing call)", code);
      return false;
    }
    if ((status & QALVO_RECOG_STATUS_RESULT_READY) && !TakeResult(session, results, true)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  const std::string wrong = ParseOptions(argc, argv, options);
  if (!wrong.empty()) {
    fprintf(stderr, "qalvo_recognize: %s\n", wrong.c_str());
    Usage(stderr);
    return 2;
  }
  if (!options.home.empty()) setenv("NIMBREL_HOME", options.home.c_str(), 1);
  const char *home = getenv("NIMBREL_HOME");
  context = {home != nullptr ? home : "", options.server, options.capability};

  WavAudio audio;
  std::string error;
  if (!ReadWavFile(options.wav, audio, error)) {
    fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  if (audio.sample_rate != 16000 || audio.bits_per_sample != 16 || audio.channels != 1) {
    fprintf(stderr, "error: %s is %d Hz, %d-bit, %d channel(s); 16000 Hz 16-bit mono needed\n",
            options.wav.c_str(), audio.sample_rate, audio.bits_per_sample, audio.channels);
    return 1;
  }

  if (Failed("Qalvo_Init", Qalvo_Init(options.server.c_str()))) return 1;
  int session = 0;
  bool ok = !Failed("Qalvo_SessionStart", Qalvo_SessionStart(options.capability.c_str(), &session));
  if (ok && options.stream) {
    ok = !Failed("Qalvo_SetParam(stream)", Qalvo_SetParam(session, QALVO_PARAM_STREAM, 1));
  }
  // The file is 16 kHz 16-bit PCM whatever the configured default says.
  if (ok) {
    ok = !Failed("Qalvo_SetParam(audio_format)",
                 Qalvo_SetParam(session, QALVO_PARAM_AUDIO_FORMAT, kAudioFormatPcm16k16bit));
  }
  int results = 0;
  if (ok) {
    intptr_t stream = 0;
    bool realtime =
        Qalvo_GetParam(session, QALVO_PARAM_STREAM, &stream) == 0 && stream >= 1 && stream <= 3;
    printf("recognising %s: %zu bytes in chunks of %d as %s\n", options.wav.c_str(),
           audio.data.size(), options.chunk_bytes, realtime ? "one real-time stream" : "tasks");
    fflush(stdout);
    ok = Recognize(session, audio, options.chunk_bytes, realtime, results);
    if (Failed("Qalvo_SessionStop", Qalvo_SessionStop(session))) ok = false;
  }
  if (Failed("Qalvo_End", Qalvo_End())) ok = false;
  printf("%s: %d result(s)\n", ok ? "done" : "failed", results);
  return ok ? 0 : 1;
}
