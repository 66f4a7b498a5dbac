#include "platform/fonts/font_families.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace platform {

std::vector<std::string> ScalableFontFamilies() {
  std::vector<std::string> families;
  // A configuration of our own, so a change of FONTCONFIG_FILE or of the installed fonts
  // is seen by the next call.
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfigAndFonts(),
                                                               &FcConfigDestroy);
  if (!config) return families;
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                  &FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
      FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, FC_OUTLINE, FC_SCALABLE, nullptr),
      &FcObjectSetDestroy);
  if (!pattern || !objects) return families;
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
      FcFontList(config.get(), pattern.get(), objects.get()), &FcFontSetDestroy);
  if (!fonts) return families;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern *font = fonts->fonts[i];
    FcBool outline = FcFalse, scalable = FcFalse;
    FcChar8 *format = nullptr;
    if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) continue;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) {
      continue;
    }
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) continue;
    const std::string fmt = reinterpret_cast<const char *>(format);
    if (fmt != "TrueType" && fmt != "CFF") continue;
    FcChar8 *family = nullptr;
    for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
      families.emplace_back(reinterpret_cast<const char *>(family));
    }
  }
  return families;
}

}  // namespace platform
