// Text of the demo windows, drawn with FreeType from the font files that fontconfig finds
// for the record's font families: Chinese characters in the Chinese font, the rest in the
// English font, each falling back to the other when it lacks a glyph.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "standins/imemodule/canvas.h"

namespace morvik6ime {

// fontconfig's view of the installed fonts, loaded afresh for one drawing (the module keeps
// no state between calls and leaves the process-wide configuration to its host).
class FontCatalog {
 public:
  FontCatalog();
  ~FontCatalog();
  FontCatalog(const FontCatalog &) = delete;
  FontCatalog &operator=(const FontCatalog &) = delete;

  struct FontFile {
    std::string path;  // empty: no font at all
    int index = 0;
  };
  // The font for the family (the best match for Chinese text when the family is empty or
  // not installed).
  FontFile Match(const std::string &family, int pixelSize) const;

 private:
  void *config_;  // FcConfig
};

class TextPainter {
 public:
  // pixelSize below 1 means 18. An empty or unknown family gets fontconfig's best match.
  TextPainter(const FontCatalog &fonts, const std::string &chineseFamily,
              const std::string &englishFamily, int pixelSize);
  ~TextPainter();
  TextPainter(const TextPainter &) = delete;
  TextPainter &operator=(const TextPainter &) = delete;

  // Height of one line and the baseline's distance from its top, in pixels.
  int LineHeight() const { return lineHeight_; }
  int Ascent() const { return ascent_; }

  // Advance width of the UTF-8 text in pixels.
  int Measure(const std::string &utf8);
  // Draws the text with its line's top-left corner at x, y; returns the advance.
  int Draw(Canvas &canvas, int x, int y, const std::string &utf8, uint32_t pixel);

 private:
  struct Faces;
  int Run(Canvas *canvas, int x, int y, const std::string &utf8, uint32_t pixel);
  std::unique_ptr<Faces> faces_;
  int lineHeight_ = 0;
  int ascent_ = 0;
};

}  // namespace morvik6ime
