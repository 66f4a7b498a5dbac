// The demo windows: a status bar and a composition window (horizontal, vertical or
// expanded) laid out and drawn from the record's theme fields.
//
// Status bar: the background image in three slices (左边界, 右边界, centre tiled or
// stretched) as high as the image; the button image unscaled after the left blank width,
// at its top border or centred (-1); as wide as blanks and buttons need, at least the
// minimum width.
// Composition window: the background in nine slices (borders and three draw modes); inside
// the text borders the pinyin line with its cursor and, right-aligned, a hint; the centre
// band (中心高度) with the centre-line image in three slices; then the candidates (one
// line, one per line when vertical, three lines when expanded) with digits, the active,
// smart-phrase and plain candidate colours, and the remaining count right-aligned at its
// border. Below the window, 4 pixels apart, the double-pinyin hint box in its colours.
// The expanded window uses the vertical style when Tab扩展时使用竖排背景 is set, and is
// drawn only when the record enables it. Guides mark the slice borders (magenta), the text
// area (blue), the centre band (green) and the anchor point (red).
#pragma once

#include "standins/imemodule/ime_record.h"
#include "standins/imemodule/morvik6ime.h"
#include "standins/imemodule/text_draw.h"

namespace morvik6ime {

struct DemoSizes {
  int statusWidth = 0, statusHeight = 0;
  int compositionWidth = 0, compositionHeight = 0;
};

DemoSizes PaintStatusBar(const FontCatalog &fonts, const RecordView &record,
                         const MorvikImeSurface *surface, bool guides, DemoSizes sizes);
DemoSizes PaintComposition(const FontCatalog &fonts, const RecordView &record,
                           const MorvikImeSurface *surface, bool expand, bool vertical, bool guides,
                           DemoSizes sizes);

// The path the module opens for an image slot: "\" read as "/", a relative path taken
// from the common data folder; "" for an empty slot.
std::string ResolveImagePath(const std::string &slot);

}  // namespace morvik6ime
