/*
 * Paints a demo status bar and composition window from a configuration record, showing a theme's
 * images, borders, colours and fonts, and reports how large each drawing is. Each painter reads
 * the record through RecordView, loads images via ResolveImagePath and LoadPng, and measures fixed
 * sample texts with TextPainter to size the window before drawing into a Canvas. With a null
 * surface the Canvas drops every drawing, but the sizes are still computed. Record values pass
 * through Clamp, Coord and Size, so any integer in the record yields sides of at most 4096 pixels.
 * Optional guides overlay dashed marks for slice borders, the text area, the centre band and the
 * anchor.
 */
#include "standins/imemodule/demo_painter.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/fs/data_folders.h"
#include "standins/imemodule/canvas.h"
#include "standins/imemodule/text_draw.h"

namespace morvik6ime {

namespace {

constexpr int kMaxSide = 4096;  // a drawing is never reported larger than this
constexpr uint32_t kSliceGuide = 0xFFFF00FF;
constexpr uint32_t kTextGuide = 0xFF0000FF;
constexpr uint32_t kCenterGuide = 0xFF00A000;
constexpr uint32_t kAnchorGuide = 0xFFFF0000;

// Keeps a window side between 1 and 4096 pixels.
int Clamp(int v) {
  return std::clamp(v, 1, kMaxSide);
}

// A record value used as a coordinate: far enough out of any drawing to draw nothing, yet
// small enough that the arithmetic on it cannot overflow.
int Coord(const RecordView &r, std::size_t offset) {
  return std::clamp(r.Int(offset), -kMaxSide, kMaxSide);
}

// A record value used as a size.
int Size(const RecordView &r, std::size_t offset) {
  return std::clamp(r.Int(offset), 0, kMaxSide);
}

// Draws the dashes on the rectangle's own outermost rows and columns (bottom - 1 and right - 1),
// since right and bottom are exclusive.
void GuideRect(Canvas &c, const Rect &r, uint32_t pixel) {
  c.DashedHLine(r.left, r.right, r.top, pixel);
  c.DashedHLine(r.left, r.right, r.bottom - 1, pixel);
  c.DashedVLine(r.left, r.top, r.bottom, pixel);
  c.DashedVLine(r.right - 1, r.top, r.bottom, pixel);
}

// The horizontal or vertical style of the composition window.
struct Style {
  Bitmap back, centerLine;
  NineSlice slice;
  std::array<int, 4> text{};  // left, right, top, bottom
  int centerHeight = 0, centerLeft = 0, centerRight = 0;
  bool stretchLine = true;
  int remainRight = 0, hintRight = 0, minWidth = 0, minHeight = 0, anchorX = 0, anchorY = 0;
};

// Reads one style from either the vertical or the horizontal block of offsets. In each block, the
// borders, text borders and modes are four fields at 4-byte steps.
Style LoadStyle(const RecordView &r, bool vert) {
  Style s;
  s.back = LoadPng(ResolveImagePath(r.Text(vert ? off::VertBackImage : off::InputBackImage)));
  s.centerLine =
      LoadPng(ResolveImagePath(r.Text(vert ? off::VertCenterImage : off::InputCenterImage)));
  const std::size_t border = vert ? off::VertBackBorder : off::InputBackBorder;
  s.slice.left = Size(r, border);
  s.slice.right = Size(r, border + 4);
  s.slice.top = Size(r, border + 8);
  s.slice.bottom = Size(r, border + 12);
  const std::size_t modes = vert ? off::VertModes : off::InputModes;
  s.slice.stretchCenter = r.Int(modes) != 0;
  s.slice.stretchLeftRight = r.Int(modes + 4) != 0;
  s.slice.stretchTopBottom = r.Int(modes + 8) != 0;
  s.stretchLine = r.Int(modes + 12) != 0;
  const std::size_t text = vert ? off::VertTextBorder : off::InputTextBorder;
  for (std::size_t i = 0; i < 4; ++i) s.text[i] = Size(r, text + 4 * i);
  s.centerHeight = Size(r, vert ? off::VertCenterHeight : off::InputCenterHeight);
  s.centerLeft = Size(r, vert ? off::VertCenterLeft : off::InputCenterLeft);
  s.centerRight = Size(r, vert ? off::VertCenterRight : off::InputCenterRight);
  s.remainRight = Size(r, vert ? off::VertRemainRight : off::InputRemainRight);
  s.hintRight = Size(r, vert ? off::VertHintRight : off::InputHintRight);
  s.minWidth = Size(r, vert ? off::VertMinWidth : off::InputMinWidth);
  s.minHeight = Size(r, vert ? off::VertMinHeight : off::InputMinHeight);
  s.anchorX = Coord(r, vert ? off::VertAnchorX : off::InputAnchorX);
  s.anchorY = Coord(r, vert ? off::VertAnchorY : off::InputAnchorY);
  return s;
}

struct Colors {
  uint32_t pinyin, cursor, digit, active, cand, smart, remain, hintBorder, hintBack;
};

Colors LoadColors(const RecordView &r) {
  // Aggregate initialisation is positional, so these reads must stay in the order of Colors'
  // fields.
  return {FromRecordColor(r.Int(off::PinyinColor)),  FromRecordColor(r.Int(off::CursorColor)),
          FromRecordColor(r.Int(off::DigitColor)),   FromRecordColor(r.Int(off::ActiveCandColor)),
          FromRecordColor(r.Int(off::CandColor)),    FromRecordColor(r.Int(off::SmartCandColor)),
          FromRecordColor(r.Int(off::RemainColor)),  FromRecordColor(r.Int(off::HintBorderColor)),
          FromRecordColor(r.Int(off::HintBackColor))};
}

constexpr const char *kPinyin = "ni'hao";
constexpr const char *kHint = "Tab扩展";
constexpr const char *kRemain = "23";
constexpr const char *kShuangpin = "双拼 ni=n hao=hc";
// The first candidate is the active one, the second a smart phrase.
const std::vector<const char *> kCandidates = {"你好", "你好啊", "拟好", "你", "尼",
                                               "泥",   "逆",     "妮",   "倪", "腻",
                                               "匿",   "昵",     "霓",   "溺", "旎"};

// One candidate line: "n." (1 to 5 down a page, 1 to 5 along each expanded row) in the
// digit colour, then the word in its colour.
int CandidateLine(TextPainter &tp, Canvas *c, int x, int y, std::size_t first, std::size_t count,
                  int gap, const Colors &k) {
  int pen = 0;
  // With a null canvas the function only measures, so the same code gives both the width used for
  // sizing and the width drawn. Labels restart every five candidates, so index 7 is labelled 3. No
  // gap comes before the first candidate, and indexes past the 15 candidates are skipped.
  for (std::size_t i = first; i < first + count && i < kCandidates.size(); ++i) {
    const std::string label = std::to_string(i % 5 + 1) + ".";
    const uint32_t color = i == 0 ? k.active : i == 1 ? k.smart : k.cand;
    if (i > first) pen += gap;
    pen += c ? tp.Draw(*c, x + pen, y, label, k.digit) : tp.Measure(label);
    pen += c ? tp.Draw(*c, x + pen, y, kCandidates[i], color) : tp.Measure(kCandidates[i]);
  }
  return pen;
}

}  // namespace

std::string ResolveImagePath(const std::string &slot) {
  // An empty slot gives an empty path, which LoadPng answers with an empty bitmap.
  if (slot.empty()) return {};
  std::string path = slot;
  std::replace(path.begin(), path.end(), '\\', '/');
  // E.g. morvik6\theme\x\bg.png becomes CommonDataFolder() followed by /morvik6/theme/x/bg.png. A
  // slot that already starts with / is used as it is.
  if (path.front() == '/') return path;
  return platform::CommonDataFolder() + "/" + path;
}

DemoSizes PaintStatusBar(const FontCatalog &fonts, const RecordView &r,
                         const MorvikImeSurface *surface, bool guides, DemoSizes sizes) {
  Canvas c(surface);
  const Bitmap back = LoadPng(ResolveImagePath(r.Text(off::StatusBackImage)));
  const Bitmap buttons = LoadPng(ResolveImagePath(r.Text(off::StatusButtonImage)));
  // Passes a fixed 14 where PaintComposition passes the record's FontSize.
  TextPainter tp(fonts, r.Text(off::ChineseFont), r.Text(off::EnglishFont), 14);
  constexpr const char *kFallbackButtons = "中 ， 半";
  // Without a button image, the fallback labels' measured text stands in for its size.
  const int bw = buttons.Empty() ? tp.Measure(kFallbackButtons) : buttons.width;
  const int bh = buttons.Empty() ? tp.LineHeight() : buttons.height;
  const int leftBlank = Size(r, off::StatusLeftBlank);
  const int rightBlank = Size(r, off::StatusRightBlank);
  const int backLeft = Size(r, off::StatusBackLeft);
  const int backRight = Size(r, off::StatusBackRight);
  // The height follows the background image; without one it is the buttons' height plus 8.
  const int h = Clamp(back.Empty() ? bh + 8 : back.height);
  const int w = Clamp(std::max(Size(r, off::StatusMinWidth), leftBlank + bw + rightBlank));
  const Rect all{0, 0, w, h};
  if (back.Empty()) {
    c.FillRect(all, 0xFFF0F0F0);
    c.FrameRect(all, 0xFF808080);
  } else {
    DrawThreeSlice(c, back, backLeft, backRight, r.Int(off::StatusCenterMode) != 0, all);
  }
  // A negative StatusButtonTop centres the buttons; e.g. h = 30 and bh = 20 give top 5.
  const int top = r.Int(off::StatusButtonTop) < 0 ? (h - bh) / 2 : Size(r, off::StatusButtonTop);
  const Rect buttonRect{leftBlank, top, leftBlank + bw, top + bh};
  if (buttons.Empty()) {
    tp.Draw(c, leftBlank, top, kFallbackButtons, 0xFF303030);
  } else {
    c.DrawImagePart(buttons, {0, 0, buttons.width, buttons.height}, buttonRect, true);
  }
  if (guides) {
    // The two guides mark the first and last columns of the middle part between the unscaled ends.
    c.DashedVLine(backLeft, 0, h, kSliceGuide);
    c.DashedVLine(w - 1 - backRight, 0, h, kSliceGuide);
    GuideRect(c, buttonRect, kTextGuide);
  }
  // Only the status fields change; the composition fields pass through from the caller.
  sizes.statusWidth = w;
  sizes.statusHeight = h;
  return sizes;
}

DemoSizes PaintComposition(const FontCatalog &fonts, const RecordView &r,
                           const MorvikImeSurface *surface, bool expand, bool vertical, bool guides,
                           DemoSizes sizes) {
  // Expansion needs both the caller's request and ExpandEnabled equal to 1. Once expanded,
  // TabUsesVertBack alone picks the style, whatever vertical says.
  expand = expand && r.Int(off::ExpandEnabled) == 1;
  const bool vertStyle = expand ? r.Int(off::TabUsesVertBack) == 1 : vertical;
  const Style s = LoadStyle(r, vertStyle);
  const Colors k = LoadColors(r);
  TextPainter tp(fonts, r.Text(off::ChineseFont), r.Text(off::EnglishFont), r.Int(off::FontSize));
  const int lh = tp.LineHeight();
  const int gap = std::max(4, lh / 3);
  const auto [textLeft, textRight, textTop, textBottom] = s.text;

  // Lines of candidates: first index and count of each.
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  // Expanded shows three rows of five candidates, vertical five rows of one, and otherwise one row
  // of five. Expansion wins over vertical.
  if (expand) {
    lines = {{0, 5}, {5, 5}, {10, 5}};
  } else if (vertical) {
    for (std::size_t i = 0; i < 5; ++i) lines.push_back({i, 1});
  } else {
    lines = {{0, 5}};
  }

  // Widths are measured before anything is drawn, so the window size, and with it the nine-slice
  // layout, is known first. The 2 leaves room for the cursor.
  const int pinyinLine = tp.Measure(kPinyin) + 2 + gap + tp.Measure(kHint);
  int candWidth = 0;
  for (auto [first, count] : lines) {
    candWidth = std::max(candWidth, CandidateLine(tp, nullptr, 0, 0, first, count, gap, k));
  }
  const int remainWidth = tp.Measure(kRemain);
  // The width is the largest of the minimum width, the pinyin line with its borders and hint
  // margin, and the widest candidate line plus the remaining-count text and its margin.
  const int w = Clamp(std::max({s.minWidth, textLeft + pinyinLine + textRight + s.hintRight,
                                textLeft + candWidth + gap + remainWidth + s.remainRight}));
  // The height stacks the top text border, the pinyin line, the centre band, one line height per
  // candidate line and the bottom border. With the defaults and a 20-pixel line, one line gives 8
  // + 20 + 9 + 20 + 8 = 65.
  const int h = Clamp(std::max(s.minHeight, textTop + lh + s.centerHeight +
                                                static_cast<int>(lines.size()) * lh + textBottom));

  Canvas c(surface);
  const Rect window{0, 0, w, h};
  if (s.back.Empty()) {
    c.FillRect(window, 0xFFFFFFFF);
    c.FrameRect(window, 0xFF909090);
  } else {
    DrawNineSlice(c, s.back, s.slice, window);
  }

  // Pinyin line: text, cursor, and the hint right-aligned.
  int y = textTop;
  const int pinyinWidth = tp.Draw(c, textLeft, y, kPinyin, k.pinyin);
  // A 2-pixel cursor placed one pixel after the pinyin text.
  c.FillRect({textLeft + pinyinWidth + 1, y, textLeft + pinyinWidth + 3, y + lh}, k.cursor);
  tp.Draw(c, w - textRight - s.hintRight - tp.Measure(kHint), y, kHint, k.digit);
  y += lh;

  // Centre band with the centre line, vertically centred in it.
  const Rect band{textLeft, y, w - textRight, y + s.centerHeight};
  if (!s.centerLine.Empty()) {
    const int lineTop = band.top + (s.centerHeight - s.centerLine.height) / 2;
    DrawThreeSlice(c, s.centerLine, s.centerLeft, s.centerRight, s.stretchLine,
                   {band.left, lineTop, band.right, lineTop + s.centerLine.height});
  }
  y += s.centerHeight;

  for (auto [first, count] : lines) {
    CandidateLine(tp, &c, textLeft, y, first, count, gap, k);
    y += lh;
  }
  // Right-aligned on the last candidate line; y has already moved past it, hence the - lh.
  tp.Draw(c, w - s.remainRight - remainWidth, y - lh, kRemain, k.remain);

  if (guides) {
    c.DashedVLine(s.slice.left, 0, h, kSliceGuide);
    c.DashedVLine(w - 1 - s.slice.right, 0, h, kSliceGuide);
    c.DashedHLine(0, w, s.slice.top, kSliceGuide);
    c.DashedHLine(0, w, h - 1 - s.slice.bottom, kSliceGuide);
    GuideRect(c, {textLeft, textTop, w - textRight, h - textBottom}, kTextGuide);
    c.DashedHLine(band.left, band.right, band.top, kCenterGuide);
    c.DashedHLine(band.left, band.right, band.bottom, kCenterGuide);
    // A 7-pixel cross centred on the anchor point.
    c.FillRect({s.anchorX - 3, s.anchorY, s.anchorX + 4, s.anchorY + 1}, kAnchorGuide);
    c.FillRect({s.anchorX, s.anchorY - 3, s.anchorX + 1, s.anchorY + 4}, kAnchorGuide);
  }

  // The double-pinyin hint box below the window.
  const int boxTop = h + 4;
  // The hint box lies below the window on the same surface, 4 pixels down; the canvas clips it if
  // the surface is too small.
  const int boxWidth = tp.Measure(kShuangpin) + 8;
  const Rect box{0, boxTop, boxWidth, boxTop + lh + 8};
  c.FillRect(box, k.hintBack);
  c.FrameRect(box, k.hintBorder);
  tp.Draw(c, 4, boxTop + 4, kShuangpin, k.hintBorder);

  // The reported size grows to hold both the window and the hint box below it.
  sizes.compositionWidth = Clamp(std::max(w, boxWidth));
  sizes.compositionHeight = Clamp(box.bottom);
  return sizes;
}

}  // namespace morvik6ime
