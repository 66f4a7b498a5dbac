/*
 * Builds the text lines for the result pipe from code page 936 bytes. CharLength moves through the
 * text one character at a time, so neither escaping nor cutting splits a two-byte character.
 * InsertJsonField splices one escaped string field in right after the first brace, and the two
 * Build functions chain it to add their fields. Each field goes directly after the brace, so the
 * one inserted last comes first in the line.
 */
#include "service/CommonSrc/ResultLines.h"

#include <cstdio>

#include "platform/text/text_codec.h"

namespace ASR {
namespace {

bool IsLeadByte(unsigned char c) {
  return c >= 0x81 && c <= 0xFE;
}

bool IsTrailByte(unsigned char c) {
  return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// Length of the character at text[i]: 2 for a lead byte with a valid second byte, 1 for
// anything else (0 is never returned).
size_t CharLength(std::string_view text, size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  // A lead byte at the end of the text, or one followed by a byte outside the trail range, counts
  // as a single byte.
  if (IsLeadByte(c) && i + 1 < text.size() && IsTrailByte(static_cast<unsigned char>(text[i + 1])))
    return 2;
  return 1;
}

}  // namespace

std::string IntToString(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  return buf;
}

std::string JsonEscapeCp936(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t len = CharLength(text, i);
    if (len == 2) {
      out.append(text.substr(i, 2));
    } else if (IsLeadByte(c) || c == 0xFF) {
      out.push_back('?');
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      switch (c) {
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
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
        default: {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        }
      }
    } else {
      out.push_back(static_cast<char>(c));
    }
    i += len;
  }
  return out;
}

std::string InsertJsonField(std::string_view message, std::string_view key,
                            std::string_view value) {
  size_t brace = message.find('{');
  // Example: for {"a":1} the brace is at 0, so at is 1 and the result is {"k":"v","a":1}. A text
  // with no brace, such as hello, becomes "k":"v",hello.
  size_t at = brace == std::string_view::npos ? 0 : brace + 1;
  std::string field;
  field.reserve(key.size() + value.size() + 8);
  field += '"';
  field += key;
  field += "\":\"";
  field += JsonEscapeCp936(value);
  field += "\",";
  std::string out(message.substr(0, at));
  out += field;
  out += message.substr(at);
  return out;
}

std::string CutCp936(std::string_view text, size_t max_bytes) {
  size_t end = 0;
  while (end < text.size()) {
    size_t len = CharLength(text, end);
    // A two-byte character that would end past max_bytes stops the cut. With max_bytes 3 and two
    // two-byte characters, end stops at 2.
    if (end + len > max_bytes) break;
    end += len;
  }
  return std::string(text.substr(0, end));
}

std::string BuildErrorLine(std::string_view utf8_text, int code) {
  std::string line = InsertJsonField("{\"msgType\":\"error\"}", "errorCode", IntToString(code));
  line = InsertJsonField(line, "errorMsg", platform::Utf8ToCp936(utf8_text));
  line += '\n';
  return line;
}

std::string BuildResultLine(std::string_view engine_text, std::string_view name, int asr_type,
                            std::string_view sound_path) {
  std::string line = InsertJsonField(engine_text, "msgType", "success");
  line = InsertJsonField(line, "soundPath", platform::Utf8ToCp936(sound_path));
  line = InsertJsonField(line, "asrType", IntToString(asr_type));
  line = InsertJsonField(line, "name", name);
  line += '\n';
  return line;
}

}  // namespace ASR
