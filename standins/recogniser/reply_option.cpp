#include "reply_option.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace morvik::standin {
namespace {

std::optional<int> ParseInt(const std::string &text) {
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
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::optional<Reply> Base(const std::string &text) {
  size_t colon = text.find(':');
  std::string name = text.substr(0, colon);
  std::optional<int> number;
  if (colon != std::string::npos) {
    number = ParseInt(text.substr(colon + 1));
    if (!number) return std::nullopt;
  }
  bool wants_number = name == "access-error" || name == "inner-error";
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

}  // namespace

std::optional<Reply> ParseReplySpec(const std::string &spec) {
  std::vector<std::string> parts = SplitOn(spec, ',');
  std::optional<Reply> reply = Base(parts[0]);
  if (!reply) return std::nullopt;
  for (size_t i = 1; i < parts.size(); ++i) {
    size_t eq = parts[i].find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::string key = parts[i].substr(0, eq);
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
