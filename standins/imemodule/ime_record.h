// The module's view of the configuration record: where each theme field lives, and
// readers and writers that work on the caller's bytes in place (the record need not be
// aligned). These offsets are the input method's own layout; the editor's TIMConfigRecord
// mirrors them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvik6ime {

inline constexpr std::size_t kRecordSize = 39488;
inline constexpr std::size_t kSlotUnits = 256;

namespace off {
inline constexpr std::size_t DemoA = 0, DemoB = 16, PreviewDerived = 28;
inline constexpr std::size_t PathSlotsA = 112, PathSlot16600 = 16600, PathSlotsB = 17212;
inline constexpr std::size_t InputMinWidth = 16544, InputMinHeight = 16548;
inline constexpr std::size_t VertMinWidth = 16552, VertMinHeight = 16556;
inline constexpr std::size_t InputAnchorX = 16568, InputAnchorY = 16572;
inline constexpr std::size_t VertAnchorX = 16576, VertAnchorY = 16580;
inline constexpr std::size_t StatusButtonTop = 16584;
inline constexpr std::size_t ForcedA = 16588, ForcedB = 16592, ExpandEnabled = 16596;
inline constexpr std::size_t DemoC = 17200, InputHintRight = 17204, VertHintRight = 17208;
inline constexpr std::size_t DemoD = 34636;
inline constexpr std::size_t ThemeName = 34640, ChineseFont = 35152, EnglishFont = 35664;
inline constexpr std::size_t FontSize = 36176;
inline constexpr std::size_t InputBackImage = 36180, VertBackImage = 36692;
inline constexpr std::size_t InputCenterImage = 37204, VertCenterImage = 37716;
inline constexpr std::size_t InputBackBorder = 38228, VertBackBorder = 38244;  // l, r, t, b
inline constexpr std::size_t InputTextBorder = 38260, VertTextBorder = 38284;  // l, r, t, b
inline constexpr std::size_t InputCenterHeight = 38276, InputRemainRight = 38280;
inline constexpr std::size_t VertCenterHeight = 38300, VertRemainRight = 38304;
inline constexpr std::size_t InputCenterLeft = 38308, InputCenterRight = 38312;
inline constexpr std::size_t VertCenterLeft = 38316, VertCenterRight = 38320;
// Draw modes, in this order from each base: centre, left/right edges, top/bottom edges,
// centre line.
inline constexpr std::size_t InputModes = 38340, VertModes = 38356;
inline constexpr std::size_t TabUsesVertBack = 38372;
inline constexpr std::size_t StatusBackLeft = 38376, StatusBackRight = 38380;
inline constexpr std::size_t StatusCenterMode = 38384;
inline constexpr std::size_t StatusLeftBlank = 38388, StatusRightBlank = 38392;
inline constexpr std::size_t StatusMinWidth = 38396;
inline constexpr std::size_t PinyinColor = 38408, CursorColor = 38412, DigitColor = 38416;
inline constexpr std::size_t ActiveCandColor = 38420, CandColor = 38424;
inline constexpr std::size_t SmartCandColor = 38428, RemainColor = 38432;
inline constexpr std::size_t HintBorderColor = 38436, HintBackColor = 38440;
inline constexpr std::size_t StatusBackImage = 38448, StatusButtonImage = 38960;
}  // namespace off

class RecordView {
 public:
  explicit RecordView(unsigned char *bytes) : bytes_(bytes) {}

  int32_t Int(std::size_t offset) const;
  void SetInt(std::size_t offset, int32_t value);
  // The slot's text up to its first NUL (at most 256 units), as UTF-8.
  std::string Text(std::size_t offset) const;
  // Zeroes the slot, then stores the text's first 256 UTF-16 units.
  void SetText(std::size_t offset, std::string_view utf8);

 private:
  unsigned char *bytes_;
};

}  // namespace morvik6ime
