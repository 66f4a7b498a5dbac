/*
 * Defines the 80-row theme parameter table and the 23 horizontal-to-vertical twin pairs, plus
 * helpers that reach into TIMConfigRecord by byte offset. Each table row gets its Kind, record
 * Field, Offset and Default from a small constexpr builder, so rows of one kind stay consistent.
 * Callers use a row's Offset with RecordIntAt or SetRecordIntAt when Field is rfInt, and with
 * RecordSlotAt when it is rfText. RecordSlotOffset turns the 74 slot indices into offsets for
 * normalising the record's texts. FindThemeRow maps a theme.ini key back to its row.
 */
#include "themetool/uPubDefs.h"

#include <array>
#include <cstring>

#include "chardata/uCommonFuns.h"

namespace themetool {

namespace {

// Blank-separated pick lists; tile comes first and stretch second, matching the draw-mode values 0
// and 1.
constexpr const char *kModes = "平铺 拉伸";
constexpr const char *kYesNo = "是 否";
// Twenty-one font sizes from 12 to 32; row 24 defaults to 18.
constexpr const char *kSizes = "12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32";

// A heading has Field rfNone, so it never gets a record offset or a value.
constexpr TThemeItem Heading(const char *name) {
  return {name, tkHeading, false, "", "", rfNone, 0, 0};
}
constexpr TThemeItem Text(const char *name, bool required = false) {
  return {name, tkText, required, "", "", rfNone, 0, 0};
}
// Integer rows may carry a hint that the grid shows while the row is current, as row 14 does for
// -1 (centred).
constexpr TThemeItem Int(const char *name, uint16_t offset, int32_t def, const char *hint = "") {
  return {name, tkInteger, false, "", hint, rfInt, offset, def};
}
// Every draw-mode row defaults to 1, which is stretch.
constexpr TThemeItem Mode(const char *name, uint16_t offset) {
  return {name, tkDrawMode, false, kModes, "", rfInt, offset, 1};
}
// The default is written as 0xRRGGBB, the form the Default field documents.
constexpr TThemeItem Color(const char *name, uint16_t offset, int32_t rrggbb) {
  return {name, tkColor, false, "", "", rfInt, offset, rrggbb};
}
// Images go into a text slot as a file name, so their Default of 0 is never used.
constexpr TThemeItem Image(const char *name, uint16_t offset) {
  return {name, tkImage, false, "", "", rfText, offset, 0};
}

}  // namespace

// clang-format off
const TThemeItem TThemeSet[kThemeRowCount] = {
    /*  0 */ {"主题名称", tkText, true, "", "", rfText, 34640, 0},
    /*  1 */ Text("作者"),
    /*  2 */ Text("作者邮箱"),
    /*  3 */ Text("制作日期"),
    /*  4 */ Text("说明"),
    // The preview area's background in the editor; 0x1FFFFFFF (no colour) by default.
    /*  5 */ {"主题背景色", tkColor, false, "", "", rfNone, 0, 0x1FFFFFFF},
    /*  6 */ Heading("主题图片"),
    /*  7 */ Image("状态栏背景图", 38448),
    /*  8 */ Image("状态栏按钮图", 38960),
    /*  9 */ Image("输入栏背景图", 36180),
    /* 10 */ Image("输入栏竖排背景图", 36692),
    /* 11 */ Image("输入栏中心线图", 37204),
    /* 12 */ Image("输入栏竖排中心线图", 37716),
    /* 13 */ Heading("状态栏样式"),
    /* 14 */ Int("状态栏按钮图上边界", 16584, -1, "-1表示居中显示"),
    /* 15 */ Int("状态栏背景图左边界", 38376, 0),
    /* 16 */ Int("状态栏背景图右边界", 38380, 0),
    /* 17 */ Mode("状态栏背景图中心绘制模式", 38384),
    /* 18 */ Int("状态栏背景图左侧空白宽度", 38388, 8),
    /* 19 */ Int("状态栏背景图右侧空白宽度", 38392, 4),
    /* 20 */ Int("状态栏最小宽度", 38396, 0),
    /* 21 */ Heading("输入栏样式"),
    /* 22 */ {"中文字体", tkChineseFont, false, "", "", rfText, 35152, 0},
    /* 23 */ {"英文字体", tkEnglishFont, false, "", "", rfText, 35664, 0},
    /* 24 */ {"字体大小", tkFontSize, false, kSizes, "", rfInt, 36176, 18},
    /* 25 */ Color("输入栏拼音字符颜色", 38408, 0x0080FF),
    /* 26 */ Color("输入栏数字颜色", 38416, 0x0094EC),
    /* 27 */ Color("输入栏候选字符颜色", 38424, 0x0080FF),
    /* 28 */ Color("输入栏活动候选字符颜色", 38420, 0xFF0000),
    /* 29 */ Color("输入栏智能组词候选字符颜色", 38428, 0x008040),
    /* 30 */ Color("输入栏光标颜色", 38412, 0xFF8000),
    /* 31 */ Color("输入栏剩余候选数目字符颜色", 38432, 0xFF0000),
    /* 32 */ Heading("输入栏横排样式"),
    /* 33 */ Int("输入栏最小宽度", 16544, 0),
    /* 34 */ Int("输入栏最小高度", 16548, 0),
    /* 35 */ Int("输入栏锚点位置-X", 16568, 0),
    /* 36 */ Int("输入栏锚点位置-Y", 16572, 0),
    /* 37 */ Int("输入栏背景图左边界", 38228, 3),
    /* 38 */ Int("输入栏背景图右边界", 38232, 26),
    /* 39 */ Int("输入栏背景图上边界", 38236, 26),
    /* 40 */ Int("输入栏背景图下边界", 38240, 3),
    /* 41 */ Int("输入栏文字左边界", 38260, 6),
    /* 42 */ Int("输入栏文字右边界", 38264, 6),
    /* 43 */ Int("输入栏文字上边界", 38268, 6),
    /* 44 */ Int("输入栏文字下边界", 38272, 6),
    /* 45 */ Int("输入栏中心高度", 38276, 6),
    /* 46 */ Mode("输入栏中心线绘制模式", 38352),
    /* 47 */ Int("输入栏中心线左边界", 38308, 6),
    /* 48 */ Int("输入栏中心线右边界", 38312, 6),
    /* 49 */ Mode("输入栏背景图左右边界绘制模式", 38344),
    /* 50 */ Mode("输入栏背景图上下边界绘制模式", 38348),
    /* 51 */ Mode("输入栏背景图中心绘制模式", 38340),
    /* 52 */ Int("输入栏剩余候选数目字符右边界", 38280, 16),
    /* 53 */ Int("输入栏提示信息右边界", 17204, 0),
    /* 54 */ Heading("输入栏竖排样式"),
    // The editor applies an empty value as yes; the theme manager reads a missing key as no.
    /* 55 */ {"Tab扩展时使用竖排背景", tkYesNo, false, kYesNo, "", rfInt, 38372, 1},
    /* 56 */ Int("输入栏竖排最小宽度", 16552, 0),
    /* 57 */ Int("输入栏竖排最小高度", 16556, 0),
    /* 58 */ Int("输入栏竖排锚点位置-X", 16576, 0),
    /* 59 */ Int("输入栏竖排锚点位置-Y", 16580, 0),
    /* 60 */ Int("输入栏竖排背景图左边界", 38244, 3),
    /* 61 */ Int("输入栏竖排背景图右边界", 38248, 26),
    /* 62 */ Int("输入栏竖排背景图上边界", 38252, 26),
    /* 63 */ Int("输入栏竖排背景图下边界", 38256, 3),
    /* 64 */ Int("输入栏竖排文字左边界", 38284, 6),
    /* 65 */ Int("输入栏竖排文字右边界", 38288, 6),
    /* 66 */ Int("输入栏竖排文字上边界", 38292, 6),
    /* 67 */ Int("输入栏竖排文字下边界", 38296, 6),
    /* 68 */ Int("输入栏竖排中心高度", 38300, 6),
    /* 69 */ Mode("输入栏竖排中心线绘制模式", 38368),
    /* 70 */ Int("输入栏竖排中心线左边界", 38316, 6),
    /* 71 */ Int("输入栏竖排中心线右边界", 38320, 6),
    /* 72 */ Mode("输入栏竖排背景图左右边界绘制模式", 38360),
    /* 73 */ Mode("输入栏竖排背景图上下边界绘制模式", 38364),
    /* 74 */ Mode("输入栏竖排背景图中心绘制模式", 38356),
    /* 75 */ Int("输入栏竖排剩余候选数目字符右边界", 38304, 16),
    /* 76 */ Int("输入栏竖排提示信息右边界", 17208, 0),
    /* 77 */ Heading("双拼提示框样式"),
    /* 78 */ Color("双拼提示背景颜色", 38440, 0xF4F4F8),
    /* 79 */ Color("双拼提示边框颜色", 38436, 0xA0A0A0),
};

// Each pair is {horizontal row, vertical row}, copied in this order; for example {33, 56} gives
// the vertical minimum width the horizontal one. The groups hold 4 + 4 + 4 + 5 + 4 + 2 = 23 pairs,
// which matches kThemeTwinCount.
const TThemeTwin ThemeTwins[kThemeTwinCount] = {
    {33, 56}, {34, 57}, {35, 58}, {36, 59},              // minimum size, anchor
    {37, 60}, {38, 61}, {39, 62}, {40, 63},              // background borders
    {41, 64}, {42, 65}, {43, 66}, {44, 67},              // text borders
    {45, 68}, {52, 75}, {47, 70}, {48, 71}, {53, 76},    // centre, remaining count, hint
    {51, 74}, {49, 72}, {50, 73}, {46, 69},              // draw modes
    {9, 10}, {11, 12},                                   // images
};
// clang-format on

namespace {

// Offsets of the text slots in normalisation order.
constexpr std::array<uint16_t, 10> kSingleSlots = {16600, 34640, 35152, 35664, 36180,
                                                   36692, 37204, 37716, 38448, 38960};

}  // namespace

// Each slot is 256 char16_t, or 512 bytes. For example, i = 31 gives 112 + 15872 = 15984, i = 32
// gives 17212, and i = 65 gives 34640, the theme name. An index past 73 makes at() throw
// std::out_of_range.
std::size_t RecordSlotOffset(int i) {
  if (i < 32) return 112 + 512 * static_cast<std::size_t>(i);
  if (i < 64) return 17212 + 512 * static_cast<std::size_t>(i - 32);
  return kSingleSlots.at(static_cast<std::size_t>(i - 64));
}

// Gives a pointer into the record's own bytes, so writes through it change the record directly.
// The offset must be the start of a slot, or the pointer lands mid-field.
char16_t *RecordSlotAt(TIMConfigRecord &record, std::size_t offset) {
  return reinterpret_cast<char16_t *>(reinterpret_cast<unsigned char *>(&record) + offset);
}

const char16_t *RecordSlotAt(const TIMConfigRecord &record, std::size_t offset) {
  return reinterpret_cast<const char16_t *>(reinterpret_cast<const unsigned char *>(&record) +
                                            offset);
}

// memcpy copies the bytes without assuming the offset is aligned or that an int32_t object lives
// there. It reads in host order, which the header's static_assert pins to little-endian.
int32_t RecordIntAt(const TIMConfigRecord &record, std::size_t offset) {
  int32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const unsigned char *>(&record) + offset, sizeof value);
  return value;
}

void SetRecordIntAt(TIMConfigRecord &record, std::size_t offset, int32_t value) {
  std::memcpy(reinterpret_cast<unsigned char *>(&record) + offset, &value, sizeof value);
}

// A null name is taken as empty, and since no row name is empty it yields -1. Both sides are
// turned into UTF-16 before the case-insensitive compare, and the first matching row wins. Heading
// rows are searched too, so a heading's name also finds its row.
int FindThemeRow(const char *name) {
  const std::u16string wanted = chardata::Utf8ToText(name ? name : "");
  for (int i = 0; i < kThemeRowCount; ++i) {
    if (chardata::CompareIgnoringCase(chardata::Utf8ToText(TThemeSet[i].Name), wanted) == 0) {
      return i;
    }
  }
  return -1;
}

}  // namespace themetool
