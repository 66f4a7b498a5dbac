// How the editor grid reads its value texts beyond applying them to the record: which
// texts an integer row keeps, the pick-list items of a row, and the colours the grid and
// the preview show for a colour text. UTF-8 texts; no state, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace themetool {

// The text is an integer as theme.ini writes it (decimal, "$" or "0x" hexadecimal, 32
// bits): the texts an integer row keeps when its cell is left.
bool IsIntegerText(std::string_view text);

// A row's PickItems as a list: items separated by blanks or commas.
std::vector<std::string> SplitPickItems(std::string_view items);

// The colour (0x00BBGGRR) of a colour row's swatch: none for an empty text or one that is
// not a number.
std::optional<int32_t> SwatchColor(std::string_view text);

// The preview area's own colour (0x00BBGGRR) from 主题背景色: none, so the area shows its
// parent's background, when the text is empty, not a number, or 0x1FFFFFFF (no colour).
std::optional<int32_t> PreviewBackColor(std::string_view text);

}  // namespace themetool
