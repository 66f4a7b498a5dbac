// The demo pictures follow the record: images keep their own pixels and sit where their
// borders say, colours land on their own text, the font size drives the layout.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <climits>

#include "ime_fixture.h"

namespace morvik6ime::testing {
namespace {

// Background fixture: every column and row has its own colour, so a drawn pixel tells
// which source pixel it came from.
uint32_t BackPixel(int x, int y) {
  return 0xFF000080u | (static_cast<uint32_t>(4 * x + 1) << 16) |
         (static_cast<uint32_t>(4 * y + 1) << 8);
}
constexpr int kBack = 48;
constexpr uint32_t kButton = 0xFF00C0C0;
uint32_t StatusPixel(int x, int y) {
  return 0xFF004000u | (static_cast<uint32_t>(4 * x) << 16) | static_cast<uint32_t>(8 * y);
}
constexpr int kStatusW = 60, kStatusH = 30;

class PictureTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    // Relative image paths resolve into the (empty) test folder: only fixtures are drawn.
    setenv("MORVIK_COMMON_DATA", dir_.c_str(), 1);
    WritePng(Path("back.png"), kBack, kBack, BackPixel);
    WritePng(Path("vback.png"), 20, 20, [](int, int) { return 0xFF10E010u; });
    WritePng(Path("status.png"), kStatusW, kStatusH, StatusPixel);
    WritePng(Path("buttons.png"), 40, 20, [](int, int) { return kButton; });
    record_ = DefaultRecord();
    RecordView v = record_.View();
    v.SetText(off::InputBackImage, Path("back.png"));
    v.SetText(off::VertBackImage, Path("vback.png"));
    v.SetText(off::InputCenterImage, "");
    v.SetText(off::VertCenterImage, "");
    v.SetText(off::StatusBackImage, Path("status.png"));
    v.SetText(off::StatusButtonImage, Path("buttons.png"));
    v.SetInt(off::FontSize, 24);
  }
  Record record_;
};

// The window's extent: row 0 and column 0 are pure background (edges drawn 1:1 across).
int WindowWidth(const Picture &p) {
  int w = 0;
  while (w < p.width && (p.At(w, 0) & 0xFF) == 0x80 && (p.At(w, 0) >> 24) == 0xFF) ++w;
  return w;
}
int WindowHeight(const Picture &p) {
  int h = 0;
  while (h < p.height && (p.At(0, h) & 0xFF) == 0x80 && (p.At(0, h) >> 24) == 0xFF) ++h;
  return h;
}

struct Diff {
  int count = 0, minX = INT_MAX, maxX = -1, minY = INT_MAX, maxY = -1;
  bool hasColor = false;
};
Diff Compare(const Picture &a, const Picture &b, uint32_t color) {
  Diff d;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      ++d.count;
      d.minX = std::min(d.minX, x);
      d.maxX = std::max(d.maxX, x);
      d.minY = std::min(d.minY, y);
      d.maxY = std::max(d.maxY, y);
      d.hasColor = d.hasColor || b.At(x, y) == color;
    }
  }
  return d;
}

TEST_F(PictureTest, BackgroundCornersAndBordersKeepTheImagePixels) {
  struct Borders {
    int l, r, t, b;
  };
  for (const Borders &s : {Borders{8, 8, 8, 8}, Borders{16, 4, 12, 2}, Borders{3, 26, 26, 3}}) {
    RecordView v = record_.View();
    SCOPED_TRACE(::testing::Message() << s.l << "/" << s.r << "/" << s.t << "/" << s.b);
    v.SetInt(off::InputBackBorder, s.l);
    v.SetInt(off::InputBackBorder + 4, s.r);
    v.SetInt(off::InputBackBorder + 8, s.t);
    v.SetInt(off::InputBackBorder + 12, s.b);
    const Demo d = Paint(record_);
    const Picture &p = d.composition;
    const int w = WindowWidth(p), h = WindowHeight(p);
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 2 * 24);
    EXPECT_LE(w, d.cw);
    EXPECT_LT(h, d.ch);  // the hint box lies below the window
    // Corners are copied unscaled right up to their borders, and each edge starts with
    // the source pixel after the corner. (Outer rows and columns only: text lies inside.)
    EXPECT_EQ(p.At(0, 0), BackPixel(0, 0));
    EXPECT_EQ(p.At(s.l - 1, 0), BackPixel(s.l - 1, 0));
    EXPECT_EQ(p.At(s.l, 0), BackPixel(s.l, 0));
    EXPECT_EQ(p.At(w - s.r, 0), BackPixel(kBack - s.r, 0));
    EXPECT_EQ(p.At(w - 1, s.t - 1), BackPixel(kBack - 1, s.t - 1));
    EXPECT_EQ(p.At(w - 1, s.t), BackPixel(kBack - 1, s.t));
    EXPECT_EQ(p.At(0, h - s.b), BackPixel(0, kBack - s.b));
    EXPECT_EQ(p.At(w - 1, h - s.b), BackPixel(kBack - 1, kBack - s.b));
    EXPECT_EQ(p.At(s.l - 1, h - 1), BackPixel(s.l - 1, kBack - 1));
    EXPECT_EQ(p.At(w - 1, h - 1), BackPixel(kBack - 1, kBack - 1));
  }
}

TEST_F(PictureTest, EdgeModesTileOrStretch) {
  RecordView v = record_.View();
  const int l = 8, r = 8, t = 8, b = 8, mid = kBack - l - r;
  for (int i = 0; i < 4; ++i) v.SetInt(off::InputBackBorder + 4 * i, 8);
  for (const int tile : {0, 1}) {
    SCOPED_TRACE(tile ? "tile" : "stretch");
    v.SetInt(off::InputModes + 4, tile ? 0 : 1);  // left and right edges
    v.SetInt(off::InputModes + 8, tile ? 0 : 1);  // top and bottom edges
    const Demo d = Paint(record_);
    const Picture &p = d.composition;
    const int w = WindowWidth(p), h = WindowHeight(p);
    ASSERT_GT(w - l - r, mid);
    ASSERT_GT(h - t - b, kBack - t - b);
    // Bottom edge along x, left edge along y: a tile repeats after one source span.
    EXPECT_EQ(p.At(l + mid, h - 1) == p.At(l, h - 1), tile == 1);
    EXPECT_EQ(p.At(0, t + (kBack - t - b)) == p.At(0, t), tile == 1);
    EXPECT_EQ(p.At(l, h - 1), BackPixel(l, kBack - 1));  // first pixel: same in both modes
  }
}

// Each colour changes its own text and nothing else; the texts are where the layout says:
// pinyin above the candidates, the hint box below the window, candidates left to right.
TEST_F(PictureTest, ColoursLandOnTheirOwnText) {
  const Demo base = Paint(record_);
  struct Case {
    const char *name;
    std::size_t offset;
  };
  const Case cases[] = {{"pinyin", off::PinyinColor},         {"cursor", off::CursorColor},
                        {"digit", off::DigitColor},           {"active", off::ActiveCandColor},
                        {"smart", off::SmartCandColor},       {"candidate", off::CandColor},
                        {"remain", off::RemainColor},         {"hint back", off::HintBackColor},
                        {"hint border", off::HintBorderColor}};
  std::vector<Diff> diffs;
  for (const Case &c : cases) {
    Record changed = record_;
    changed.View().SetInt(c.offset, 0x00123456);  // BGR: red 0x56, green 0x34, blue 0x12
    const Demo d = Paint(changed);
    const Diff diff = Compare(base.composition, d.composition, 0xFF563412);
    EXPECT_GT(diff.count, 0) << c.name;
    EXPECT_TRUE(diff.hasColor) << c.name;
    EXPECT_EQ(Compare(base.status, d.status, 0).count, 0) << c.name;
    EXPECT_EQ(d.cw, base.cw) << c.name;
    EXPECT_EQ(d.ch, base.ch) << c.name;
    diffs.push_back(diff);
  }
  const Diff &pinyin = diffs[0], &cursor = diffs[1], &active = diffs[3], &smart = diffs[4],
             &candidate = diffs[5], &remain = diffs[6], &hintBack = diffs[7];
  EXPECT_LT(pinyin.maxY, active.minY);
  EXPECT_GT(cursor.minX, pinyin.maxX - 2);
  EXPECT_LT(active.maxX, smart.minX);
  EXPECT_LT(smart.maxX, candidate.minX);
  EXPECT_LT(candidate.maxX, remain.minX);
  EXPECT_GT(hintBack.minY, candidate.maxY);
  EXPECT_GE(hintBack.minY, WindowHeight(base.composition) + 4);
}

TEST_F(PictureTest, FontSizeDrivesTheLayout) {
  const Demo large = Paint(record_);
  record_.View().SetInt(off::FontSize, 12);
  const Demo small = Paint(record_);
  EXPECT_LT(small.cw, large.cw);
  EXPECT_LT(small.ch, large.ch);
  EXPECT_LT(WindowHeight(small.composition), WindowHeight(large.composition));
  EXPECT_EQ(Compare(small.status, large.status, 0).count, 0);
}

TEST_F(PictureTest, StatusBarPlacesItsButtonsAndSlices) {
  RecordView v = record_.View();
  v.SetInt(off::StatusBackLeft, 10);
  v.SetInt(off::StatusBackRight, 6);
  v.SetInt(off::StatusLeftBlank, 14);
  v.SetInt(off::StatusRightBlank, 8);
  v.SetInt(off::StatusMinWidth, 0);
  for (const int top : {-1, 2, 7}) {
    v.SetInt(off::StatusButtonTop, top);
    const Demo d = Paint(record_);
    EXPECT_EQ(d.sw, 14 + 40 + 8);
    EXPECT_EQ(d.sh, kStatusH);
    int minX = INT_MAX, minY = INT_MAX, maxX = -1, maxY = -1;
    for (int y = 0; y < d.status.height; ++y) {
      for (int x = 0; x < d.status.width; ++x) {
        if (d.status.At(x, y) != kButton) continue;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    }
    EXPECT_EQ(minX, 14);
    EXPECT_EQ(maxX, 14 + 39);
    EXPECT_EQ(minY, top < 0 ? (kStatusH - 20) / 2 : top);
    EXPECT_EQ(maxY - minY, 19);
    EXPECT_EQ(d.status.At(9, 0), StatusPixel(9, 0));
    EXPECT_EQ(d.status.At(d.sw - 6, 29), StatusPixel(kStatusW - 6, 29));
  }
  v.SetInt(off::StatusMinWidth, 200);
  const Demo wide = Paint(record_);
  EXPECT_EQ(wide.sw, 200);
  EXPECT_EQ(wide.status.At(199, 3), StatusPixel(kStatusW - 1, 3));
  EXPECT_EQ(wide.status.At(200, 3), 0u);  // nothing beyond the bar
}

TEST_F(PictureTest, VerticalAndExpandedLayouts) {
  const Demo horizontal = Paint(record_);
  const Demo vertical = Paint(record_, 0, 1);
  EXPECT_GT(vertical.ch, horizontal.ch);
  EXPECT_LT(vertical.cw, horizontal.cw);
  EXPECT_EQ(vertical.composition.At(0, 0), 0xFF10E010u);  // the vertical background

  RecordView v = record_.View();
  v.SetInt(off::TabUsesVertBack, 0);
  const Demo expanded = Paint(record_, 1, 0);
  EXPECT_GT(expanded.ch, horizontal.ch);
  EXPECT_EQ(expanded.composition.At(0, 0), BackPixel(0, 0));
  v.SetInt(off::TabUsesVertBack, 1);
  EXPECT_EQ(Paint(record_, 1, 0).composition.At(0, 0), 0xFF10E010u);

  // Without the record's permission the expanded view is the horizontal one.
  v.SetInt(off::ExpandEnabled, 0);
  const Demo refused = Paint(record_, 1, 0);
  EXPECT_EQ(refused.composition.pixels, horizontal.composition.pixels);
  EXPECT_EQ(refused.ch, horizontal.ch);
}

TEST_F(PictureTest, GuidesMarkSlicesAndAnchor) {
  RecordView v = record_.View();
  v.SetInt(off::InputAnchorX, 30);
  v.SetInt(off::InputAnchorY, 40);
  const Demo plain = Paint(record_);
  const Demo guided = Paint(record_, 0, 0, 1);
  constexpr uint32_t kMagenta = 0xFFFF00FF, kRed = 0xFFFF0000;
  EXPECT_EQ(std::count(plain.composition.pixels.begin(), plain.composition.pixels.end(), kMagenta),
            0);
  EXPECT_EQ(guided.composition.At(v.Int(off::InputBackBorder), 0), kMagenta);
  EXPECT_EQ(guided.composition.At(30, 40), kRed);
  EXPECT_EQ(guided.cw, plain.cw);
  EXPECT_EQ(guided.ch, plain.ch);
  EXPECT_GT(Compare(plain.status, guided.status, 0).count, 0);
}

TEST_F(PictureTest, MissingImagesFallBackToPlainWindows) {
  RecordView v = record_.View();
  for (std::size_t slot : {off::InputBackImage, off::StatusBackImage, off::StatusButtonImage}) {
    v.SetText(slot, "morvik6\\theme\\none\\missing.png");
  }
  const Demo d = Paint(record_);
  EXPECT_GT(d.sw, 0);
  EXPECT_GT(d.cw, 0);
  EXPECT_EQ(d.composition.At(0, 0), 0xFF909090u);  // frame of the plain window
  EXPECT_EQ(d.status.At(0, 0), 0xFF808080u);
}

// Whatever numbers a record holds, drawing stays inside the surfaces (rows are padded with
// a guard that must stay untouched) and the sizes stay sensible.
TEST_F(PictureTest, ExtremeValuesStayInsideTheSurfaces) {
  std::vector<std::size_t> fields;
  for (std::size_t at = off::InputMinWidth; at <= off::ExpandEnabled; at += 4) fields.push_back(at);
  for (std::size_t at = off::InputBackBorder; at <= off::HintBackColor; at += 4)
    fields.push_back(at);
  fields.insert(fields.end(), {off::InputHintRight, off::VertHintRight, off::FontSize});
  constexpr uint32_t kGuard = 0xDEADBEEF;
  constexpr int kPad = 7;  // guard pixels after each row
  for (const int32_t value : {INT32_MIN, -1, INT32_MAX, 100000}) {
    Record r = record_;
    for (std::size_t at : fields) r.View().SetInt(at, value);
    for (const auto [expand, vertical, guides] : {std::array{0, 0, 0}, {1, 0, 1}, {0, 1, 1}}) {
      SCOPED_TRACE(::testing::Message() << value << " " << expand << vertical << guides);
      std::vector<uint32_t> status((60 + kPad) * 40 + kPad, kGuard);
      std::vector<uint32_t> comp((200 + kPad) * 150 + kPad, kGuard);
      MorvikImeSurface s{status.data(), 60, 40, (60 + kPad) * 4};
      MorvikImeSurface c{comp.data(), 200, 150, (200 + kPad) * 4};
      int32_t sw = 0, sh = 0, cw = 0, ch = 0;
      PaintDemoWindow(r.bytes.data(), &s, &c, &sw, &sh, &cw, &ch, expand, vertical, guides);
      for (const int32_t size : {sw, sh, cw, ch}) {
        EXPECT_GE(size, 1);
        EXPECT_LE(size, 4096);
      }
      for (const auto &[pixels, width] : {std::pair{&status, 60}, std::pair{&comp, 200}}) {
        for (std::size_t i = 0; i < pixels->size(); ++i) {
          if (static_cast<int>(i % (width + kPad)) >= width || i + kPad >= pixels->size()) {
            ASSERT_EQ((*pixels)[i], kGuard) << "pixel " << i << " outside the surface";
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvik6ime::testing
