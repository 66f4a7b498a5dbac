#include "platform/text/ini_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::IniKeyEnd;
using platform::IniLine;
using Kind = platform::IniLine::Kind;

struct Case {
  const char *line;
  IniKeyEnd key_end;
  Kind kind;
  const char *name;
  const char *value;
};

TEST(IniLine, SplitsLines) {
  constexpr auto kEq = IniKeyEnd::kEquals;
  constexpr auto kAny = IniKeyEnd::kBlankOrEquals;
  const Case cases[] = {
      {"", kAny, Kind::kBlank, "", ""},
      {" \t\r", kEq, Kind::kBlank, "", ""},
      {"; note = 1", kEq, Kind::kComment, "", ""},
      {"  # note", kAny, Kind::kComment, "", ""},
      {"a;b = c#d", kEq, Kind::kEntry, "a;b", "c#d"},  // comment marks count only up front
      // Sections: the first ']' closes the name; what follows is handed back.
      {"[Fonts]", kEq, Kind::kSection, "Fonts", ""},
      {"  [ spaced name ]  ", kEq, Kind::kSection, " spaced name ", "  "},
      {"[engine] trailing text", kAny, Kind::kSection, "engine", " trailing text"},
      {"[a]b]", kAny, Kind::kSection, "a", "b]"},
      {"[]", kAny, Kind::kSection, "", ""},
      {"[SurrogateFallback\\Some Face]", kEq, Kind::kSection, "SurrogateFallback\\Some Face", ""},
      // A '[' without ']' is read as any other line.
      {"[x=y", kEq, Kind::kEntry, "[x", "y"},
      {"[x", kAny, Kind::kOther, "", ""},
      // Keys up to '=': blanks inside stay, blanks around key and value go.
      {"Extra & Other (TrueType) = extra.ttf ", kEq, Kind::kEntry, "Extra & Other (TrueType)",
       "extra.ttf"},
      {"a == b", kEq, Kind::kEntry, "a", "= b"},  // only the first '=' separates
      {"=orphan", kEq, Kind::kEntry, "", "orphan"},
      {"key value", kEq, Kind::kOther, "", ""},
      {"lonely", kEq, Kind::kOther, "", ""},
      // Keys up to a blank or '=': every blank and '=' after the key separates.
      {"key value more", kAny, Kind::kEntry, "key", "value more"},
      {"key = = value\r", kAny, Kind::kEntry, "key", "value"},
      {"key==\"two words\" # c", kAny, Kind::kEntry, "key", "\"two words\" # c"},
      {"empty ", kAny, Kind::kEntry, "empty", ""},
      {"=orphan", kAny, Kind::kEntry, "", "orphan"},
      {"bad-key = 5", kAny, Kind::kEntry, "bad-key", "5"},  // the reader judges the key
      {"lonely", kAny, Kind::kOther, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.line + "\" " + (c.key_end == kEq ? "kEquals" : "kAny"));
    const IniLine got = platform::SplitIniLine(c.line, c.key_end);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.name, c.name);
    EXPECT_EQ(got.value, c.value);
  }
}

}  // namespace
