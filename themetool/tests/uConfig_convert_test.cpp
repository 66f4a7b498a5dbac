// The value texts of theme.ini, the fixed-size arrays of the record and the editor's
// apply step.
#include <gtest/gtest.h>

#include <cstring>

#include "themetool/uConfig.h"

namespace themetool {
namespace {

// SwapRGB exchanges the low and high bytes, keeps the middle byte and clears the top byte:
// 0xAB123456 gives 0x563412 and 0x1FFFFFFF gives 0x00FFFFFF.
TEST(ValueTexts, SwapRGB) {
  const struct {
    uint32_t in, out;
  } cases[] = {{0x1FFFFFFF, 0x00FFFFFF}, {0x0080FF, 0xFF8000}, {0xFF8000, 0x0080FF},
               {0x000000, 0x000000},     {0x123456, 0x563412}, {0xAB123456, 0x563412},
               {0xFFFFFFFF, 0x00FFFFFF}};
  for (const auto &c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(SwapRGB(static_cast<int32_t>(c.in))), c.out)
        << std::hex << c.in;
  }
}

TEST(ValueTexts, ColourTexts) {
  // The 0x, 0X and $ prefixes and plain decimal all read as 0xRRGGBB (33023 is 0x0080FF). The
  // result is returned swapped into the record's 0x00BBGGRR order, so every spelling gives
  // 0x00FF8000.
  for (const char *text : {"0x0080ff", "0x0080FF", "$0080FF", "33023", "0X0080FF"}) {
    EXPECT_EQ(TextToColor(text, 0x123456), 0x00FF8000) << text;
  }
  // Unparsable texts give the row's default, which is written 0xRRGGBB as well.
  for (const char *text : {"", "12a", "0x", "$", "red", "0x0080FF "}) {
    // The default goes through the same swap, which is why 0x0080FF comes back as 0x00FF8000; a
    // trailing blank is enough to make a text unparsable.
    EXPECT_EQ(TextToColor(text, 0x0080FF), 0x00FF8000) << text;
  }
  const struct {
    int32_t colour;
    const char *text;
  } shown[] = {{0, "0x000000"},
               {0xFF8000, "0xFF8000"},
               {0xAB, "0x0000AB"},
               {0x1FFFFFFF, "0x1FFFFFFF"},
               {-1, "0xFFFFFFFF"}};
  // At least six uppercase hex digits follow 0x, and more when the value needs them; -1 is shown
  // as its full 32-bit pattern.
  for (const auto &c : shown) EXPECT_EQ(ColorToHexText(c.colour), c.text);
  // A record colour shown as text and read back is the same colour.
  EXPECT_EQ(ColorToHexText(SwapRGB(0x00FF8000)), "0x0080FF");
  // Swapping a record colour, printing it and parsing it again swaps it back, so 0x00563412
  // survives the round trip unchanged.
  EXPECT_EQ(TextToColor(ColorToHexText(SwapRGB(0x00563412)), 0), 0x00563412);
}

// Leading blanks, a sign and the 0x, x or $ hex prefixes are accepted. Hex accepts any 32-bit
// pattern ($FFFFFFFF is -1), but a decimal value must fit in int32. Trailing blanks, fractions, a
// bare prefix and fullwidth digits give the default.
TEST(ValueTexts, Integers) {
  const struct {
    const char *text;
    int32_t value;  // 99: the default
  } cases[] = {{"12", 12},
               {"-1", -1},
               {"+7", 7},
               {"  5", 5},
               {"0x1F", 31},
               {"$1f", 31},
               {"x10", 16},
               {"-$10", -16},
               {"2147483647", 2147483647},
               {"-2147483648", -2147483647 - 1},
               {"$FFFFFFFF", -1},
               {"12a", 99},
               {"", 99},
               {"-", 99},
               {"0x", 99},
               {"5 ", 99},
               {"1.5", 99},
               {"2147483648", 99},
               {"-2147483649", 99},
               {"$100000000", 99},
               {"９", 99}};
  for (const auto &c : cases) EXPECT_EQ(StrToIntDef(c.text, 99), c.value) << c.text;
}

TEST(ValueTexts, DrawModesAndYesNo) {
  const struct {
    const char *text;
    int32_t mode;
  } modes[] = {{"平铺", 0}, {"拉伸", 1}, {"", 1}, {"tile", 1}, {"平铺 ", 1}, {"0", 1}};
  for (const auto &c : modes) EXPECT_EQ(TextToDrawMode(c.text, 1), c.mode) << c.text;
  EXPECT_EQ(TextToDrawMode("", 7), 7);

  const struct {
    const char *text;
    int32_t withDefault0, withDefault1;
  } yesNo[] = {{"是", 1, 1}, {"否", 0, 0}, {"", 0, 1}, {"yes", 0, 0}, {"1", 0, 0}, {" 是", 0, 0}};
  for (const auto &c : yesNo) {
    EXPECT_EQ(TextToYesNo(c.text, 0), c.withDefault0) << c.text;
    EXPECT_EQ(TextToYesNo(c.text, 1), c.withDefault1) << c.text;
  }
  // SameText folds case beyond ASCII (fullwidth letters, ä/Ä) but does not strip accents or
  // blanks. Each invalid UTF-8 byte reads as U+FFFD, so two different invalid bytes compare equal.
  const struct {
    const char *a, *b;
    bool same;
  } texts[] = {
      {"Arial", "ARIAL", true},
      {"ｔａｂ", "ＴＡＢ", true},
      {"平铺", "拉伸", false},
      {"", "平铺", false},
      {"Tab扩展", "tAB扩展", true},
      {"ä", "Ä", true},
      {"a", "ä", false},
      {"Arial", "Arial ", false},
      {"?", "\xFF", false},            // a byte that is no UTF-8 is no ASCII letter
      {"\xFF", "\xEF\xBF\xBD", true},  // but reads as U+FFFD
      {"\xFE", "\xFF", true},
  };
  for (const auto &c : texts) {
    // Every pair is checked in both orders, which pins down that the comparison is symmetric.
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameText(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

// FixedToString reads indices 0 through High inclusive, stops at the first NUL and drops trailing
// units of 32 or below (tab, \x01, CR, LF), while leading blanks stay.
TEST(FixedArrays, FixedToStringStopsAtNulAndDropsTrailingBlanks) {
  char16_t slot[kSlotUnits];
  const struct {
    std::u16string content;  // written from unit 0; the rest is 'x'
    std::u16string text;
  } cases[] = {
      {std::u16string(u"word  ") + u'\0', u"word"},
      {std::u16string(u"  lead") + u'\0', u"  lead"},
      {std::u16string(u"tab\t\x01\r\n") + u'\0', u"tab"},
      {std::u16string(u"a\0b", 3), u"a"},
      {std::u16string(1, u'\0'), u""},
      {std::u16string(u"   ") + u'\0', u""},
  };
  for (const auto &c : cases) {
    // Filling the slot with 'x' first makes any read past the NUL show up in the result.
    std::fill(std::begin(slot), std::end(slot), u'x');
    std::copy(c.content.begin(), c.content.end(), slot);
    EXPECT_EQ(FixedToString(slot, kSlotUnits - 1), c.text);
  }
  std::fill(std::begin(slot), std::end(slot), u'字');
  // With no NUL present, the whole range is returned: High kSlotUnits-1 gives 256 units and High 9
  // gives 10.
  EXPECT_EQ(FixedToString(slot, kSlotUnits - 1), std::u16string(256, u'字'));
  EXPECT_EQ(FixedToString(slot, 9), std::u16string(10, u'字'));
}

// A second, shorter write must leave every unit after its text zero, with no tail of the earlier
// 200 'z's.
TEST(FixedArrays, StringToFixedClearsTheWholeSlot) {
  char16_t slot[kSlotUnits];
  StringToFixed(std::u16string(200, u'z'), slot, kSlotUnits - 1);
  StringToFixed(u"abc", slot, kSlotUnits - 1);
  EXPECT_EQ(std::u16string(slot, 3), u"abc");
  for (int i = 3; i < kSlotUnits; ++i) ASSERT_EQ(slot[i], 0) << i;

  const struct {
    size_t length;
    int high;
    size_t kept;
  } cuts[] = {{256, 255, 256}, {300, 255, 256}, {255, 255, 255}, {300, 254, 255}, {0, 255, 0}};
  for (const auto &c : cuts) {
    char16_t big[kSlotUnits + 1];
    std::fill(std::begin(big), std::end(big), u'#');
    std::u16string text(c.length, u'a');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
    StringToFixed(text, big, c.high);
    EXPECT_EQ(std::u16string(big, c.kept), text.substr(0, c.kept)) << c.length << "/" << c.high;
    for (int i = static_cast<int>(c.kept); i <= c.high; ++i) EXPECT_EQ(big[i], 0);
    EXPECT_EQ(big[c.high + 1], u'#');  // nothing past the array
  }
}

TEST(FixedArrays, StringToFixedAnsiCutsBytes) {
  char bytes[8];
  std::memset(bytes, 'x', sizeof bytes);
  // The text is converted to code page 936 and the rest of the bytes up to index High are zeroed.
  StringToFixedAnsi(u"主题", bytes, 7);
  EXPECT_EQ(std::string(bytes, 8), std::string("\xD6\xF7\xCC\xE2\0\0\0\0", 8));
  // A double-byte character may be cut in half at the end; nothing past High is touched.
  std::memset(bytes, 'x', sizeof bytes);
  // High 1 allows two bytes: 'a' and the first byte of 主, while byte 2 keeps its 'x'.
  StringToFixedAnsi(u"a主题", bytes, 1);
  EXPECT_EQ(std::string(bytes, 3), "a\xD6x");
  // Characters the code page lacks become '?'.
  StringToFixedAnsi(u"\U0001F600b", bytes, 7);
  // std::string(bytes) stops at the first NUL, which relies on the zero padding written after
  // "?b".
  EXPECT_EQ(std::string(bytes), "?b");
}

// StringToSlot stores UTF-8 text as UTF-16 units including a trailing blank, and SlotToString
// trims that blank. Each CJK character here is a single unit, so the blank sits at index 4.
TEST(FixedArrays, SlotsHoldUtf8TextAsUtf16) {
  TIMConfigRecord record{};
  StringToSlot("默认主题 ", record.ThemeName);
  EXPECT_EQ(SlotToString(record.ThemeName), "默认主题");
  EXPECT_EQ(record.ThemeName[0], u'默');
  EXPECT_EQ(record.ThemeName[4], u' ');
  EXPECT_EQ(record.ThemeName[5], 0);
}

// Applying a grid: every row that reaches the record, by its field, with the values the
// editor must use for an empty grid.
TEST(GridApply, EmptyGridGivesTheDefaults) {
  TIMConfigRecord record;
  // The 0x5A fill exposes which bytes GridValuesToRecord writes; 80 empty values with no file path
  // stand for a fully empty grid.
  std::memset(&record, 0x5A, sizeof record);
  GridValuesToRecord(std::vector<std::string>(80), "", record);
  const struct {
    const char *name;
    int32_t actual, expected;
  } fields[] = {
      {"status button top", record.StatusButtonTop, -1},
      {"status left", record.StatusBackLeft, 0},
      {"status right", record.StatusBackRight, 0},
      {"status centre mode", record.StatusCenterMode, 1},
      {"status left blank", record.StatusLeftBlank, 8},
      {"status right blank", record.StatusRightBlank, 4},
      {"status min width", record.StatusMinWidth, 0},
      {"font size", record.FontSize, 18},
      {"pinyin", record.PinyinColor, 0xFF8000},
      {"digit", record.DigitColor, 0xEC9400},
      {"candidate", record.CandColor, 0xFF8000},
      {"active", record.ActiveCandColor, 0x0000FF},
      {"smart", record.SmartCandColor, 0x408000},
      {"cursor", record.CursorColor, 0x0080FF},
      {"remain", record.RemainColor, 0x0000FF},
      {"hint back", record.HintBackColor, 0xF8F4F4},
      {"hint border", record.HintBorderColor, 0xA0A0A0},
      {"tab uses vertical", record.TabUsesVertBack, 1},
      {"forced A", record.ForcedA, 1},
      {"forced B", record.ForcedB, 1},
      {"expand", record.ExpandEnabled, 1},
      {"derived", record.PreviewDerived, 0},
  };
  for (const auto &f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
  // The horizontal input bar and the vertical bar receive identical defaults.
  for (const bool vert : {false, true}) {
    const int32_t *back = vert ? record.VertBackBorder : record.InputBackBorder;
    const int32_t *text = vert ? record.VertTextBorder : record.InputTextBorder;
    EXPECT_EQ(std::vector<int32_t>(back, back + 4), (std::vector<int32_t>{3, 26, 26, 3}));
    EXPECT_EQ(std::vector<int32_t>(text, text + 4), (std::vector<int32_t>{6, 6, 6, 6}));
    EXPECT_EQ(vert ? record.VertCenterHeight : record.InputCenterHeight, 6);
    EXPECT_EQ(vert ? record.VertRemainRight : record.InputRemainRight, 16);
    EXPECT_EQ(vert ? record.VertCenterLeft : record.InputCenterLeft, 6);
    EXPECT_EQ(vert ? record.VertCenterRight : record.InputCenterRight, 6);
    EXPECT_EQ(vert ? record.VertHintRight : record.InputHintRight, 0);
    EXPECT_EQ(vert ? record.VertMinWidth : record.InputMinWidth, 0);
    EXPECT_EQ(vert ? record.VertMinHeight : record.InputMinHeight, 0);
    EXPECT_EQ(vert ? record.VertAnchorX : record.InputAnchorX, 0);
    EXPECT_EQ(vert ? record.VertAnchorY : record.InputAnchorY, 0);
    const int32_t modes[4] = {vert ? record.VertCenterMode : record.InputCenterMode,
                              vert ? record.VertLeftRightMode : record.InputLeftRightMode,
                              vert ? record.VertTopBottomMode : record.InputTopBottomMode,
                              vert ? record.VertCenterLineMode : record.InputCenterLineMode};
    EXPECT_EQ(std::vector<int32_t>(modes, modes + 4), (std::vector<int32_t>{1, 1, 1, 1}));
  }
  // Empty text rows zero the whole slot, not just its first unit.
  for (const char16_t *slot :
       {record.ThemeName, record.ChineseFont, record.EnglishFont, record.InputBackImage,
        record.VertBackImage, record.InputCenterImage, record.VertCenterImage,
        record.StatusBackImage, record.StatusButtonImage}) {
    EXPECT_EQ(std::u16string(slot, kSlotUnits), std::u16string(kSlotUnits, u'\0'));
  }
  // Bytes no row owns stay as they were.
  EXPECT_EQ(record.Opaque38324[0], 0x5A);
  EXPECT_EQ(record.PathSlotsA[0][0], 0x5A5A);
  EXPECT_EQ(record.DemoSettingD, 0x5A5A5A5A);
}

// Indices are grid row positions. A bare image name is resolved against the theme.ini folder, a
// full path is kept, and an empty value stays empty. "$123456" parses as 0x123456 and is stored
// swapped as 0x563412.
TEST(GridApply, ValuesParsedAndImagesResolved) {
  std::vector<std::string> values(80);
  values[0] = "我的主题";
  values[9] = "bg.png";               // 输入栏背景图, bare
  values[10] = "/elsewhere/vbg.png";  // full path
  values[22] = "文泉驿微米黑";
  values[24] = "24";
  values[25] = "$123456";
  values[37] = "12a";   // not an integer: the default
  values[46] = "平铺";  // 输入栏中心线绘制模式
  values[55] = "否";
  TIMConfigRecord record{};
  GridValuesToRecord(values, "/themes/mine/theme.ini", record);
  EXPECT_EQ(SlotToString(record.ThemeName), "我的主题");
  EXPECT_EQ(SlotToString(record.InputBackImage), "/themes/mine/bg.png");
  EXPECT_EQ(SlotToString(record.VertBackImage), "/elsewhere/vbg.png");
  EXPECT_EQ(SlotToString(record.StatusBackImage), "");  // empty stays empty
  EXPECT_EQ(SlotToString(record.ChineseFont), "文泉驿微米黑");
  EXPECT_EQ(record.FontSize, 24);
  EXPECT_EQ(record.PinyinColor, 0x563412);
  EXPECT_EQ(record.InputBackBorder[0], 3);
  EXPECT_EQ(record.InputCenterLineMode, 0);
  EXPECT_EQ(record.TabUsesVertBack, 0);

  // Without a current file a bare name goes to the module as it stands.
  GridValuesToRecord(values, "", record);
  EXPECT_EQ(SlotToString(record.InputBackImage), "bg.png");
}

// ExtractFileName splits at either '/' or '\'. ExtractFileDir drops the trailing separator and
// gives "" for a bare name, and IsBareFileName is true for any text without a separator, including
// "".
TEST(Paths, FileNamesOnBothSeparators) {
  EXPECT_EQ(ExtractFileName("morvik6\\theme\\a\\bg.png"), "bg.png");
  EXPECT_EQ(ExtractFileName("/x/y.png"), "y.png");
  EXPECT_EQ(ExtractFileName("bg.png"), "bg.png");
  EXPECT_EQ(ExtractFileDir("/x/y.png"), "/x");
  EXPECT_EQ(ExtractFileDir("y.png"), "");
  EXPECT_TRUE(IsBareFileName("bg.png"));
  EXPECT_TRUE(IsBareFileName(""));
  EXPECT_FALSE(IsBareFileName("a\\bg.png"));
  EXPECT_FALSE(IsBareFileName("/bg.png"));
}

}  // namespace
}  // namespace themetool
