#include "standins/imemodule/text_draw.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "standins/imemodule/ime_record.h"

namespace morvik6ime {

namespace {

bool IsChinese(uint32_t cp) {
  return cp >= 0x2E80;  // CJK radicals onwards: punctuation, ideographs, full-width forms
}

}  // namespace

FontCatalog::FontCatalog() : config_(FcInitLoadConfigAndFonts()) {}

FontCatalog::~FontCatalog() {
  if (config_) FcConfigDestroy(static_cast<FcConfig *>(config_));
}

FontCatalog::FontFile FontCatalog::Match(const std::string &family, int pixelSize) const {
  FontFile file;
  FcConfig *config = static_cast<FcConfig *>(config_);
  if (!config) return file;
  FcPattern *pattern = FcPatternCreate();
  if (!pattern) return file;
  if (!family.empty()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
  }
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8 *>("zh-cn"));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixelSize);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern *match = FcFontMatch(config, pattern, &result);
  if (match) {
    FcChar8 *path = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
      file.path = reinterpret_cast<const char *>(path);
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) file.index = index;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
}

struct TextPainter::Faces {
  FT_Library library = nullptr;
  FT_Face chinese = nullptr;
  FT_Face english = nullptr;
  ~Faces() {
    if (chinese) FT_Done_Face(chinese);
    if (english) FT_Done_Face(english);
    if (library) FT_Done_FreeType(library);
  }
};

TextPainter::TextPainter(const FontCatalog &fonts, const std::string &chineseFamily,
                         const std::string &englishFamily, int pixelSize)
    : faces_(std::make_unique<Faces>()) {
  if (pixelSize < 1) pixelSize = 18;
  pixelSize = std::min(pixelSize, 256);
  if (FT_Init_FreeType(&faces_->library) != 0) {
    faces_->library = nullptr;
    return;
  }
  auto open = [&](const std::string &family) -> FT_Face {
    const FontCatalog::FontFile file = fonts.Match(family, pixelSize);
    FT_Face face = nullptr;
    if (file.path.empty() ||
        FT_New_Face(faces_->library, file.path.c_str(), file.index, &face) != 0) {
      return nullptr;
    }
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
      FT_Done_Face(face);
      return nullptr;
    }
    return face;
  };
  faces_->chinese = open(chineseFamily);
  faces_->english = open(englishFamily);
  int ascent = 0, descent = 0;
  for (FT_Face face : {faces_->chinese, faces_->english}) {
    if (!face) continue;
    ascent = std::max(ascent, static_cast<int>((face->size->metrics.ascender + 63) >> 6));
    descent = std::max(descent, static_cast<int>((-face->size->metrics.descender + 63) >> 6));
  }
  if (ascent + descent == 0) {
    ascent = pixelSize;
    descent = pixelSize / 4;
  }
  ascent_ = ascent;
  lineHeight_ = ascent + descent;
}

TextPainter::~TextPainter() = default;

int TextPainter::Measure(const std::string &utf8) {
  return Run(nullptr, 0, 0, utf8, 0);
}

int TextPainter::Draw(Canvas &canvas, int x, int y, const std::string &utf8, uint32_t pixel) {
  return Run(&canvas, x, y, utf8, pixel);
}

int TextPainter::Run(Canvas *canvas, int x, int y, const std::string &utf8, uint32_t pixel) {
  const std::u16string units = Utf8ToUtf16(utf8);
  int pen = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00u);
    }
    FT_Face first = IsChinese(cp) ? faces_->chinese : faces_->english;
    FT_Face second = first == faces_->chinese ? faces_->english : faces_->chinese;
    FT_Face face = first;
    FT_UInt glyph = face ? FT_Get_Char_Index(face, cp) : 0;
    if (glyph == 0 && second) {
      const FT_UInt other = FT_Get_Char_Index(second, cp);
      if (other != 0 || !face) {
        face = second;
        glyph = other;
      }
    }
    if (!face) {
      pen += lineHeight_ / 2;  // no font at all: leave a gap
      continue;
    }
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) continue;
    if (canvas && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap &bm = face->glyph->bitmap;
      const int left = x + pen + face->glyph->bitmap_left;
      const int top = y + ascent_ - face->glyph->bitmap_top;
      for (unsigned row = 0; row < bm.rows; ++row) {
        const unsigned char *line = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col) {
          uint8_t coverage = 0;
          if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            coverage = line[col];
          } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            coverage = (line[col / 8] & (0x80 >> (col % 8))) ? 255 : 0;
          }
          canvas->Cover(left + static_cast<int>(col), top + static_cast<int>(row), pixel, coverage);
        }
      }
    }
    pen += static_cast<int>((face->glyph->advance.x + 32) >> 6);
  }
  return pen;
}

}  // namespace morvik6ime
