// Data shared by every unit of the theme editor: the input method's configuration record
// (TIMConfigRecord) and the 80-row theme parameter table (TThemeSet) behind the editor grid.
// Data only; no state, any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace themetool {

static_assert(std::endian::native == std::endian::little,
              "the configuration record is little-endian and read in place");

// A text slot of the record: 256 UTF-16 units, NUL-terminated when shorter.
inline constexpr int kSlotUnits = 256;
using TTextSlot = char16_t[kSlotUnits];

// The input method's configuration record as the module fills and draws it. Only the
// fields the editor reads or writes are named; the Opaque arrays are the module's own and
// pass through unchanged. Integers are signed 32-bit, colours 0x00BBGGRR, draw modes 0
// (tile) or 1 (stretch).
struct TIMConfigRecord {
  int32_t DemoSettingA;  // 0 in the editor's copy
  uint8_t Opaque4[12];
  int32_t DemoSettingB;  // 0 in the editor's copy
  uint8_t Opaque20[8];
  int32_t PreviewDerived;  // 1 when ForcedA != 1 and ForcedB == 1
  uint8_t Opaque32[80];
  TTextSlot PathSlotsA[32];
  uint8_t Opaque16496[48];
  int32_t InputMinWidth;
  int32_t InputMinHeight;
  int32_t VertMinWidth;
  int32_t VertMinHeight;
  uint8_t Opaque16560[8];
  int32_t InputAnchorX;
  int32_t InputAnchorY;
  int32_t VertAnchorX;
  int32_t VertAnchorY;
  int32_t StatusButtonTop;  // -1: centred
  int32_t ForcedA;
  int32_t ForcedB;
  int32_t ExpandEnabled;  // 1 enables the expanded preview
  TTextSlot PathSlot16600;
  uint8_t Opaque17112[88];
  int32_t DemoSettingC;  // 1 in the editor's copy
  int32_t InputHintRight;
  int32_t VertHintRight;
  TTextSlot PathSlotsB[32];
  uint8_t Opaque33596[1040];
  int32_t DemoSettingD;  // 127 in the editor's copy
  TTextSlot ThemeName;
  TTextSlot ChineseFont;
  TTextSlot EnglishFont;
  int32_t FontSize;
  TTextSlot InputBackImage;
  TTextSlot VertBackImage;
  TTextSlot InputCenterImage;
  TTextSlot VertCenterImage;
  int32_t InputBackBorder[4];  // left, right, top, bottom
  int32_t VertBackBorder[4];
  int32_t InputTextBorder[4];
  int32_t InputCenterHeight;
  int32_t InputRemainRight;
  int32_t VertTextBorder[4];
  int32_t VertCenterHeight;
  int32_t VertRemainRight;
  int32_t InputCenterLeft;
  int32_t InputCenterRight;
  int32_t VertCenterLeft;
  int32_t VertCenterRight;
  uint8_t Opaque38324[16];
  int32_t InputCenterMode;      // centre of the background
  int32_t InputLeftRightMode;   // left and right edges of the background
  int32_t InputTopBottomMode;   // top and bottom edges of the background
  int32_t InputCenterLineMode;  // the centre line image
  int32_t VertCenterMode;
  int32_t VertLeftRightMode;
  int32_t VertTopBottomMode;
  int32_t VertCenterLineMode;
  int32_t TabUsesVertBack;
  int32_t StatusBackLeft;
  int32_t StatusBackRight;
  int32_t StatusCenterMode;
  int32_t StatusLeftBlank;
  int32_t StatusRightBlank;
  int32_t StatusMinWidth;
  uint8_t Opaque38400[8];
  int32_t PinyinColor;
  int32_t CursorColor;
  int32_t DigitColor;
  int32_t ActiveCandColor;
  int32_t CandColor;
  int32_t SmartCandColor;
  int32_t RemainColor;
  int32_t HintBorderColor;  // double-pinyin hint box
  int32_t HintBackColor;
  uint8_t Opaque38444[4];
  TTextSlot StatusBackImage;
  TTextSlot StatusButtonImage;
  uint8_t Opaque39472[16];
};

inline constexpr std::size_t kIMConfigRecordSize = 39488;
static_assert(sizeof(TIMConfigRecord) == kIMConfigRecordSize);
static_assert(alignof(TIMConfigRecord) == 4);

// The offsets the input method's module relies on.
#define MORVIK_RECORD_AT(field, offset) \
  static_assert(offsetof(TIMConfigRecord, field) == (offset), #field)
MORVIK_RECORD_AT(DemoSettingA, 0);
MORVIK_RECORD_AT(DemoSettingB, 16);
MORVIK_RECORD_AT(PreviewDerived, 28);
MORVIK_RECORD_AT(PathSlotsA, 112);
MORVIK_RECORD_AT(InputMinWidth, 16544);
MORVIK_RECORD_AT(InputMinHeight, 16548);
MORVIK_RECORD_AT(VertMinWidth, 16552);
MORVIK_RECORD_AT(VertMinHeight, 16556);
MORVIK_RECORD_AT(InputAnchorX, 16568);
MORVIK_RECORD_AT(InputAnchorY, 16572);
MORVIK_RECORD_AT(VertAnchorX, 16576);
MORVIK_RECORD_AT(VertAnchorY, 16580);
MORVIK_RECORD_AT(StatusButtonTop, 16584);
MORVIK_RECORD_AT(ForcedA, 16588);
MORVIK_RECORD_AT(ForcedB, 16592);
MORVIK_RECORD_AT(ExpandEnabled, 16596);
MORVIK_RECORD_AT(PathSlot16600, 16600);
MORVIK_RECORD_AT(DemoSettingC, 17200);
MORVIK_RECORD_AT(InputHintRight, 17204);
MORVIK_RECORD_AT(VertHintRight, 17208);
MORVIK_RECORD_AT(PathSlotsB, 17212);
MORVIK_RECORD_AT(DemoSettingD, 34636);
MORVIK_RECORD_AT(ThemeName, 34640);
MORVIK_RECORD_AT(ChineseFont, 35152);
MORVIK_RECORD_AT(EnglishFont, 35664);
MORVIK_RECORD_AT(FontSize, 36176);
MORVIK_RECORD_AT(InputBackImage, 36180);
MORVIK_RECORD_AT(VertBackImage, 36692);
MORVIK_RECORD_AT(InputCenterImage, 37204);
MORVIK_RECORD_AT(VertCenterImage, 37716);
MORVIK_RECORD_AT(InputBackBorder, 38228);
MORVIK_RECORD_AT(VertBackBorder, 38244);
MORVIK_RECORD_AT(InputTextBorder, 38260);
MORVIK_RECORD_AT(InputCenterHeight, 38276);
MORVIK_RECORD_AT(InputRemainRight, 38280);
MORVIK_RECORD_AT(VertTextBorder, 38284);
MORVIK_RECORD_AT(VertCenterHeight, 38300);
MORVIK_RECORD_AT(VertRemainRight, 38304);
MORVIK_RECORD_AT(InputCenterLeft, 38308);
MORVIK_RECORD_AT(InputCenterRight, 38312);
MORVIK_RECORD_AT(VertCenterLeft, 38316);
MORVIK_RECORD_AT(VertCenterRight, 38320);
MORVIK_RECORD_AT(InputCenterMode, 38340);
MORVIK_RECORD_AT(InputLeftRightMode, 38344);
MORVIK_RECORD_AT(InputTopBottomMode, 38348);
MORVIK_RECORD_AT(InputCenterLineMode, 38352);
MORVIK_RECORD_AT(VertCenterMode, 38356);
MORVIK_RECORD_AT(VertLeftRightMode, 38360);
MORVIK_RECORD_AT(VertTopBottomMode, 38364);
MORVIK_RECORD_AT(VertCenterLineMode, 38368);
MORVIK_RECORD_AT(TabUsesVertBack, 38372);
MORVIK_RECORD_AT(StatusBackLeft, 38376);
MORVIK_RECORD_AT(StatusBackRight, 38380);
MORVIK_RECORD_AT(StatusCenterMode, 38384);
MORVIK_RECORD_AT(StatusLeftBlank, 38388);
MORVIK_RECORD_AT(StatusRightBlank, 38392);
MORVIK_RECORD_AT(StatusMinWidth, 38396);
MORVIK_RECORD_AT(PinyinColor, 38408);
MORVIK_RECORD_AT(CursorColor, 38412);
MORVIK_RECORD_AT(DigitColor, 38416);
MORVIK_RECORD_AT(ActiveCandColor, 38420);
MORVIK_RECORD_AT(CandColor, 38424);
MORVIK_RECORD_AT(SmartCandColor, 38428);
MORVIK_RECORD_AT(RemainColor, 38432);
MORVIK_RECORD_AT(HintBorderColor, 38436);
MORVIK_RECORD_AT(HintBackColor, 38440);
MORVIK_RECORD_AT(StatusBackImage, 38448);
MORVIK_RECORD_AT(StatusButtonImage, 38960);
#undef MORVIK_RECORD_AT

// The record's text slots in the order the holder normalises them: the 32 slots at
// 112 + 512k, the 32 at 17212 + 512k, then the ten single slots.
inline constexpr int kRecordSlotCount = 74;
// Byte offset of slot i (0..73) of that order.
std::size_t RecordSlotOffset(int i);
// The slot at a byte offset of the record (the caller passes a slot's offset).
char16_t *RecordSlotAt(TIMConfigRecord &record, std::size_t offset);
const char16_t *RecordSlotAt(const TIMConfigRecord &record, std::size_t offset);
// The 32-bit field at a byte offset of the record.
int32_t RecordIntAt(const TIMConfigRecord &record, std::size_t offset);
void SetRecordIntAt(TIMConfigRecord &record, std::size_t offset, int32_t value);

// ---- The theme parameter table ---------------------------------------------------------

enum TThemeKind : uint8_t {
  tkHeading = 0,      // no value, never written
  tkText = 1,         // at most 100 characters typed
  tkInteger = 2,      // at most 4 characters typed; "0x" and "$" read as hexadecimal
  tkDrawMode = 3,     // "平铺" (0) or "拉伸" (1)
  tkYesNo = 4,        // "是" (1) or "否" (0)
  tkColor = 5,        // "0x" + RRGGBB
  tkImage = 6,        // bare PNG file name beside theme.ini
  tkChineseFont = 7,  // installed font family
  tkEnglishFont = 8,
  tkFontSize = 9,  // decimal, from the pick list
};

// Where a parameter's value goes in the record.
enum TRecordField : uint8_t {
  rfNone = 0,  // not in the record
  rfInt = 1,   // 32-bit integer (colours, draw modes and yes/no too)
  rfText = 2,  // text slot
};

struct TThemeItem {
  const char *Name;  // key in theme.ini and text of the grid's key column (UTF-8)
  TThemeKind Kind;
  bool Required;          // must not be blank when the theme is saved or exported
  const char *PickItems;  // kinds 3, 4, 9: items separated by blanks; else ""
  const char *Hint;       // the grid's hint while this row is current
  TRecordField Field;
  uint16_t Offset;  // byte offset in TIMConfigRecord when Field != rfNone
  int32_t Default;  // for integer, colour (0xRRGGBB), draw mode, yes/no and size rows
};

inline constexpr int kThemeRowCount = 80;
inline constexpr int kThemeParamCount = 74;
extern const TThemeItem TThemeSet[kThemeRowCount];

// Horizontal parameters whose vertical twin takes their value when a theme.ini without a
// vertical background is opened, in the order they are copied (rows of TThemeSet).
struct TThemeTwin {
  int Horizontal;
  int Vertical;
};
inline constexpr int kThemeTwinCount = 23;
extern const TThemeTwin ThemeTwins[kThemeTwinCount];

// Rows with a fixed role.
inline constexpr int kRowThemeName = 0;
inline constexpr int kRowThemeBackColor = 5;
inline constexpr int kRowFontSize = 24;
inline constexpr int kRowTabUsesVertBack = 55;

// The row whose Name equals name (case-insensitively), or -1.
int FindThemeRow(const char *name);

// The section of theme.ini that holds the parameters.
inline constexpr const char *kThemeSection = "Morvik Theme";
inline constexpr const char *kDefaultThemeName = "默认主题";
inline constexpr const char *kDrawModeTile = "平铺";
inline constexpr const char *kDrawModeStretch = "拉伸";
inline constexpr const char *kYes = "是";
inline constexpr const char *kNo = "否";

}  // namespace themetool
