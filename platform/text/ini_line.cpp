/*
 * Cuts one INI line into kind, name and value, where name and value are views into the caller's
 * line. The tests run in order: blank, comment marker, a bracketed section, then an entry split by
 * the chosen key end. Anything left is kOther.
 */
#include "platform/text/ini_line.h"

namespace platform {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(kBlanks);
  // An all-blank input returns an empty view here and never reaches the length arithmetic below.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

IniLine SplitIniLine(std::string_view line, IniKeyEnd key_end) {
  IniLine out;
  const size_t b = line.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return out;
  if (line[b] == ';' || line[b] == '#') {
    out.kind = IniLine::Kind::kComment;
    return out;
  }
  if (line[b] == '[') {
    const size_t close = line.find(']', b + 1);
    // A '[' with no ']' falls through to entry parsing, so "[x=y" gives the key "[x".
    if (close != std::string_view::npos) {
      out.kind = IniLine::Kind::kSection;
      out.name = line.substr(b + 1, close - b - 1);
      out.value = line.substr(close + 1);
      return out;
    }
  }
  // Set before the separator search, so each early return below answers kOther.
  out.kind = IniLine::Kind::kOther;
  size_t key_stop = 0, value_start = 0;
  if (key_end == IniKeyEnd::kEquals) {
    key_stop = line.find('=', b);
    if (key_stop == std::string_view::npos) return out;
    value_start = key_stop + 1;
  } else {
    key_stop = line.find_first_of(" \t\r\n=", b);
    if (key_stop == std::string_view::npos) return out;
    // Skips every blank and '=' after the key, so in "key = = value" the value starts at 'v'. A
    // key followed only by separators gets value_start at the line's end, giving an empty value.
    value_start = line.find_first_not_of(" \t\r\n=", key_stop);
    if (value_start == std::string_view::npos) value_start = line.size();
  }
  out.kind = IniLine::Kind::kEntry;
  out.name = Trim(line.substr(b, key_stop - b));
  out.value = Trim(line.substr(value_start));
  return out;
}

}  // namespace platform
