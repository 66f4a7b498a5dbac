// A small JSON reader and string writer for the stream's control messages and for test
// records. The reader takes untrusted text: it checks every byte and limits nesting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::realtime_sdk {

class JsonValue {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  using Member = std::pair<std::string, JsonValue>;

  // Parses one JSON text (RFC 8259) surrounded by optional white space. Nesting deeper than
  // 64 levels is refused. On failure answers nullopt and, when given, sets *error.
  static std::optional<JsonValue> Parse(std::string_view text, std::string *error = nullptr);

  Kind kind() const { return kind_; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool boolean() const { return bool_; }
  double number() const { return number_; }
  // The number when it is a whole number that fits, else nullopt.
  std::optional<int64_t> integer() const;
  const std::string &string() const { return string_; }
  const std::vector<JsonValue> &array() const { return array_; }
  const std::vector<Member> &object() const { return object_; }

  // The first member of that name of an object, or null.
  const JsonValue *Find(std::string_view key) const;
  const std::string *FindString(std::string_view key) const;
  std::optional<int64_t> FindInteger(std::string_view key) const;

 private:
  friend class JsonParser;
  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  bool whole_ = false;
  int64_t whole_value_ = 0;
  double number_ = 0;
  std::string string_;
  std::vector<JsonValue> array_;
  std::vector<Member> object_;
};

// Appends the UTF-8 text as a JSON string, quotes included: '"', '\' and control characters
// are escaped, every other byte is copied.
void AppendJsonString(std::string &out, std::string_view utf8);

}  // namespace morvik::realtime_sdk
