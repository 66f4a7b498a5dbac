#include "themetool/uGridTexts.h"

#include "themetool/uConfig.h"

namespace themetool {

namespace {

// No colour: the value 0x1FFFFFFF.
constexpr int32_t kNoColorValue = 0x1FFFFFFF;

}  // namespace

bool IsIntegerText(std::string_view text) {
  // StrToIntDef answers its default only for text it cannot parse; no text parses to both.
  return StrToIntDef(text, 0) == StrToIntDef(text, 1);
}

std::vector<std::string> SplitPickItems(std::string_view items) {
  std::vector<std::string> list;
  std::string item;
  for (const char c : items) {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!item.empty()) list.push_back(std::move(item));
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) list.push_back(std::move(item));
  return list;
}

std::optional<int32_t> SwatchColor(std::string_view text) {
  if (!IsIntegerText(text)) return std::nullopt;
  return SwapRGB(StrToIntDef(text, 0));
}

std::optional<int32_t> PreviewBackColor(std::string_view text) {
  if (!IsIntegerText(text)) return std::nullopt;
  const int32_t value = StrToIntDef(text, 0);
  if (value == kNoColorValue) return std::nullopt;
  return SwapRGB(value);
}

}  // namespace themetool
