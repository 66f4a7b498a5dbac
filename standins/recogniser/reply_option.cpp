/*
 * Parses a comma-separated reply spec into a Reply. The first part names the base reply,
 * optionally followed by a colon and a number. Each later part is key=value and adjusts that Reply
 * in turn; say= installs an Edit callback that swaps the result tree for a freetalk one. Any
 * malformed part makes the whole spec yield nullopt instead of a partial reply.
 */
#include "reply_option.h"

#include "qalvo_protocol.pb.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace morvik::standin {
namespace {

std::optional<int> ParseInt(const std::string &text) {
  // strtol accepts leading whitespace and a sign, so " +5" gives 5, while "12x", an empty text or
  // a value outside the int32 range gives nullopt.
  if (text.empty()) return std::nullopt;
  char *end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int>(value);
}

std::vector<std::string> SplitOn(const std::string &text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Always yields at least one part: an empty text gives one empty string, and "a;;b" gives "a",
  // "", "b". On the last part end is npos, and substr clamps the length to the rest of the text.
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::optional<Reply> Base(const std::string &text) {
  // Only the first colon splits, and a text with no colon has no number.
  size_t colon = text.find(':');
  std::string name = text.substr(0, colon);
  std::optional<int> number;
  if (colon != std::string::npos) {
    number = ParseInt(text.substr(colon + 1));
    if (!number) return std::nullopt;
  }
  bool wants_number = name == "access-error" || name == "inner-error";
  // The two error kinds need a number and every other name must have none, so "default:3" and a
  // bare "inner-error" are both rejected.
  if (wants_number != number.has_value()) return std::nullopt;
  if (name == "access-error") return Reply::AccessError(*number);
  if (name == "inner-error") return Reply::InnerError(*number);
  if (name == "default") return Reply::Default();
  if (name == "wrong-identify") return Reply::WrongIdentify();
  if (name == "bad-inner") return Reply::BadInnerBytes();
  if (name == "missing-extension") return Reply::MissingExtension();
  if (name == "zero-length") return Reply::ZeroLengthFrame();
  if (name == "close") return Reply::CloseWithoutReply();
  if (name == "silence") return Reply::Silence();
  return std::nullopt;
}

// "START:TEXT;START:TEXT...": one freetalk segment per entry, each with one sentence.
std::optional<std::vector<std::pair<int, std::string>>> ParseSegments(const std::string &text) {
  std::vector<std::pair<int, std::string>> segments;
  // An empty say= value gives zero segments, which still replaces the result with an empty
  // freetalk tree.
  if (text.empty()) return segments;
  for (const std::string &entry : SplitOn(text, ';')) {
    // Splits at the first colon, so "0:a:b" is a segment at 0 with text "a:b". An empty entry,
    // such as one after a trailing ';', has no colon and fails the whole spec.
    size_t colon = entry.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::optional<int> start = ParseInt(entry.substr(0, colon));
    if (!start) return std::nullopt;
    segments.emplace_back(*start, entry.substr(colon + 1));
  }
  return segments;
}

// Replaces the answer's result tree by a freetalk tree of the given segments.
void Say(Reply &reply, std::vector<std::pair<int, std::string>> segments) {
  // The callback owns the moved segments. It clears the other result kinds before rebuilding the
  // freetalk tree, so only the new segments remain.
  reply.Edit([segments = std::move(segments)](const RecordedRequest &,
                                              nimbrel::protocol::QalvoResponseMessage &r) {
    r.set_nenginetype(nimbrel::protocol::QalvoResponseMessage::QALVO_ENGINE_FREETALK);
    r.clear_sgrammarresult();
    r.clear_skeywordspotresult();
    r.clear_sanalysisresult();
    auto *root = r.mutable_sfreetalkresult();
    root->Clear();
    root->set_nsegmentcount(static_cast<int>(segments.size()));
    for (const auto &[start, text] : segments) {
      auto *segment = root->add_psegmentlist();
      segment->set_nstarttime(start);
      // Each segment gets zero duration, ending where it starts, and holds one sentence scored 90.
      segment->set_nendtime(start);
      segment->set_nresultcount(1);
      auto *sentence = segment->add_psentenceresults();
      sentence->set_psztext(text);
      sentence->set_nscore(90);
    }
  });
}

}  // namespace

std::optional<Reply> ParseReplySpec(const std::string &spec) {
  std::vector<std::string> parts = SplitOn(spec, ',');
  // SplitOn always returns at least one part, so parts[0] exists even for an empty spec, which
  // then fails in Base.
  std::optional<Reply> reply = Base(parts[0]);
  if (!reply) return std::nullopt;
  for (size_t i = 1; i < parts.size(); ++i) {
    size_t eq = parts[i].find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::string key = parts[i].substr(0, eq);
    // say= is handled before the number parse because its value is text.
    if (key == "say") {
      auto segments = ParseSegments(parts[i].substr(eq + 1));
      if (!segments) return std::nullopt;
      Say(*reply, std::move(*segments));
      continue;
    }
    std::optional<int> value = ParseInt(parts[i].substr(eq + 1));
    if (!value) return std::nullopt;
    if (key == "status") {
      reply->Status(*value);
    } else if (key == "delay" && *value >= 0) {
      reply->Delay(std::chrono::milliseconds(*value));
    } else {
      return std::nullopt;
    }
  }
  return reply;
}

}  // namespace morvik::standin
