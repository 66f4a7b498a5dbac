// The hot-word file and the JSON body the vocabulary services receive.
//
// <documents>/ASR/totalHotword.txt holds one word per line in UTF-8. Lines end in a line
// feed, which may follow a carriage return (files written on Windows); empty lines are
// skipped; a UTF-8 byte-order mark at the start of the first non-empty line is dropped,
// while one at the start of a later line stays part of that word. A file that holds
// nothing but a byte-order mark is an empty list.
//
// Each word becomes a JSON string, escaped, so a quote, a backslash or a control
// character in a word cannot break the body. A file is refused rather than sent in part
// or garbled: when its list would exceed kMaxHotWordListBytes, or when a line is not valid
// UTF-8 (a file saved in another encoding), which is named by its number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr int kHotWordGlobalWeight = 2;
inline constexpr char kHotWordListKey[] = "words";
inline constexpr size_t kMaxHotWordListBytes = size_t{1} << 20;

// <documents_folder>/ASR/totalHotword.txt
std::string HotWordFilePath(const std::string &documents_folder);

// The quoted words joined by commas, as they go between the brackets of the body.
struct HotWordList {
  std::string list;
  int count = 0;
};

// Why a file's list is refused.
enum class HotWordListProblem {
  kNone,
  kTooLarge,  // past kMaxHotWordListBytes
  kNotUtf8,   // a line that is not valid UTF-8
};

// Builds a list from the file's bytes as they arrive, in pieces of any size.
class HotWordListBuilder {
 public:
  // False once the list is refused; later calls are ignored.
  bool Feed(std::string_view bytes);
  // Takes the last line (one without a line feed) and hands the list over. False when
  // the list is refused.
  bool Finish(HotWordList *out);

  HotWordListProblem problem() const { return problem_; }
  // With kNotUtf8: the number of the first line that is not UTF-8, counting from 1 and
  // counting empty lines too, as an editor shows it.
  int bad_line() const { return bad_line_; }

 private:
  void AddLine(std::string_view line);

  HotWordList result_;
  std::string pending_;  // the line read so far, without its line feed
  int lines_ = 0;        // lines taken so far
  bool seen_first_ = false;
  HotWordListProblem problem_ = HotWordListProblem::kNone;
  int bad_line_ = 0;
};

// The list of a whole file's bytes; false when it is refused.
bool ParseHotWords(std::string_view bytes, HotWordList *out);

enum class HotWordFileStatus {
  kLoaded,
  kMissing,     // the file cannot be opened
  kUnreadable,  // opened, but reading failed (a folder, an I/O error)
  kTooLarge,
  kNotUtf8,  // `error` names the line
};

// Reads the word file. Only kLoaded fills `out`; otherwise `error` says why.
HotWordFileStatus ReadHotWordFile(const std::string &path, HotWordList *out, std::string *error);

// {"global_weight":<weight>,"words":[<list>]}
std::string HotWordBody(int weight, std::string_view list);

// Appends `text` as a JSON string literal, quotes included. Bytes from 0x80 up are copied
// as they are (the file is UTF-8).
void AppendJsonString(std::string *out, std::string_view text);
