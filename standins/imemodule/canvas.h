// Pixel work of the module: bitmaps loaded from PNG files and a canvas over a caller's
// surface that blends images, fills, lines and glyph coverage into it, clipped to its size.
// Pixels are 0xAARRGGBB with premultiplied alpha.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standins/imemodule/morvik6ime.h"

namespace morvik6ime {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
};

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // premultiplied, row after row
  bool Empty() const { return width <= 0 || height <= 0; }
  uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// The PNG file's pixels in their own colours; an empty bitmap when the file is missing,
// not a PNG, or larger than 4096 x 4096.
Bitmap LoadPng(const std::string &path);

// An opaque pixel from a record colour (0x00BBGGRR).
uint32_t FromRecordColor(int32_t bgr);

class Canvas {
 public:
  // A canvas over nothing (null surface) accepts and drops every drawing.
  explicit Canvas(const MorvikImeSurface *surface);

  // Source-over blending of one premultiplied pixel.
  void Blend(int x, int y, uint32_t pixel);
  void FillRect(const Rect &r, uint32_t pixel);
  void FrameRect(const Rect &r, uint32_t pixel);
  // Horizontal or vertical dashed line, 3 pixels on and 2 off.
  void DashedHLine(int x0, int x1, int y, uint32_t pixel);
  void DashedVLine(int x, int y0, int y1, uint32_t pixel);
  // Glyph coverage (0..255) of colour `pixel` at x, y.
  void Cover(int x, int y, uint32_t pixel, uint8_t coverage);

  // Draws the part src of the image into dst: stretched (nearest pixel) when stretch,
  // otherwise tiled from dst's top-left corner.
  void DrawImagePart(const Bitmap &image, const Rect &src, const Rect &dst, bool stretch);

 private:
  uint32_t *row_at(int y) const;
  const MorvikImeSurface *surface_;
};

// Nine-slice drawing: the image's corners (borders left, right, top, bottom) unscaled, its
// edges and centre stretched or tiled over dst by their own modes.
struct NineSlice {
  int left = 0, right = 0, top = 0, bottom = 0;
  bool stretchCenter = true, stretchLeftRight = true, stretchTopBottom = true;
};
void DrawNineSlice(Canvas &canvas, const Bitmap &image, const NineSlice &slice, const Rect &dst);

// Three-slice drawing along x: the left and right parts unscaled, the middle stretched or
// tiled; the image's height is kept (dst is cut to it).
void DrawThreeSlice(Canvas &canvas, const Bitmap &image, int left, int right, bool stretchCenter,
                    const Rect &dst);

}  // namespace morvik6ime
