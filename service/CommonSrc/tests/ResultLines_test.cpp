#include "service/CommonSrc/ResultLines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ASR::BuildErrorLine;
using ASR::BuildResultLine;
using ASR::CutCp936;
using ASR::InsertJsonField;
using ASR::JsonEscapeCp936;

// 你好 and 说话声音太小 in code page 936.
const std::string kNiHao = "\xC4\xE3\xBA\xC3";
const std::string kTooQuiet = "\xCB\xB5\xBB\xB0\xC9\xF9\xD2\xF4\xCC\xAB\xD0\xA1";

TEST(ResultLines, ResultLinesByteForByte) {
  struct Case {
    std::string text, name;
    int engine;
    std::string path, line;
  };
  const Case cases[] = {
      // A JSON engine text; the path's backslash is escaped once, in the line.
      {"{\"a\":1}", "R", 2, "C:\\x.mp3",
       "{\"name\":\"R\",\"asrType\":\"2\",\"soundPath\":\"C:\\\\x.mp3\",\"msgType\":\"success\","
       "\"a\":1}\n"},
      // A plain text (iFlytek results) gets the bare fields in front, no braces.
      {kNiHao, "R", 0, "/s/a.mp3",
       "\"name\":\"R\",\"asrType\":\"0\",\"soundPath\":\"/s/a.mp3\",\"msgType\":\"success\"," +
           kNiHao + "\n"},
      // A device that is not in the table: empty name, still a whole line.
      {kNiHao, "", 4, "/s/a.mp3",
       "\"name\":\"\",\"asrType\":\"4\",\"soundPath\":\"/s/a.mp3\",\"msgType\":\"success\"," +
           kNiHao + "\n"},
      // Fields go after the first '{' only.
      {"x{\"b\":{\"c\":2}}", "R", 4, "",
       "x{\"name\":\"R\",\"asrType\":\"4\",\"soundPath\":\"\",\"msgType\":\"success\","
       "\"b\":{\"c\":2}}\n"},
      // The path is a UTF-8 file name; the line carries it in code page 936.
      {"{}", "R", 4, "/s/\xE4\xBD\xA0.mp3",
       "{\"name\":\"R\",\"asrType\":\"4\",\"soundPath\":\"/s/\xC4\xE3.mp3\",\"msgType\":"
       "\"success\",}\n"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(BuildResultLine(c.text, c.name, c.engine, c.path), c.line) << c.line;
  }
}

TEST(ResultLines, ErrorLine) {
  EXPECT_EQ(BuildErrorLine("说话声音太小", -4),
            "{\"errorMsg\":\"" + kTooQuiet + "\",\"errorCode\":\"-4\",\"msgType\":\"error\"}\n");
  EXPECT_EQ(BuildErrorLine("a\"b", -6),
            "{\"errorMsg\":\"a\\\"b\",\"errorCode\":\"-6\",\"msgType\":\"error\"}\n");
}

TEST(ResultLines, InsertWithoutBraceGoesInFront) {
  EXPECT_EQ(InsertJsonField("", "k", "v"), "\"k\":\"v\",");
  EXPECT_EQ(InsertJsonField("abc", "k", "v"), "\"k\":\"v\",abc");
  EXPECT_EQ(InsertJsonField("{}", "k", "v"), "{\"k\":\"v\",}");
}

TEST(ResultLines, ValuesAreEscaped) {
  struct Case {
    std::string value, escaped;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir\\", "C:\\\\dir\\\\"},
      {"a\nb\rc\td\b\f", "a\\nb\\rc\\td\\b\\f"},
      {std::string("x\x01y\x1F", 4), "x\\u0001y\\u001f"},
      {std::string("\0", 1), "\\u0000"},
      // 乗 is 81 5C: its second byte looks like a backslash and must stay alone.
      {"\x81\x5C", "\x81\x5C"},
      {"\x81\x5C\"", "\x81\x5C\\\""},
      // A lead byte whose second byte is not valid would swallow what follows in a
      // decoder, so it becomes '?'; 0xFF is never valid.
      {"\x81\"", "?\\\""},
      {"\x81", "?"},
      {"\xFF\\", "?\\\\"},
      {kNiHao + "\"", kNiHao + "\\\""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(JsonEscapeCp936(c.value), c.escaped) << c.value;
  }
  EXPECT_EQ(InsertJsonField("{}", "name", "R\",\"msgType\":\"error"),
            "{\"name\":\"R\\\",\\\"msgType\\\":\\\"error\",}");
}

TEST(ResultLines, CutKeepsWholeCharacters) {
  const std::string zhong = "\xD6\xD0";  // 中
  std::string chinese25;
  for (int i = 0; i < 25; ++i) chinese25 += zhong;
  struct Case {
    std::string text;
    size_t max;
    size_t kept;
  };
  const Case cases[] = {
      {std::string(49, 'a'), 49, 49},
      {std::string(60, 'a'), 49, 49},
      {chinese25, 49, 48},
      {"a" + chinese25, 49, 49},
      {"ab" + chinese25, 49, 48},
      {chinese25, 50, 50},
      {"\x81\x5C\x81\x5C", 3, 2},
      {"abc\x81", 49, 4},  // a lone lead byte at the end counts as one byte
      {"", 49, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(CutCp936(c.text, c.max), c.text.substr(0, c.kept)) << c.text << " " << c.max;
  }
}

}  // namespace
