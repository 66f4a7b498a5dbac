/*
 * Checks the theme row table TThemeSet against fixed facts: which rows are headings, that only the
 * name is required, the single hint, pick lists, and lookup of keys ignoring case. It then checks
 * how the table maps parameters onto TIMConfigRecord. Text rows sit at distinct 512-byte slots and
 * integer rows at distinct 4-aligned offsets clear of every slot, while RecordSlotOffset gives the
 * slot order. Finally ThemeTwins must pair each 输入栏 row with its 竖排 counterpart of the same kind.
 */
#include "themetool/uPubDefs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace themetool {
namespace {

TEST(ThemeSet, HeadingsParametersAndTheRequiredName) {
  // With six headings and 74 parameters, kThemeRowCount is 80, since every row is one or the
  // other.
  const std::set<int> headings = {6, 13, 21, 32, 54, 77};
  int parameters = 0;
  for (int row = 0; row < kThemeRowCount; ++row) {
    const TThemeItem &item = TThemeSet[row];
    EXPECT_EQ(item.Kind == tkHeading, headings.count(row) == 1) << row;
    if (item.Kind != tkHeading) ++parameters;
    EXPECT_EQ(item.Required, row == 0) << row;
    EXPECT_EQ(std::string(item.Hint), row == 14 ? "-1表示居中显示" : "") << row;
  }
  EXPECT_EQ(parameters, 74);
  EXPECT_STREQ(TThemeSet[kRowThemeName].Name, "主题名称");
  EXPECT_STREQ(TThemeSet[kRowThemeBackColor].Name, "主题背景色");
  EXPECT_STREQ(TThemeSet[kRowFontSize].Name, "字体大小");
  EXPECT_STREQ(TThemeSet[kRowTabUsesVertBack].Name, "Tab扩展时使用竖排背景");
}

TEST(ThemeSet, KeysAreUniqueAndFoundIgnoringCase) {
  for (int row = 0; row < kThemeRowCount; ++row) {
    // Each key has to find its own row, so a duplicate key, which would find its first row, fails
    // here.
    EXPECT_EQ(FindThemeRow(TThemeSet[row].Name), row) << TThemeSet[row].Name;
  }
  // The lowercase "tab" still finds the row, and so does "-x", so case is ignored in the
  // comparison.
  EXPECT_EQ(FindThemeRow("tab扩展时使用竖排背景"), kRowTabUsesVertBack);
  EXPECT_EQ(FindThemeRow("输入栏锚点位置-x"), 35);
  EXPECT_EQ(FindThemeRow("不存在"), -1);
  EXPECT_EQ(FindThemeRow(""), -1);
}

TEST(ThemeSet, PickLists) {
  for (int row = 0; row < kThemeRowCount; ++row) {
    const TThemeItem &item = TThemeSet[row];
    std::string expected;
    if (item.Kind == tkDrawMode) expected = "平铺 拉伸";
    if (item.Kind == tkYesNo) expected = "是 否";
    if (item.Kind == tkFontSize) {
      // This builds "12 13 … 32": 21 sizes joined by single spaces with no leading space.
      for (int size = 12; size <= 32; ++size)
        expected += (size > 12 ? " " : "") + std::to_string(size);
    }
    // Every kind other than the three above has an empty pick list.
    EXPECT_EQ(item.PickItems, expected) << item.Name;
  }
  EXPECT_EQ(TThemeSet[55].Kind, tkYesNo);
  EXPECT_EQ(TThemeSet[24].Kind, tkFontSize);
}

// Every parameter that reaches the record lands on a field of its own, of the right sort:
// integers on 32-bit fields, texts on the ten named text slots.
TEST(ThemeSet, RecordFieldsMatchTheRecordLayout) {
  std::set<size_t> intOffsets, slotOffsets;
  for (int row = 0; row < kThemeRowCount; ++row) {
    const TThemeItem &item = TThemeSet[row];
    const bool textKind = item.Kind == tkText || item.Kind == tkImage ||
                          item.Kind == tkChineseFont || item.Kind == tkEnglishFont;
    if (item.Field == rfNone) {
      // Rows 1 to 5 are the only parameters with no record field.
      EXPECT_TRUE(item.Kind == tkHeading || (row >= 1 && row <= 5)) << item.Name;
      continue;
    }
    if (item.Field == rfText) {
      EXPECT_TRUE(textKind) << item.Name;
      EXPECT_TRUE(slotOffsets.insert(item.Offset).second) << item.Name;
    } else {
      EXPECT_FALSE(textKind) << item.Name;
      EXPECT_EQ(item.Offset % 4, 0u) << item.Name;
      EXPECT_TRUE(intOffsets.insert(item.Offset).second) << item.Name;
    }
  }
  // Nine text rows use nine of the ten single slots; the slot at 16600 takes none of them.
  EXPECT_EQ(slotOffsets,
            (std::set<size_t>{34640, 35152, 35664, 36180, 36692, 37204, 37716, 38448, 38960}));
  // 74 parameters less rows 1 to 5 and the nine text rows leaves 60 integer fields.
  EXPECT_EQ(intOffsets.size(), 74u - 5u - 9u);
  for (size_t offset : intOffsets) {
    for (size_t slot = 0; slot < kRecordSlotCount; ++slot) {
      const size_t begin = RecordSlotOffset(static_cast<int>(slot));
      // A 4-byte int at offset o overlaps the slot [begin, begin+512) when o+4 > begin and o <
      // begin+512. For example, o = 110 against slot 0 at 112 fails, since 114 > 112.
      EXPECT_FALSE(offset + 4 > begin && offset < begin + 512) << offset;
    }
  }
  // A few fields by name, through the record's own layout.
  TIMConfigRecord record{};
  // Writing through the table's offset and reading the named field back shows that the offset
  // matches the struct layout. The -1 case shows that the field is signed.
  SetRecordIntAt(record, TThemeSet[FindThemeRow("输入栏竖排背景图下边界")].Offset, 77);
  EXPECT_EQ(record.VertBackBorder[3], 77);
  SetRecordIntAt(record, TThemeSet[FindThemeRow("输入栏智能组词候选字符颜色")].Offset, 5);
  EXPECT_EQ(record.SmartCandColor, 5);
  SetRecordIntAt(record, TThemeSet[FindThemeRow("状态栏按钮图上边界")].Offset, -1);
  EXPECT_EQ(record.StatusButtonTop, -1);
  EXPECT_EQ(RecordSlotAt(record, TThemeSet[FindThemeRow("状态栏按钮图")].Offset),
            record.StatusButtonImage);
}

TEST(ThemeSet, RecordSlotsInNormalisationOrder) {
  // Slots 0–31 run contiguously from 112 in 512-byte steps, slots 32–63 from 17212, and slots
  // 64–73 are the ten single slots.
  EXPECT_EQ(RecordSlotOffset(0), 112u);
  EXPECT_EQ(RecordSlotOffset(31), 112u + 31 * 512);
  EXPECT_EQ(RecordSlotOffset(32), 17212u);
  EXPECT_EQ(RecordSlotOffset(63), 17212u + 31 * 512);
  const size_t singles[] = {16600, 34640, 35152, 35664, 36180, 36692, 37204, 37716, 38448, 38960};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(RecordSlotOffset(64 + i), singles[i]);
  for (int i = 1; i < kRecordSlotCount; ++i) {
    for (int j = 0; j < i; ++j) {
      const size_t a = RecordSlotOffset(i), b = RecordSlotOffset(j);
      // Each pair of slots must be at least 512 bytes apart, and every slot must end within the
      // record.
      EXPECT_TRUE(a >= b + 512 || b >= a + 512) << i << " overlaps " << j;
    }
    EXPECT_LE(RecordSlotOffset(i) + 512, kIMConfigRecordSize);
  }
}

// The vertical twin of a horizontal parameter is the same parameter of the vertical
// window: its key has 竖排 after 输入栏, and it is of the same kind.
TEST(ThemeSet, VerticalTwins) {
  std::set<int> seen;
  for (const TThemeTwin &twin : ThemeTwins) {
    std::string horizontal = TThemeSet[twin.Horizontal].Name;
    const std::string vertical = TThemeSet[twin.Vertical].Name;
    ASSERT_EQ(horizontal.rfind("输入栏", 0), 0u) << horizontal;
    // For example, 输入栏最小宽度 becomes 输入栏竖排最小宽度 once 竖排 is inserted after the 9 UTF-8 bytes of 输入栏.
    horizontal.insert(std::string("输入栏").size(), "竖排");
    EXPECT_EQ(horizontal, vertical);
    EXPECT_EQ(TThemeSet[twin.Horizontal].Kind, TThemeSet[twin.Vertical].Kind) << vertical;
    EXPECT_TRUE(seen.insert(twin.Vertical).second) << vertical;
  }
  // Every vertical parameter has a twin but the Tab option.
  int verticals = 0;
  for (int row = 0; row < kThemeRowCount; ++row) {
    if (std::string(TThemeSet[row].Name).find("竖排") != std::string::npos &&
        TThemeSet[row].Kind != tkHeading && row != kRowTabUsesVertBack) {
      ++verticals;
      EXPECT_EQ(seen.count(row), 1u) << TThemeSet[row].Name;
    }
  }
  // Counting the non-heading 竖排 rows other than the Tab option, each matched once, shows that
  // every one of them has a twin.
  EXPECT_EQ(verticals, kThemeTwinCount);
  EXPECT_EQ(ThemeTwins[0].Horizontal, FindThemeRow("输入栏最小宽度"));
  EXPECT_EQ(ThemeTwins[kThemeTwinCount - 1].Horizontal, FindThemeRow("输入栏中心线图"));
}

}  // namespace
}  // namespace themetool
