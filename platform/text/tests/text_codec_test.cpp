#include "platform/text/text_codec.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char *utf8;
  const char *gbk;
};

TEST(TextCodec, RoundTripsCommonText) {
  const Case cases[] = {
      {"", ""},
      {"abc 123", "abc 123"},
      {"\xE4\xB8\x80", "\xD2\xBB"},                      // 一
      {"\xE6\xB1\x89\xE5\xAD\x97", "\xBA\xBA\xD7\xD6"},  // 汉字
  };
  for (const auto &c : cases) {
    EXPECT_EQ(platform::Utf8ToCp936(c.utf8), c.gbk) << c.utf8;
    EXPECT_EQ(platform::Cp936ToUtf8(c.gbk), c.utf8) << c.utf8;
  }
}

TEST(TextCodec, UnmappableBecomesQuestionMark) {
  // U+1F600 has no GBK form; invalid UTF-8 and a cut-off sequence are replaced too.
  EXPECT_EQ(platform::Utf8ToCp936("a\xF0\x9F\x98\x80z"), "a?z");
  EXPECT_EQ(platform::Utf8ToCp936("a\xFFz"), "a?z");
  EXPECT_EQ(platform::Utf8ToCp936("a\xE4\xB8"), "a?");
  // A lone lead byte at the end of GBK input.
  EXPECT_EQ(platform::Cp936ToUtf8("x\xD2"), "x?");
}

TEST(TextCodec, ExactConversionRefusesWhatGbkLacks) {
  struct ExactCase {
    const char *utf8;
    std::optional<std::string> gbk;
  };
  const ExactCase cases[] = {
      {"", std::string()},
      {"a 1", std::string("a 1")},
      {"\xE4\xB8\x80", std::string("\xD2\xBB")},  // 一
      {"\xE3\x80\x80", std::string("\xA1\xA1")},  // ideographic space
      {"\xE3\x90\x80", std::nullopt},             // U+3400, not in GBK
      {"a\xF0\xA0\x80\x80", std::nullopt},        // U+20000
      {"a\xFF", std::nullopt},                    // not UTF-8
      {"\xE4\xB8", std::nullopt},                 // cut off
  };
  for (const ExactCase &c : cases) {
    EXPECT_EQ(platform::Utf8ToCp936Exact(c.utf8), c.gbk) << c.utf8;
  }
}

}  // namespace
