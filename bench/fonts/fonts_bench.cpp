// Coverage of a font collection (default: Debian's Noto Sans CJK collection, every face):
// our reader marking the code points below U+30000 of every face's cmap ranges, against
// FreeType walking each face's Unicode charmap code point by code point. Both open the
// file anew each iteration. The path can be changed with MORVIK_BENCH_FONT.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lookup/uCMapDecoder.h"
#include "lookup/uOpenTypeFont.h"

namespace {

std::string FontPath() {
  const char *p = std::getenv("MORVIK_BENCH_FONT");
  return p != nullptr ? p : "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
}

void BM_CoverageOurReader(benchmark::State &state) {
  const std::string path = FontPath();
  // One flag byte per code point below kCoveredCodePoints, cleared for each face, so overlapping
  // ranges and duplicate entries count once.
  std::vector<std::uint8_t> covered(lookup::kCoveredCodePoints);
  std::size_t total = 0;
  for (auto _ : state) {
    lookup::TOpenTypeFontFile font(path);
    lookup::TRanges_cmap ranges;
    // Reset each iteration and summed over faces, so the counter reports the last iteration and a
    // code point found in several faces counts once per face.
    total = 0;
    for (const lookup::TItem_FontName &f : font.GetFontNames()) {
      std::memset(covered.data(), 0, covered.size());
      font.ReadCMapRanges(f.FontIndex, ranges);
      for (const lookup::TRange_cmap &r : ranges) {
        if (r.First >= lookup::kCoveredCodePoints) continue;
        // A range that crosses the limit is cut to it; the byte count is last - First + 1, so
        // First 65 and Last 90 set 26 flags.
        const std::uint32_t last = std::min<std::uint32_t>(r.Last, lookup::kCoveredCodePoints - 1);
        std::memset(&covered[r.First], 1, last - r.First + 1);
      }
      for (std::uint8_t c : covered) total += c;
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["code_points"] = static_cast<double>(total);
}

void BM_CoverageFreeType(benchmark::State &state) {
  const std::string path = FontPath();
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    state.SkipWithError("FT_Init_FreeType failed");
    return;
  }
  std::vector<std::uint8_t> covered(lookup::kCoveredCodePoints);
  std::size_t total = 0;
  for (auto _ : state) {
    FT_Face probe = nullptr;
    // Face index -1 makes FreeType only read the collection's face count, which the loop below
    // then opens one by one.
    if (FT_New_Face(library, path.c_str(), -1, &probe) != 0) {
      state.SkipWithError("FT_New_Face failed");
      break;
    }
    const FT_Long faces = probe->num_faces;
    FT_Done_Face(probe);
    total = 0;
    for (FT_Long i = 0; i < faces; ++i) {
      FT_Face face = nullptr;
      // A face that fails to open is skipped and adds nothing to the total.
      if (FT_New_Face(library, path.c_str(), i, &face) != 0) continue;
      std::memset(covered.data(), 0, covered.size());
      FT_UInt glyph = 0;
      // FreeType returns glyph index 0 once the charmap has no further code point, which ends the
      // walk.
      for (FT_ULong cp = FT_Get_First_Char(face, &glyph); glyph != 0;
           cp = FT_Get_Next_Char(face, cp, &glyph)) {
        if (cp < lookup::kCoveredCodePoints) covered[cp] = 1;
      }
      for (std::uint8_t c : covered) total += c;
      FT_Done_Face(face);
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["code_points"] = static_cast<double>(total);
  // Reached after a failed open's break as well, so the library is released then too.
  FT_Done_FreeType(library);
}

BENCHMARK(BM_CoverageOurReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoverageFreeType)->Unit(benchmark::kMillisecond);

}  // namespace
