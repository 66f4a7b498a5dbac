/*
 * Turns PNG files into premultiplied 0xAARRGGBB bitmaps and draws into a caller's pixel surface.
 * Canvas holds only the surface pointer. Every drawing method clips to the surface and ends in
 * Blend, which does the per-pixel source-over step, so callers may pass shapes partly or wholly
 * outside the surface. DrawImagePart copies a source rectangle either by nearest-pixel scaling or
 * by tiling. The nine- and three-slice helpers cut an image into cells with FitBorders and hand
 * each cell to DrawImagePart.
 */
#include "standins/imemodule/canvas.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace morvik6ime {

namespace {

// Caps the decoded buffer at 4096 x 4096 x 4 bytes (64 MiB) before any pixel memory is allocated.
constexpr int kMaxImageSide = 4096;

uint32_t Premultiply(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Scales c by a / 255, rounded to nearest; e.g. c = 200 and a = 128 give (25600 + 127) / 255 =
  // 100.
  auto mul = [a](uint8_t c) { return static_cast<uint32_t>((c * a + 127) / 255); };
  return (static_cast<uint32_t>(a) << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

}  // namespace

Bitmap LoadPng(const std::string &path) {
  Bitmap bitmap;
  png_image image;
  // libpng's simplified API needs a zeroed png_image with its version set before begin_read.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (path.empty() || !png_image_begin_read_from_file(&image, path.c_str())) {
    png_image_free(&image);
    return bitmap;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide ||
      image.height > kMaxImageSide) {
    png_image_free(&image);
    return bitmap;
  }
  // Asks libpng to convert any source format to 8-bit RGBA, so the loop below reads four bytes per
  // pixel. Row stride 0 means tightly packed rows.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return bitmap;
  }
  bitmap.width = static_cast<int>(image.width);
  bitmap.height = static_cast<int>(image.height);
  bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) *
                       static_cast<std::size_t>(bitmap.height));
  for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) {
    const uint8_t *p = &rgba[4 * i];
    bitmap.pixels[i] = Premultiply(p[0], p[1], p[2], p[3]);
  }
  return bitmap;
}

uint32_t FromRecordColor(int32_t bgr) {
  const uint32_t v = static_cast<uint32_t>(bgr);
  // The record's low byte is red and bits 16-23 are blue; e.g. 0x00C06020 becomes 0xFF2060C0. The
  // top byte is ignored and alpha is forced opaque.
  const uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

Canvas::Canvas(const MorvikImeSurface *surface) : surface_(surface) {
  // A surface with no pixels, no area, or rows shorter than width * 4 bytes is dropped, so the
  // later methods only need to test surface_ for null.
  if (surface_ && (!surface_->pixels || surface_->width <= 0 || surface_->height <= 0 ||
                   surface_->stride < surface_->width * 4)) {
    surface_ = nullptr;
  }
}

uint32_t *Canvas::row_at(int y) const {
  // stride is in bytes and may exceed width * 4. The product is widened to ptrdiff_t so that y *
  // stride cannot overflow int.
  return reinterpret_cast<uint32_t *>(reinterpret_cast<unsigned char *>(surface_->pixels) +
                                      static_cast<std::ptrdiff_t>(y) * surface_->stride);
}

void Canvas::Blend(int x, int y, uint32_t src) {
  if (!surface_ || x < 0 || y < 0 || x >= surface_->width || y >= surface_->height) return;
  const uint32_t a = src >> 24;
  // A fully transparent source changes nothing, and a fully opaque one replaces the destination
  // outright.
  if (a == 0) return;
  uint32_t &dst = row_at(y)[x];
  if (a == 255) {
    dst = src;
    return;
  }
  const uint32_t inv = 255 - a;
  uint32_t out = 0;
  // Each of the four channels, alpha included, becomes s + d * (255 - a) / 255. E.g. 0x80800000
  // over 0xFF0000FF gives alpha 128 + 127 = 255, red 128 and blue 127, so 0xFF80007F. The min caps
  // a source channel that exceeds its own alpha.
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    out |= std::min<uint32_t>(255, s + (d * inv + 127) / 255) << shift;
  }
  dst = out;
}

void Canvas::FillRect(const Rect &r, uint32_t pixel) {
  if (!surface_) return;
  // The rectangle is cut to the surface first, so the loops never visit pixels that Blend would
  // reject.
  const int y1 = std::min(r.bottom, surface_->height), x1 = std::min(r.right, surface_->width);
  for (int y = std::max(r.top, 0); y < y1; ++y) {
    for (int x = std::max(r.left, 0); x < x1; ++x) Blend(x, y, pixel);
  }
}

void Canvas::FrameRect(const Rect &r, uint32_t pixel) {
  if (r.Empty()) return;
  // The two side strips skip the top and bottom rows, so no corner is blended twice and a
  // translucent frame stays even.
  FillRect({r.left, r.top, r.right, r.top + 1}, pixel);
  FillRect({r.left, r.bottom - 1, r.right, r.bottom}, pixel);
  FillRect({r.left, r.top + 1, r.left + 1, r.bottom - 1}, pixel);
  FillRect({r.right - 1, r.top + 1, r.right, r.bottom - 1}, pixel);
}

void Canvas::DashedHLine(int x0, int x1, int y, uint32_t pixel) {
  if (!surface_) return;
  x1 = std::min(x1, surface_->width);
  for (int x = x0; x < x1; ++x) {
    // The 3-on, 2-off phase is counted from x0 whatever part is clipped; e.g. x0 = 0 draws 0-2,
    // 5-7 and 10-12.
    if ((x - x0) % 5 < 3) Blend(x, y, pixel);
  }
}

void Canvas::DashedVLine(int x, int y0, int y1, uint32_t pixel) {
  if (!surface_) return;
  y1 = std::min(y1, surface_->height);
  for (int y = y0; y < y1; ++y) {
    if ((y - y0) % 5 < 3) Blend(x, y, pixel);
  }
}

void Canvas::Cover(int x, int y, uint32_t pixel, uint8_t coverage) {
  if (coverage == 0) return;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t c = (pixel >> shift) & 0xFF;
    // Scaling all four premultiplied channels by the coverage keeps the pixel premultiplied; e.g.
    // coverage 128 of 0xFF202020 gives 0x80101010.
    out |= ((c * coverage + 127) / 255) << shift;
  }
  Blend(x, y, out);
}

void Canvas::DrawImagePart(const Bitmap &image, const Rect &src, const Rect &dst, bool stretch) {
  if (!surface_ || image.Empty() || src.Empty() || dst.Empty()) return;
  const int y0 = std::max(dst.top, 0), y1 = std::min(dst.bottom, surface_->height);
  const int x0 = std::max(dst.left, 0), x1 = std::min(dst.right, surface_->width);
  for (int y = y0; y < y1; ++y) {
    // Offsets are taken from dst's own corner, not the clipped one, so clipping keeps the scale
    // and the tile phase. Stretching maps by dy * srcHeight / dstHeight in 64 bits, so a 4-row
    // source on 10 rows maps dy = 9 to row 3. Tiling uses dy % srcHeight.
    const int dy = y - dst.top;
    const int sy =
        src.top + (stretch
                       ? static_cast<int>(static_cast<int64_t>(dy) * src.Height() / dst.Height())
                       : dy % src.Height());
    for (int x = x0; x < x1; ++x) {
      const int dx = x - dst.left;
      const int sx =
          src.left + (stretch
                          ? static_cast<int>(static_cast<int64_t>(dx) * src.Width() / dst.Width())
                          : dx % src.Width());
      Blend(x, y, image.At(sx, sy));
    }
  }
}

namespace {

// Borders of a slice direction cut to what the image and the target can hold.
void FitBorders(int &first, int &second, int imageSide, int targetSide) {
  first = std::max(0, first);
  second = std::max(0, second);
  // When the borders do not fit, the first keeps as much as it can and the second gets the rest,
  // checked first against the image, then against the target. E.g. 10 and 6 on a 12-pixel image
  // become 10 and 2, and on an 8-pixel target then 8 and 0.
  if (first + second > imageSide) {
    first = std::min(first, imageSide);
    second = imageSide - first;
  }
  if (first + second > targetSide) {
    first = std::min(first, targetSide);
    second = std::max(0, targetSide - first);
  }
}

}  // namespace

void DrawNineSlice(Canvas &canvas, const Bitmap &image, const NineSlice &s, const Rect &dst) {
  if (image.Empty() || dst.Empty()) return;
  int l = s.left, r = s.right, t = s.top, b = s.bottom;
  FitBorders(l, r, image.width, dst.Width());
  FitBorders(t, b, image.height, dst.Height());
  // Four cut positions per axis make three cells each way. E.g. a 24-wide image with borders 8 and
  // 8 on a 100-wide dst maps source columns 8-16 onto 8-92. Cells that come out empty are skipped
  // by DrawImagePart.
  const int sx[4] = {0, l, image.width - r, image.width};
  const int sy[4] = {0, t, image.height - b, image.height};
  const int dx[4] = {dst.left, dst.left + l, dst.right - r, dst.right};
  const int dy[4] = {dst.top, dst.top + t, dst.bottom - b, dst.bottom};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      bool stretch = true;  // corners are drawn 1:1, where both modes agree
      // The middle row's side cells are the left and right edges, and the middle column's top and
      // bottom cells are the top and bottom edges.
      if (row == 1 && col == 1) {
        stretch = s.stretchCenter;
      } else if (row == 1) {
        stretch = s.stretchLeftRight;
      } else if (col == 1) {
        stretch = s.stretchTopBottom;
      }
      canvas.DrawImagePart(image, {sx[col], sy[row], sx[col + 1], sy[row + 1]},
                           {dx[col], dy[row], dx[col + 1], dy[row + 1]}, stretch);
    }
  }
}

void DrawThreeSlice(Canvas &canvas, const Bitmap &image, int left, int right, bool stretchCenter,
                    const Rect &dst) {
  if (image.Empty() || dst.Empty()) return;
  int l = left, r = right;
  FitBorders(l, r, image.width, dst.Width());
  // Only as many rows as both dst and the image have are drawn, from the image's top. A taller dst
  // stays blank below, and a shorter one cuts the image.
  const int bottom = std::min(dst.bottom, dst.top + image.height);
  const int h = bottom - dst.top;
  canvas.DrawImagePart(image, {0, 0, l, h}, {dst.left, dst.top, dst.left + l, bottom}, true);
  canvas.DrawImagePart(image, {l, 0, image.width - r, h},
                       {dst.left + l, dst.top, dst.right - r, bottom}, stretchCenter);
  canvas.DrawImagePart(image, {image.width - r, 0, image.width, h},
                       {dst.right - r, dst.top, dst.right, bottom}, true);
}

}  // namespace morvik6ime
