/*
 * Reads one JSON text into a JsonValue tree and writes strings back as JSON. JsonParser is a
 * recursive descent parser over a string_view with a single cursor pos_. ParseValue dispatches on
 * the first character to the object, array, string, literal and number readers. Each reader
 * advances pos_ past what it consumed and returns false through Fail on the first error.
 * JsonValue::Parse builds a fresh parser per call, the Find accessors search the resulting tree,
 * and AppendJsonString writes escaped strings.
 */
#include "standins/realtime_sdk/json_value.h"

#include <charconv>
#include <cstdio>

namespace morvik::realtime_sdk {

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  // White space around the value is skipped and anything else left over fails; the error carries
  // pos_ at the failure, e.g. "value expected at offset 0" for an empty text.
  std::optional<JsonValue> ParseDocument(std::string *error) {
    JsonValue value;
    SkipSpace();
    bool ok = ParseValue(value, 0);
    if (ok) {
      SkipSpace();
      if (pos_ != text_.size()) ok = Fail("text after the value");
    }
    if (!ok) {
      if (error) *error = error_ + " at offset " + std::to_string(pos_);
      return std::nullopt;
    }
    return value;
  }

 private:
  static constexpr int kMaxDepth = 64;

  bool Fail(const char *what) {
    // Keeps only the first reason, so later Fail calls made while unwinding cannot overwrite it.
    if (error_.empty()) error_ = what;
    return false;
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Precondition: not AtEnd(); every caller checks that first.
  char Peek() const { return text_[pos_]; }

  void SkipSpace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      ++pos_;
    }
  }

  bool Literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return Fail("unknown literal");
    pos_ += word.size();
    return true;
  }

  bool ParseValue(JsonValue &out, int depth) {
    if (AtEnd()) return Fail("value expected");
    // The first character picks the reader; anything unrecognised goes to ParseNumber, which
    // reports "value expected" for text that is not a number.
    switch (Peek()) {
      case '{':
        return ParseObject(out, depth + 1);
      case '[':
        return ParseArray(out, depth + 1);
      case '"':
        out.kind_ = JsonValue::Kind::kString;
        return ParseString(out.string_);
      case 't':
        out.kind_ = JsonValue::Kind::kBool;
        // The kind and value are set before the literal is checked; on a mismatch the whole
        // document fails, so the partial value is never returned.
        out.bool_ = true;
        return Literal("true");
      case 'f':
        out.kind_ = JsonValue::Kind::kBool;
        return Literal("false");
      // null needs no assignment, since kNull is the default kind.
      case 'n':
        return Literal("null");
      default:
        return ParseNumber(out);
    }
  }

  bool ParseObject(JsonValue &out, int depth) {
    // Depth counts open containers: the outermost array or object is depth 1, so 64 nested levels
    // are accepted and the 65th is refused.
    if (depth > kMaxDepth) return Fail("nesting too deep");
    out.kind_ = JsonValue::Kind::kObject;
    ++pos_;  // '{'
    SkipSpace();
    if (!AtEnd() && Peek() == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      SkipSpace();
      if (AtEnd() || Peek() != '"') return Fail("member name expected");
      JsonValue::Member member;
      // Duplicate member names are all kept in order; Find answers the first.
      if (!ParseString(member.first)) return false;
      SkipSpace();
      if (AtEnd() || Peek() != ':') return Fail("':' expected");
      ++pos_;
      SkipSpace();
      if (!ParseValue(member.second, depth)) return false;
      out.object_.push_back(std::move(member));
      SkipSpace();
      if (AtEnd()) return Fail("'}' expected");
      if (Peek() == '}') {
        ++pos_;
        return true;
      }
      if (Peek() != ',') return Fail("',' or '}' expected");
      ++pos_;
    }
  }

  bool ParseArray(JsonValue &out, int depth) {
    if (depth > kMaxDepth) return Fail("nesting too deep");
    out.kind_ = JsonValue::Kind::kArray;
    ++pos_;  // '['
    SkipSpace();
    if (!AtEnd() && Peek() == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      SkipSpace();
      JsonValue item;
      if (!ParseValue(item, depth)) return false;
      out.array_.push_back(std::move(item));
      SkipSpace();
      if (AtEnd()) return Fail("']' expected");
      if (Peek() == ']') {
        ++pos_;
        return true;
      }
      if (Peek() != ',') return Fail("',' or ']' expected");
      ++pos_;
    }
  }

  bool Hex4(uint32_t &value) {
    // pos_ never exceeds the text size here, so the subtraction cannot wrap.
    if (text_.size() - pos_ < 4) return Fail("short \\u escape");
    value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return Fail("bad \\u escape");
      }
    }
    return true;
  }

  static void AppendUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool Escape(std::string &out) {
    if (AtEnd()) return Fail("unfinished escape");
    char c = text_[pos_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return Fail("unknown escape");
    }
    uint32_t cp = 0;
    if (!Hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail("lone low surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      uint32_t low = 0;
      if (text_.substr(pos_, 2) != "\\u") return Fail("lone high surrogate");
      pos_ += 2;
      if (!Hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return Fail("lone high surrogate");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(out, cp);
    return true;
  }

  bool ParseString(std::string &out) {
    ++pos_;  // opening quote
    while (true) {
      if (AtEnd()) return Fail("unfinished string");
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw bytes below 0x20 are refused; every other byte except '"' and '\' is copied unchanged,
      // non-ASCII included.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in string");
      ++pos_;
      if (c == '\\') {
        if (!Escape(out)) return false;
      } else {
        out += c;
      }
    }
  }

  bool ParseNumber(JsonValue &out) {
    size_t start = pos_;
    bool whole = true;
    if (!AtEnd() && Peek() == '-') ++pos_;
    if (AtEnd() || Peek() < '0' || Peek() > '9') return Fail("value expected");
    // A leading zero ends the integer part, so "01" reads as 0 and the following "1" fails as
    // leftover text or a missing separator.
    if (Peek() == '0') {
      ++pos_;
    } else {
      while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++pos_;
    }
    if (!AtEnd() && Peek() == '.') {
      whole = false;
      ++pos_;
      if (AtEnd() || Peek() < '0' || Peek() > '9') return Fail("digit expected");
      while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++pos_;
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      whole = false;
      ++pos_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
      if (AtEnd() || Peek() < '0' || Peek() > '9') return Fail("digit expected");
      while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++pos_;
    }
    const char *first = text_.data() + start;
    const char *last = text_.data() + pos_;
    out.kind_ = JsonValue::Kind::kNumber;
    // Numbers without fraction or exponent are first read as int64_t: "42" sets whole_, while
    // "9223372036854775808" overflows into the double path with whole_ false, so integer() answers
    // nullopt; "1.0" is never whole.
    if (whole) {
      int64_t value = 0;
      auto [end, ec] = std::from_chars(first, last, value);
      if (ec == std::errc() && end == last) {
        out.whole_ = true;
        out.whole_value_ = value;
        out.number_ = static_cast<double>(value);
        return true;
      }
    }
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    // A magnitude too large for a double is not treated as an error.
    if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
      return Fail("bad number");
    }
    out.number_ = value;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

std::optional<JsonValue> JsonValue::Parse(std::string_view text, std::string *error) {
  return JsonParser(text).ParseDocument(error);
}

std::optional<int64_t> JsonValue::integer() const {
  if (kind_ != Kind::kNumber || !whole_) return std::nullopt;
  return whole_value_;
}

// Returns nullptr for non-objects and missing names; the pointer lives only as long as this value.
const JsonValue *JsonValue::Find(std::string_view key) const {
  if (kind_ != Kind::kObject) return nullptr;
  for (const Member &m : object_) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

const std::string *JsonValue::FindString(std::string_view key) const {
  const JsonValue *v = Find(key);
  return v && v->is_string() ? &v->string_ : nullptr;
}

std::optional<int64_t> JsonValue::FindInteger(std::string_view key) const {
  const JsonValue *v = Find(key);
  // nullopt both when the member is missing and when it is not a whole number.
  return v ? v->integer() : std::nullopt;
}

void AppendJsonString(std::string &out, std::string_view utf8) {
  out += '"';
  for (char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace morvik::realtime_sdk
