// The word file as the vocabulary body sees it: line ends, empty lines, byte-order marks,
// escaping, the size bound and lines that are not UTF-8, fed whole and in pieces of every
// size.
#include "service/CommonSrc/HotWordList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "service/CommonSrc/tests/settings_test_util.h"

namespace {

using settings_test::TempFolder;
using settings_test::WriteBytes;

struct WordFileCase {
  const char *name;
  std::string bytes;
  std::string list;
  int count;
};

const WordFileCase kWordFiles[] = {
    {"ByteOrderMarkThenWordsAroundAnEmptyLine", "\xEF\xBB\xBF你好\n\n测试\n", R"("你好","测试")",
     2},
    {"ByteOrderMarkOnALaterLineStays", "甲\n\xEF\xBB\xBF乙\n", "\"甲\",\"\xEF\xBB\xBF乙\"", 2},
    {"ByteOrderMarkOnTheFirstNonEmptyLineGoes",
     "\n\n\xEF\xBB\xBF"
     "A\n",
     R"("A")", 1},
    {"EmptyLinesSkipped", "\n\nA\n\n\nB\n\n", R"("A","B")", 2},
    {"CrLfLines", "A\r\n\r\nB\r\n", R"("A","B")", 2},
    {"LastLineWithoutLineFeed", "A\nB", R"("A","B")", 2},
    {"CarriageReturnInsideAWordIsEscaped", "A\rB\n", R"("A\rB")", 1},
    {"EmptyFile", "", "", 0},
    {"OnlyAByteOrderMark", "\xEF\xBB\xBF", "", 0},
    {"ByteOrderMarkAndCrLf", "\xEF\xBB\xBF\r\nA\r\n", R"("A")", 1},
    {"QuoteAndBackslashEscaped", "say \"hi\"\nC:\\dir\\\n", R"("say \"hi\"","C:\\dir\\")", 2},
    {"ControlCharactersEscaped", std::string("a\tb\x01\x1f", 5) + "\n", R"("a\tb\u0001\u001f")", 1},
    {"NulInsideAWordEscaped", std::string("a\0b\n", 4), R"("a\u0000b")", 1},
    {"BlanksKept", " A \n", R"(" A ")", 1},
};

void PrintTo(const WordFileCase &c, std::ostream *out) {
  *out << c.name;
}

class WordFile : public testing::TestWithParam<WordFileCase> {};

TEST_P(WordFile, GivesTheListWholeAndInPieces) {
  const WordFileCase &c = GetParam();
  HotWordList whole;
  ASSERT_TRUE(ParseHotWords(c.bytes, &whole));
  EXPECT_EQ(whole.list, c.list);
  EXPECT_EQ(whole.count, c.count);
  // Every cut, so a line end split between reads (CR | LF) and a split mark are covered.
  for (size_t piece = 1; piece <= c.bytes.size(); ++piece) {
    HotWordListBuilder builder;
    for (size_t at = 0; at < c.bytes.size(); at += piece)
      ASSERT_TRUE(builder.Feed(std::string_view(c.bytes).substr(at, piece)));
    HotWordList pieces;
    ASSERT_TRUE(builder.Finish(&pieces));
    EXPECT_EQ(pieces.list, c.list) << "pieces of " << piece;
    EXPECT_EQ(pieces.count, c.count) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(HotWordList, WordFile, testing::ValuesIn(kWordFiles),
                         [](const testing::TestParamInfo<WordFileCase> &info) {
                           return std::string(info.param.name);
                         });

TEST(HotWordList, BodyFormat) {
  EXPECT_EQ(HotWordBody(kHotWordGlobalWeight, ""), R"({"global_weight":2,"words":[]})");
  HotWordList words;
  ASSERT_TRUE(ParseHotWords("A\nB\n", &words));
  EXPECT_EQ(HotWordBody(kHotWordGlobalWeight, words.list),
            R"({"global_weight":2,"words":["A","B"]})");
}

TEST(HotWordList, ListUpToTheBoundIsTakenOneByteMoreIsRefused) {
  // One word of n bytes quotes to n + 2.
  HotWordList words;
  const std::string fits(kMaxHotWordListBytes - 2, 'x');
  ASSERT_TRUE(ParseHotWords(fits, &words));
  EXPECT_EQ(words.list.size(), kMaxHotWordListBytes);
  EXPECT_FALSE(ParseHotWords(fits + "x", &words));
  // The same bound over many short words: "ab", is 5 bytes.
  std::string many;
  for (size_t i = 0; i < kMaxHotWordListBytes / 5 + 1; ++i) many += "ab\n";
  EXPECT_FALSE(ParseHotWords(many, &words));
  // Escaping counts: 600 KiB of quotes doubles past the bound.
  EXPECT_FALSE(ParseHotWords(std::string(600 * 1024, '"'), &words));
}

TEST(HotWordList, ALineThatIsNotUtf8RefusesTheFileAndIsNamed) {
  const struct {
    const char *name;
    std::string bytes;
    int line;
  } cases[] = {
      // A word saved in GBK after an empty line: empty lines count, as an editor shows.
      {"GbkWordOnLine3", "甲\n\n\xD2\xD2\n乙\n", 3},
      {"OnlyTheFirstBadLineIsNamed", "\xC0\xAF\r\n\xFF\r\n", 1},
      {"CutOffAtTheEndOfTheLastLine", "甲\n乙\xE4\xB8", 2},
      {"EncodedSurrogate", "A\nB\nC\n\xED\xA0\x80\n", 4},
      {"LatinOneAfterAByteOrderMark",
       "\xEF\xBB\xBF"
       "caf\xE9\n",
       1},
  };
  for (const auto &c : cases) {
    for (size_t piece = 1; piece <= c.bytes.size(); ++piece) {
      HotWordListBuilder builder;
      for (size_t at = 0; at < c.bytes.size(); at += piece)
        builder.Feed(std::string_view(c.bytes).substr(at, piece));
      HotWordList words;
      EXPECT_FALSE(builder.Finish(&words)) << c.name;
      EXPECT_EQ(builder.problem(), HotWordListProblem::kNotUtf8) << c.name;
      EXPECT_EQ(builder.bad_line(), c.line) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(HotWordList, ReadsTheFileAndTellsMissingUnreadableTooLargeAndNotUtf8) {
  TempFolder docs;
  const std::string path = HotWordFilePath(docs.path());
  EXPECT_EQ(path, docs.path() + "/ASR/totalHotword.txt");
  HotWordList words;
  std::string error;
  EXPECT_EQ(ReadHotWordFile(path, &words, &error), HotWordFileStatus::kMissing);

  // More than one read's worth, with a CR LF split wherever the reads fall.
  std::string bytes;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    bytes += "词" + std::to_string(i) + "\r\n";
    expected += (i ? ",\"词" : "\"词") + std::to_string(i) + "\"";
  }
  WriteBytes(path, bytes);
  ASSERT_EQ(ReadHotWordFile(path, &words, &error), HotWordFileStatus::kLoaded) << error;
  EXPECT_EQ(words.count, 20000);
  EXPECT_EQ(words.list, expected);

  // A 3 MiB line is refused without taking it all in.
  WriteBytes(path, std::string(3 << 20, 'x'));
  EXPECT_EQ(ReadHotWordFile(path, &words, &error), HotWordFileStatus::kTooLarge);
  EXPECT_NE(error.find("1048576"), std::string::npos) << error;
  EXPECT_EQ(words.count, 20000) << "a refused file leaves the last list alone";

  WriteBytes(path, "甲\n\xD2\xD2\n");
  EXPECT_EQ(ReadHotWordFile(path, &words, &error), HotWordFileStatus::kNotUtf8);
  EXPECT_EQ(error, "line 2");
  EXPECT_EQ(words.count, 20000) << "a refused file leaves the last list alone";

  ::mkdir((docs.path() + "/folder").c_str(), 0700);
  EXPECT_EQ(ReadHotWordFile(docs.path() + "/folder", &words, &error),
            HotWordFileStatus::kUnreadable);
}

}  // namespace
