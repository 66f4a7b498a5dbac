// Text of the demo windows, drawn with FreeType from the font files that fontconfig finds
// for the record's font families: Chinese characters in the Chinese font, the rest in the
// English font, each falling back to the other when it lacks a glyph.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "standins/imemodule/canvas.h"

namespace morvik6ime {

// The installed fonts as fontconfig sees them, and the FreeType faces opened from them at
// the sizes drawn. Loading fontconfig's configuration and opening a CJK font file take tens
// of milliseconds, many times a whole drawing, so one catalogue serves every drawing of the
// process. Current() loads it again when FONTCONFIG_FILE, FONTCONFIG_PATH or
// FONTCONFIG_SYSROOT changed, or when fontconfig reports that its configuration files or
// font folders changed (asked at most once a second), so a drawing uses the fonts a fresh
// load would find.
//
// The catalogue and every face it hands out are used under Mutex() only.
class FontCatalog {
 public:
  ~FontCatalog();
  FontCatalog(const FontCatalog &) = delete;
  FontCatalog &operator=(const FontCatalog &) = delete;

  static std::mutex &Mutex();
  // The process's catalogue, brought up to date. Faces handed out before stay valid until
  // the next call.
  static FontCatalog &Current();

  struct FontFile {
    std::string path;  // empty: no font at all
    int index = 0;
  };
  // The font for the family (the best match for Chinese text when the family is empty or
  // not installed).
  FontFile Match(const std::string &family, int pixelSize) const;
  // The file's face at the pixel size (an FT_Size of the file's FT_Face), made on first use
  // and kept; null when the file cannot be opened or scaled. Activate it (FT_Activate_Size)
  // before loading glyphs, as another size of the same face may have been used meanwhile.
  void *SizedFace(const FontFile &file, int pixelSize) const;

 private:
  FontCatalog();
  void Refresh();
  bool UpToDate();
  struct Cache;
  std::unique_ptr<Cache> cache_;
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
