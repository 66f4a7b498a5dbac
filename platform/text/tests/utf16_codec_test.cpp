#include "platform/text/utf16_codec.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16Codec, RoundTripsEveryPlane) {
  const struct {
    const char *utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"a=b", u"a=b"},
      {"\xC3\xA9", u"\u00E9"},                        // é, two bytes
      {"\xE6\xB1\x89\xE5\xAD\x97", u"\u6C49\u5B57"},  // 汉字
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},          // U+1F600, a surrogate pair
  };
  for (const auto &c : cases) {
    EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(platform::Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Utf16Codec, InvalidInputBecomesReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Lone surrogates, high at the end, low first, high followed by a non-surrogate.
  EXPECT_EQ(platform::Utf16ToUtf8(u"a\xD83D"), "a" + fffd);
  EXPECT_EQ(platform::Utf16ToUtf8(u"\xDE00z"), fffd + "z");
  EXPECT_EQ(platform::Utf16ToUtf8(u"\xD83Dz"), fffd + "z");
  // Stray continuation byte, overlong '/', encoded surrogate, past U+10FFFF, cut-off tail.
  EXPECT_EQ(platform::Utf8ToUtf16("a\x80z"), u"a\uFFFDz");
  EXPECT_EQ(platform::Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
  EXPECT_EQ(platform::Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(platform::Utf8ToUtf16("\xF4\x90\x80\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(platform::Utf8ToUtf16("x\xE4\xB8"), u"x\uFFFD\uFFFD");
}

TEST(Utf16Codec, Utf8Validity) {
  const struct {
    const char *text;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", true},  // 你好
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xEF\xBF\xBD", true},              // U+FFFD itself
      {"\xC4\xE3", false},                 // 你 in code page 936
      {"\xE4\xBD", false},                 // cut short
      {"\xC0\x80", false},                 // overlong NUL
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xF4\x90\x80\x80", false},         // past U+10FFFF
      {"a\xBFz", false},                   // a lone continuation byte
      {"\xC0\xAF", false},                 // overlong '/'
      {"\xEF\xBB\xBF", true},              // a byte-order mark
  };
  for (const auto &c : cases) EXPECT_EQ(platform::IsValidUtf8(c.text), c.valid) << c.text;
  EXPECT_EQ(platform::Utf8SequenceLength("a\xE4\xBD\xA0", 1), 3u);
  EXPECT_EQ(platform::Utf8SequenceLength("a\xE4\xBD", 1), 0u);
  EXPECT_EQ(platform::Utf8SequenceLength("a", 0), 1u);
}

TEST(Utf16Codec, LittleEndianBytes) {
  const std::string bytes("\x3D\x00\x49\x6C\x3D\xD8", 6);
  EXPECT_EQ(platform::Utf16LeBytesToUnits(bytes), u"=\u6C49\xD83D");
  EXPECT_EQ(platform::UnitsToUtf16LeBytes(u"=\u6C49\xD83D"), bytes);
  // An odd trailing byte is not a unit.
  EXPECT_EQ(platform::Utf16LeBytesToUnits(std::string("\x41\x00\x42", 3)), u"A");
}

}  // namespace
