// The answers the stand-in gives when a test scripts nothing special: a result tree of the kind
// the request's capability asks for, derived only from the audio and the resource it carries.
#ifndef MORVIK_STANDINS_RECOGNISER_DEFAULT_ANSWER_H_
#define MORVIK_STANDINS_RECOGNISER_DEFAULT_ANSWER_H_

#include <string>
#include <vector>

#include "recogniser_server.h"
#include "spoken_sentences.h"

namespace nimbrel::protocol {
class QalvoResponseMessage;
}

namespace morvik::standin {

// The audio a task has delivered so far (one request, or every chunk of a real-time stream).
struct TaskAudio {
  int chunks = 0;                // chunks that carried audio
  long long bytes = 0;           // audio bytes in them
  int bytes_per_second = 16000;  // from the task's audio_format
  double seconds() const { return static_cast<double>(bytes) / bytes_per_second; }

  // Set when the server answers freetalk with the sentences of the audio
  // (ServerOptions::sentences): the sentences found so far, and those this request's audio
  // made or extended.
  bool sentences = false;
  SentenceTracker tracker;
  std::vector<SpokenSentence> touched;
};

// 0 freetalk, 1 grammar, 2 keywordspot, 3 analysis: the engine type named by the capability key
// ("asr.cloud.grammar" ...); freetalk for any key that names none of the other three.
int EngineTypeFor(const std::string &capability);

// Entries of a word or keyword list resource: one per line (or separated by ',' or ';'),
// trimmed of blanks, empty entries dropped.
std::vector<std::string> ListEntries(const std::string &data);

// Fills nEngineType and the matching result tree of `response` for `request` with `audio`.
// Texts are UTF-8. Times are milliseconds from the start of the task.
void FillDefaultResult(const RecordedRequest &request, const TaskAudio &audio,
                       nimbrel::protocol::QalvoResponseMessage &response);

}  // namespace morvik::standin

#endif  // MORVIK_STANDINS_RECOGNISER_DEFAULT_ANSWER_H_
