// theme.ini written by us and read by Python's configparser, and the other way round, in
// both encodings; what the file held beyond our keys survives a rewrite.
#include "themetool/uThemeIni.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "chardata/uCommonFuns.h"
#include "platform/profile/profile_document.h"
#include "theme_test_env.h"
#include "themetool/uPubDefs.h"

namespace themetool {
namespace {

using testing::ReadFile;
using testing::WriteFile;

class ThemeIni : public testing::ThemeTestEnv {
 protected:
  // Runs the Python reader; its verdict as the test's message.
  void Python(const std::string &mode, const std::string &ini, bool unicode,
              const std::string &lines) {
    WriteFile(Path("lines.txt"), lines);
    const std::string command = std::string("/usr/bin/python3 ") + MORVIK_SOURCE_DIR +
                                "/themetool/tests/theme_ini_reader.py " + mode + " '" + ini + "' " +
                                (unicode ? "utf-16" : "cp936") + " '" + Path("lines.txt") +
                                "' > '" + Path("python.out") + "' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << ReadFile(Path("python.out"));
  }

  // Values for every row: a distinct text per kind, blank images on a few rows.
  static std::vector<std::string> SampleValues() {
    std::vector<std::string> values(kThemeRowCount);
    for (int row = 0; row < kThemeRowCount; ++row) {
      switch (TThemeSet[row].Kind) {
        case tkHeading:
          values[row] = "never written";
          break;
        case tkText:
          values[row] = "文本" + std::to_string(row);
          break;
        case tkImage:
          values[row] = row % 2 ? "图" + std::to_string(row) + ".png" : "";
          break;
        case tkColor:
          values[row] = "0x00FF" + std::to_string(10 + row);
          break;
        case tkDrawMode:
          values[row] = "平铺";
          break;
        case tkYesNo:
          values[row] = "是";
          break;
        default:
          values[row] = std::to_string(row);
          break;
      }
    }
    values[2] = "   ";  // blank: written as empty
    return values;
  }

  // The lines the Python reader should see for SampleValues, after `before` lines.
  static std::string ExpectedLines(const std::vector<std::string> &values) {
    std::string lines;
    for (int row = 0; row < kThemeRowCount; ++row) {
      const TThemeItem &item = TThemeSet[row];
      if (item.Kind == tkHeading || (item.Kind == tkImage && values[row].empty())) continue;
      lines += std::string(kThemeSection) + "\t" + item.Name + "\t" +
               (IsBlank(values[row]) ? "" : values[row]) + "\n";
    }
    return lines;
  }
};

TEST_F(ThemeIni, WrittenFileReadsBackInBothEncodings) {
  for (const bool unicode : {true, false}) {
    SCOPED_TRACE(unicode ? "UTF-16" : "code page 936");
    const std::string ini = Path(unicode ? "u.ini" : "a.ini");
    std::string error;
    ASSERT_TRUE(WriteThemeValues(ini, SampleValues(), unicode, error)) << error;
    Python("check", ini, unicode, ExpectedLines(SampleValues()));
    std::vector<std::string> back;
    ASSERT_TRUE(ReadThemeValues(ini, back, error)) << error;
    const std::vector<std::string> sample = SampleValues();
    for (int row = 0; row < kThemeRowCount; ++row) {
      const std::string &v = sample[row];
      const bool written = TThemeSet[row].Kind != tkHeading && !IsBlank(v);
      EXPECT_EQ(back[row], written ? v : "") << TThemeSet[row].Name;
    }
  }
}

// A rewrite keeps other sections and keys, and a blank image row leaves the file's value.
TEST_F(ThemeIni, RewriteKeepsWhatItDoesNotOwn) {
  const std::string ini = Path("theme.ini");
  Python("write", ini, false,
         "Other\tfoo\tbar\n"
         "Morvik Theme\t主题名称\t旧名\n"
         "Morvik Theme\t未知键\t保留\n"
         "Morvik Theme\t状态栏背景图\told.png\n"
         "Morvik Theme\t输入栏背景图\tkeep.png\n");
  std::vector<std::string> values = SampleValues();
  values[7] = "new.png";  // 状态栏背景图
  values[9] = "";         // 输入栏背景图: blank, not written
  std::string error;
  ASSERT_TRUE(WriteThemeValues(ini, values, true, error)) << error;  // now UTF-16

  std::string expected = "Other\tfoo\tbar\n";
  // Keys already in the section keep their places; the rest follow in table order.
  expected += std::string("Morvik Theme\t主题名称\t") + values[0] + "\n";
  expected += "Morvik Theme\t未知键\t保留\n";
  expected += "Morvik Theme\t状态栏背景图\tnew.png\n";
  expected += "Morvik Theme\t输入栏背景图\tkeep.png\n";
  for (int row = 1; row < kThemeRowCount; ++row) {
    const TThemeItem &item = TThemeSet[row];
    if (item.Kind == tkHeading || row == 7 || row == 9) continue;
    if (item.Kind == tkImage && values[row].empty()) continue;
    expected += std::string(kThemeSection) + "\t" + item.Name + "\t" +
                (IsBlank(values[row]) ? "" : values[row]) + "\n";
  }
  Python("check", ini, true, expected);
}

TEST_F(ThemeIni, ReadsFilesOfEitherEncoding) {
  for (const bool unicode : {true, false}) {
    const std::string ini = Path(unicode ? "u.ini" : "a.ini");
    Python("write", ini, unicode,
           "Morvik Theme\t主题名称\t蓝色\n"
           "Morvik Theme\t输入栏背景图\tbg.png\n"
           "Morvik Theme\t主题图片\theading value\n"
           "Morvik Theme\t字体大小\t 20 \n");
    std::vector<std::string> values;
    std::string error;
    ASSERT_TRUE(ReadThemeValues(ini, values, error)) << error;
    ASSERT_EQ(values.size(), 80u);
    EXPECT_EQ(values[0], "蓝色");
    EXPECT_EQ(values[9], "bg.png");
    EXPECT_EQ(values[6], "heading value");  // heading rows are read like the others
    EXPECT_EQ(values[24], "20");
    EXPECT_EQ(values[1], "");
  }
  std::vector<std::string> values;
  std::string error;
  EXPECT_FALSE(ReadThemeValues(Path("missing.ini"), values, error));
  EXPECT_NE(error.find("missing.ini"), std::string::npos);
}

TEST_F(ThemeIni, ValueWithALineBreakIsRefusedAndTheFileKept) {
  const std::string ini = Path("theme.ini");
  std::string error;
  ASSERT_TRUE(WriteThemeValues(ini, SampleValues(), true, error));
  const std::string before = ReadFile(ini);
  std::vector<std::string> values = SampleValues();
  values[4] = "two\nlines";
  EXPECT_FALSE(WriteThemeValues(ini, values, true, error));
  EXPECT_NE(error.find("说明"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(ini), before);
}

TEST(ThemeTwins, BlankVerticalValuesTakeTheHorizontalOnes) {
  std::vector<std::string> values(kThemeRowCount);
  values[33] = "100";   // 输入栏最小宽度
  values[56] = "";      // its twin, blank
  values[37] = "5";     // 输入栏背景图左边界
  values[60] = "9";     // its twin keeps its own value
  values[41] = "7";     // 输入栏文字左边界
  values[64] = "  ";    // blank after trimming
  values[9] = "h.png";  // 输入栏背景图 -> 输入栏竖排背景图
  values[51] = "平铺";  // 输入栏背景图中心绘制模式
  std::vector<std::string> filled = values;
  FillVerticalTwins(filled);
  EXPECT_EQ(filled[56], "100");
  EXPECT_EQ(filled[60], "9");
  EXPECT_EQ(filled[64], "7");
  EXPECT_EQ(filled[10], "h.png");
  EXPECT_EQ(filled[74], "平铺");
  EXPECT_EQ(filled[24], "");  // 字体大小 has no twin
  // With a vertical background of its own, nothing is copied.
  values[10] = "v.png";
  filled = values;
  FillVerticalTwins(filled);
  EXPECT_EQ(filled, values);
}

// All values at once read each key as the key alone is read: the first line of a key in
// the first section of the name, letter case ignored, quotes taken off, keys without '='
// empty; in both encodings.
TEST(ThemeValues, AsEachKeyAlone) {
  const std::string lines =
      "; comment\r\n"
      "[other]\r\n主题名称=not this one\r\n"
      "[morvik THEME]\r\n"
      "主题名称 = \"  引号  \"\r\n"
      "作者\r\n作者=second line\r\n"
      "TAB扩展时使用竖排背景=是\r\n"
      "输入栏背景图='bg.png\r\n"
      "输入栏竖排背景图=\"\"\r\n"
      "输入栏中心线图=\"a'\r\n"
      "说明=a=b\r\n"
      "未知=ignored\r\n"
      "[Morvik Theme]\r\n字体大小=99\r\n";
  for (const bool unicode : {true, false}) {
    std::string bytes = "\xFF\xFE";
    if (unicode) {
      for (const char16_t unit : chardata::Utf8ToText(lines)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
      }
    } else {
      bytes = chardata::TextToCp936(chardata::Utf8ToText(lines));
    }
    const platform::ProfileDocument doc = platform::ProfileDocument::Parse(bytes);
    const std::vector<std::string> values = ThemeValues(doc);
    ASSERT_EQ(values.size(), static_cast<size_t>(kThemeRowCount));
    for (int row = 0; row < kThemeRowCount; ++row) {
      EXPECT_EQ(values[row], ThemeValue(doc, TThemeSet[row].Name)) << TThemeSet[row].Name;
    }
    EXPECT_EQ(values[0], "  引号  ");
    EXPECT_EQ(values[1], "");
    EXPECT_EQ(values[kRowTabUsesVertBack], "是");
    EXPECT_EQ(values[9], "'bg.png");
    EXPECT_EQ(values[10], "");
    EXPECT_EQ(values[4], "a=b");
    EXPECT_EQ(values[kRowFontSize], "");
  }
}

}  // namespace
}  // namespace themetool
