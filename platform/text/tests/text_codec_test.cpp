#include "platform/text/text_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

// Valid exactly when the conversion puts no '?' in place of anything.
TEST(TextCodec, ValidCp936IsWhatConvertsWithoutQuestionMarks) {
  const struct {
    const char *gbk;
    bool valid;
  } cases[] = {
      {"", true},          {"a?z", true},           {"\xBA\xBA\xD7\xD6", true}, {"\x81\x40", true},
      {"x\xD2", false},    {"\x80", true},          {"a\xFFz", false},          {"\xD2\x7F", false},
      {"\xA1\x20", false}, {"\xBA\xBA\xD7", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(platform::IsValidCp936(c.gbk), c.valid) << c.gbk;
    EXPECT_EQ(platform::Cp936ToUtf8(c.gbk).find('?') == std::string::npos ||
                  std::string(c.gbk).find('?') != std::string::npos,
              c.valid)
        << c.gbk;
  }
}

TEST(TextCodec, CutOffSequenceDoesNotCarryIntoTheNextConversion) {
  // The thread's converter is reused from call to call: the lead byte of 一 left at the end of
  // one text must not pair with the trail byte that starts the next.
  EXPECT_EQ(platform::Cp936ToUtf8("x\xD2"), "x?");
  EXPECT_EQ(platform::Cp936ToUtf8("\xBB"), "?");
  EXPECT_EQ(platform::Utf8ToCp936("a\xE4\xB8"), "a?");
  EXPECT_EQ(platform::Utf8ToCp936("\x80"), "?");
}

// The thread remembers what each double-byte character converted to; the text must come out
// exactly as iconv gives it over the whole input, for every character and for text mixing
// characters, ASCII and bytes that are not code page 936.
TEST(TextCodec, RememberedCharactersConvertAsIconvDoes) {
  int differ = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0; trail <= 0xFF; ++trail) {
      const std::string in = {'a', static_cast<char>(lead), static_cast<char>(trail), 'z'};
      if (platform::Cp936ToUtf8(in) != platform::internal::Cp936ToUtf8WithIconv(in)) ++differ;
    }
  }
  EXPECT_EQ(differ, 0);
  std::mt19937 rng(5);
  const unsigned char alphabet[] = {'a',  ' ',  0x00, 0x7F, 0x80, 0x81, 0xA8, 0xA1, 0xBA,
                                    0xD2, 0xBB, 0xD7, 0xD6, 0xFE, 0xFF, 0x40, 0x7E};
  // Mostly short texts; every tenth around and past the length that is converted on the
  // stack (64 bytes). Each also into a string that held a longer text before.
  for (int i = 0; i < 3000; ++i) {
    std::string in(i % 10 == 0 ? 56 + rng() % 80 : rng() % 12, '\0');
    for (char &c : in) c = static_cast<char>(alphabet[rng() % sizeof alphabet]);
    const std::string want = platform::internal::Cp936ToUtf8WithIconv(in);
    ASSERT_EQ(platform::Cp936ToUtf8(in), want) << testing::PrintToString(in);
    std::string kept(300, 'x');
    platform::Cp936ToUtf8(in, kept);
    ASSERT_EQ(kept, want) << testing::PrintToString(in);
  }
}

}  // namespace
