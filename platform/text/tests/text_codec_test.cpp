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

TEST(TextCodec, CutOffSequenceDoesNotCarryIntoTheNextConversion) {
  // The thread's converter is reused from call to call: the lead byte of 一 left at the end of
  // one text must not pair with the trail byte that starts the next.
  EXPECT_EQ(platform::Cp936ToUtf8("x\xD2"), "x?");
  EXPECT_EQ(platform::Cp936ToUtf8("\xBB"), "?");
  EXPECT_EQ(platform::Utf8ToCp936("a\xE4\xB8"), "a?");
  EXPECT_EQ(platform::Utf8ToCp936("\x80"), "?");
}

}  // namespace
