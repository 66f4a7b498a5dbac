/*
 * Finds font files through fontconfig and draws or measures UTF-8 text with FreeType onto a
 * Canvas. FontCatalog::Current returns one process-wide catalog and refreshes its Cache on every
 * call. The Cache (configuration, FreeType library, matches, faces and sizes) is rebuilt whole
 * when the fontconfig environment variables change or fontconfig reports changed files; otherwise
 * it is only emptied where it grew too large. Match turns a family and pixel size into a font
 * file, and SizedFace opens that file as a FreeType size object. TextPainter opens a Chinese and
 * an English size once, derives its line metrics from them, and Run walks the text's code points,
 * picking a face for each character and either rendering its coverage or only summing advances.
 */
#include "standins/imemodule/text_draw.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <tuple>
#include <utility>

#include "platform/text/utf16_codec.h"
#include "standins/imemodule/ime_record.h"

namespace morvik6ime {

namespace {

// Every code point from 0x2E80 up counts, supplementary planes included: 'A' (0x41) prefers the
// English face, while U+4E2D and U+1F600 prefer the Chinese one.
bool IsChinese(uint32_t cp) {
  return cp >= 0x2E80;  // CJK radicals onwards: punctuation, ideographs, full-width forms
}

// Caches grow with every family and size tried; past these they start afresh.
constexpr std::size_t kMaxFaces = 16;
// Both limits are checked only in Refresh, so lookups between two refreshes can push a cache past
// them.
constexpr std::size_t kMaxMatches = 64;
// Asking fontconfig whether its files changed stats every configuration file and font
// folder, some tenths of a millisecond; a preview redrawn on every keystroke asks at most
// this often (fontconfig itself rescans every 30 seconds at most). Its change times count
// in whole seconds anyway.
constexpr std::chrono::milliseconds kRecheckInterval(1000);

// The environment that decides which configuration fontconfig loads.
std::string FontconfigEnvironment() {
  // Each value ends with a NUL separator, so FILE="ab", PATH="" yields a different key from
  // FILE="a", PATH="b".
  std::string env;
  for (const char *name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"}) {
    const char *value = std::getenv(name);
    env += value ? value : "\x01";  // unset differs from empty
    env += '\0';
  }
  return env;
}

}  // namespace

// Everything fontconfig and FreeType handed out under one configuration; replacing the Cache
// releases it all together.
struct FontCatalog::Cache {
  FcConfig *config = nullptr;
  std::string environment;
  std::chrono::steady_clock::time_point checked;  // last asked whether config is current
  FT_Library library = nullptr;
  std::map<std::pair<std::string, int>, FontFile> matches;     // (family, pixel size)
  std::map<std::pair<std::string, int>, FT_Face> faces;        // (path, index); null: unusable
  // A null size, like a null face, is cached too, so a failing file or size is not retried until
  // the cache is trimmed or rebuilt.
  std::map<std::tuple<std::string, int, int>, FT_Size> sizes;  // (path, index, pixel size)

  // Faces are released before the library that created them, and the configuration goes last.
  ~Cache() {
    // Sizes belong to their faces and go with them.
    for (auto &entry : faces) {
      if (entry.second) FT_Done_Face(entry.second);
    }
    if (library) FT_Done_FreeType(library);
    if (config) FcConfigDestroy(config);
  }
};

FontCatalog::FontCatalog() = default;

FontCatalog::~FontCatalog() = default;

std::mutex &FontCatalog::Mutex() {
  static std::mutex mutex;
  return mutex;
}

// Sizes obtained before a Refresh that rebuilds the cache or trims its faces are released by that
// Refresh.
FontCatalog &FontCatalog::Current() {
  static FontCatalog catalog;
  catalog.Refresh();
  return catalog;
}

// Asks fontconfig only when a second has passed since the last question. With a check at 0 s,
// calls at 0.2 s and 0.9 s return true at once, and a call at 1.1 s stamps the time and asks.
bool FontCatalog::UpToDate() {
  const auto now = std::chrono::steady_clock::now();
  if (now - cache_->checked < kRecheckInterval) return true;
  cache_->checked = now;
  return FcConfigUptoDate(cache_->config);
}

// Because of the short-circuit order, UpToDate is consulted, and its timestamp moved on, only when
// a cache exists with a loaded configuration and an unchanged environment.
void FontCatalog::Refresh() {
  const std::string environment = FontconfigEnvironment();
  if (cache_ && cache_->config && cache_->environment == environment && UpToDate()) {
    if (cache_->faces.size() > kMaxFaces) {
      // The sizes map is emptied first because each size dies with its face, which would leave the
      // map holding released pointers.
      cache_->sizes.clear();
      for (auto &entry : cache_->faces) {
        if (entry.second) FT_Done_Face(entry.second);
      }
      cache_->faces.clear();
    }
    if (cache_->matches.size() > kMaxMatches) cache_->matches.clear();
    return;
  }
  cache_.reset();  // faces first, then the old configuration
  auto cache = std::make_unique<Cache>();
  cache->environment = environment;
  // This may return null. Match then returns an empty file, and the next Refresh tries to build
  // the cache again, because it keeps a cache only when it has a configuration.
  cache->config = FcInitLoadConfigAndFonts();
  cache->checked = std::chrono::steady_clock::now();
  // A null library makes SizedFace return null, so text drawn without it leaves only gaps.
  if (FT_Init_FreeType(&cache->library) != 0) cache->library = nullptr;
  cache_ = std::move(cache);
}

// Results are cached by (family, size), failed ones with an empty path included. The pattern
// always asks for zh-cn coverage and a scalable font, and the family only when it is given. The
// configuration's and the default substitutions are applied before matching, as fontconfig
// expects.
FontCatalog::FontFile FontCatalog::Match(const std::string &family, int pixelSize) const {
  FontFile file;
  FcConfig *config = cache_ ? cache_->config : nullptr;
  if (!config) return file;
  const auto key = std::make_pair(family, pixelSize);
  if (auto known = cache_->matches.find(key); known != cache_->matches.end()) {
    return known->second;
  }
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
      // The face index is read only when a file path was found.
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) file.index = index;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  cache_->matches.emplace(key, file);
  return file;
}

// Uses two cache levels: one face per (path, index), opened once, and one size per (path, index,
// pixel size). The result is an FT_Size behind void*.
void *FontCatalog::SizedFace(const FontFile &file, int pixelSize) const {
  if (!cache_ || !cache_->library || file.path.empty()) return nullptr;
  const auto sizeKey = std::make_tuple(file.path, file.index, pixelSize);
  if (auto known = cache_->sizes.find(sizeKey); known != cache_->sizes.end()) {
    return known->second;
  }
  const auto faceKey = std::make_pair(file.path, file.index);
  auto faceEntry = cache_->faces.find(faceKey);
  if (faceEntry == cache_->faces.end()) {
    FT_Face face = nullptr;
    if (FT_New_Face(cache_->library, file.path.c_str(), file.index, &face) != 0) face = nullptr;
    faceEntry = cache_->faces.emplace(faceKey, face).first;
  }
  FT_Face face = faceEntry->second;
  FT_Size size = nullptr;
  // A separate size object per pixel size lets several sizes of one face coexist. It is activated
  // before FT_Set_Pixel_Sizes because that call sets the face's active size.
  if (face && FT_New_Size(face, &size) == 0) {
    if (FT_Activate_Size(size) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
      FT_Done_Size(size);
      size = nullptr;
    }
  }
  cache_->sizes.emplace(sizeKey, size);
  return size;
}

struct TextPainter::Faces {
  FT_Size chinese = nullptr;
  FT_Size english = nullptr;
};

TextPainter::TextPainter(const FontCatalog &fonts, const std::string &chineseFamily,
                         const std::string &englishFamily, int pixelSize)
    : faces_(std::make_unique<Faces>()) {
  // Pixel size 0 becomes 18, and 300 is clamped to 256.
  if (pixelSize < 1) pixelSize = 18;
  pixelSize = std::min(pixelSize, 256);
  auto open = [&](const std::string &family) {
    return static_cast<FT_Size>(fonts.SizedFace(fonts.Match(family, pixelSize), pixelSize));
  };
  faces_->chinese = open(chineseFamily);
  faces_->english = open(englishFamily);
  int ascent = 0, descent = 0;
  for (FT_Size size : {faces_->chinese, faces_->english}) {
    if (!size) continue;
    // Metrics are 26.6 fixed point, and adding 63 rounds up: an ascender of 1088 gives 17 px,
    // while 1090 gives 18.
    ascent = std::max(ascent, static_cast<int>((size->metrics.ascender + 63) >> 6));
    descent = std::max(descent, static_cast<int>((-size->metrics.descender + 63) >> 6));
  }
  // Neither face opened: with pixel size 18 this gives ascent 18, descent 4, line height 22.
  if (ascent + descent == 0) {
    ascent = pixelSize;
    descent = pixelSize / 4;
  }
  ascent_ = ascent;
  lineHeight_ = ascent + descent;
}

TextPainter::~TextPainter() = default;

int TextPainter::Measure(const std::string &utf8) {
  // A null canvas loads glyphs for their advance without rendering them.
  return Run(nullptr, 0, 0, utf8, 0);
}

int TextPainter::Draw(Canvas &canvas, int x, int y, const std::string &utf8, uint32_t pixel) {
  return Run(&canvas, x, y, utf8, pixel);
}

int TextPainter::Run(Canvas *canvas, int x, int y, const std::string &utf8, uint32_t pixel) {
  const std::u16string units = platform::Utf8ToUtf16(utf8);
  int pen = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      // For example, the units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone
      // surrogate passes on as its own code unit.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00u);
    }
    FT_Size first = IsChinese(cp) ? faces_->chinese : faces_->english;
    FT_Size second = first == faces_->chinese ? faces_->english : faces_->chinese;
    FT_Size size = first;
    FT_UInt glyph = size ? FT_Get_Char_Index(size->face, cp) : 0;
    // The other face is used when it has the glyph, or when the preferred face is missing
    // altogether. When both lack the glyph, the preferred face draws glyph 0.
    if (glyph == 0 && second) {
      const FT_UInt other = FT_Get_Char_Index(second->face, cp);
      if (other != 0 || !size) {
        size = second;
        glyph = other;
      }
    }
    if (!size) {
      pen += lineHeight_ / 2;  // no font at all: leave a gap
      continue;
    }
    FT_Face face = size->face;
    // Both faces may have several sizes, so this one is made active before loading. On failure the
    // character is skipped with no advance.
    if (FT_Activate_Size(size) != 0) continue;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) continue;
    if (canvas && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap &bm = face->glyph->bitmap;
      const int left = x + pen + face->glyph->bitmap_left;
      // The baseline lies at y + ascent_, and bitmap_top counts upwards from it.
      const int top = y + ascent_ - face->glyph->bitmap_top;
      for (unsigned row = 0; row < bm.rows; ++row) {
        // Pitch may be negative, so the row offset is computed as a signed value.
        const unsigned char *line = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col) {
          uint8_t coverage = 0;
          if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            coverage = line[col];
          } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            // In mono bitmaps the leftmost pixel is the high bit of each byte. Other pixel modes
            // are drawn with zero coverage.
            coverage = (line[col / 8] & (0x80 >> (col % 8))) ? 255 : 0;
          }
          canvas->Cover(left + static_cast<int>(col), top + static_cast<int>(row), pixel, coverage);
        }
      }
    }
    // The advance is rounded to the nearest pixel: 1000/64 = 15.6 becomes 16.
    pen += static_cast<int>((face->glyph->advance.x + 32) >> 6);
  }
  return pen;
}

}  // namespace morvik6ime
