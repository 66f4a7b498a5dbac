/*
 * Turns a hot-word file into the comma-separated JSON strings of its non-empty lines, then wraps
 * those into the upload body. HotWordListBuilder takes bytes in pieces of any size and keeps a
 * partial line until its newline arrives. That lets ReadHotWordFile feed 64 KiB reads through the
 * same path that ParseHotWords uses for a whole buffer. The builder stops at the first invalid
 * UTF-8 line, or once the list exceeds kMaxHotWordListBytes.
 */
#include "service/CommonSrc/HotWordList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/text/utf16_codec.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

std::string HotWordFilePath(const std::string &documents_folder) {
  return documents_folder + "/ASR/totalHotword.txt";
}

void AppendJsonString(std::string *out, std::string_view text) {
  out->push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
          out->append(escaped);
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

bool HotWordListBuilder::Feed(std::string_view bytes) {
  while (problem_ == HotWordListProblem::kNone && !bytes.empty()) {
    const size_t feed = bytes.find('\n');
    if (feed == std::string_view::npos) {
      pending_.append(bytes);
      break;
    }
    pending_.append(bytes.substr(0, feed));
    bytes.remove_prefix(feed + 1);
    // A CRLF ending also loses its '\r', so files with Windows line endings give the same words.
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    AddLine(pending_);
    pending_.clear();
  }
  // A line that alone quotes to more than the limit; the byte-order mark may still go.
  if (problem_ == HotWordListProblem::kNone &&
      pending_.size() > kMaxHotWordListBytes + kByteOrderMark.size()) {
    problem_ = HotWordListProblem::kTooLarge;
  }
  return problem_ == HotWordListProblem::kNone;
}

bool HotWordListBuilder::Finish(HotWordList *out) {
  // A last line with no newline after it still counts as a word.
  if (problem_ == HotWordListProblem::kNone && !pending_.empty()) AddLine(pending_);
  pending_.clear();
  if (problem_ != HotWordListProblem::kNone) return false;
  *out = std::move(result_);
  result_ = HotWordList();
  lines_ = 0;
  seen_first_ = false;
  return true;
}

void HotWordListBuilder::AddLine(std::string_view line) {
  ++lines_;
  if (!platform::IsValidUtf8(line)) {
    problem_ = HotWordListProblem::kNotUtf8;
    bad_line_ = lines_;
    return;
  }
  if (line.empty()) return;
  // Only the first non-empty line may start with the byte-order mark; on any later line the mark
  // stays part of the word.
  if (!seen_first_) {
    seen_first_ = true;
    if (line.starts_with(kByteOrderMark)) {
      line.remove_prefix(kByteOrderMark.size());
      // A file saved with nothing but its byte-order mark holds no word.
      if (line.empty()) return;
    }
  }
  if (result_.count > 0) result_.list.push_back(',');
  AppendJsonString(&result_.list, line);
  ++result_.count;
  // The limit is checked after appending, so it is the word that crosses the limit that makes the
  // list too large.
  if (result_.list.size() > kMaxHotWordListBytes) problem_ = HotWordListProblem::kTooLarge;
}

bool ParseHotWords(std::string_view bytes, HotWordList *out) {
  HotWordListBuilder builder;
  builder.Feed(bytes);
  return builder.Finish(out);
}

HotWordFileStatus ReadHotWordFile(const std::string &path, HotWordList *out, std::string *error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return HotWordFileStatus::kMissing;
  }
  HotWordListBuilder builder;
  std::string chunk(kReadChunk, '\0');
  HotWordFileStatus status = HotWordFileStatus::kLoaded;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::strerror(errno);
      status = HotWordFileStatus::kUnreadable;
      break;
    }
    if (n == 0) break;
    if (!builder.Feed(std::string_view(chunk.data(), static_cast<size_t>(n)))) break;
  }
  ::close(fd);
  // Success and read errors return here; otherwise Finish has failed, and the builder's problem
  // decides the status.
  if (status != HotWordFileStatus::kLoaded || builder.Finish(out)) return status;
  if (builder.problem() == HotWordListProblem::kNotUtf8) {
    *error = "line " + std::to_string(builder.bad_line());
    return HotWordFileStatus::kNotUtf8;
  }
  *error = "the word list is larger than " + std::to_string(kMaxHotWordListBytes) + " bytes";
  return HotWordFileStatus::kTooLarge;
}

std::string HotWordBody(int weight, std::string_view list) {
  std::string body =
      "{\"global_weight\":" + std::to_string(weight) + ",\"" + kHotWordListKey + "\":[";
  body.append(list);
  body.append("]}");
  return body;
}
