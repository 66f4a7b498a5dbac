// The configuration holder of the theme editor and the conversions and file helpers its
// units share: value texts of theme.ini, fixed-size character arrays of the configuration
// record, the temporary and theme folders, folder deletion and the installed font families.
//
// Texts are UTF-8 unless they are record slots (UTF-16). Comparisons of keys and of the
// fixed words of theme.ini ignore case. The helpers keep no state; the holder belongs to
// the program's one (window) thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "themetool/uPubDefs.h"

namespace themetool {

// ---- Value texts ------------------------------------------------------------------------

// "0x" and the value as (at least) six upper-case hexadecimal digits.
std::string ColorToHexText(int32_t colour);
// "平铺" 0, "拉伸" 1, anything else def.
int32_t TextToDrawMode(std::string_view text, int32_t def);
// Empty text def; "是" 1; any other text 0.
int32_t TextToYesNo(std::string_view text, int32_t def);
// Exchanges bits 0..7 and 16..23, keeps 8..15 and clears 24..31: 0xRRGGBB <-> 0x00BBGGRR.
int32_t SwapRGB(int32_t value);
// An integer as theme.ini writes it: optional blanks, an optional sign, then decimal digits
// or hexadecimal ones after "$", "0x" or "x" (up to 32 bits). def for anything else,
// including empty text and decimal values outside 32 bits.
int32_t StrToIntDef(std::string_view text, int32_t def);
// A colour text (0xRRGGBB, decimal accepted) as the record holds it: SwapRGB of the value,
// or of def (given as 0xRRGGBB) when the text does not parse.
int32_t TextToColor(std::string_view text, int32_t def);

// Equal ignoring case (ASCII, Latin-1, Greek, Cyrillic and full-width letters).
bool SameText(std::string_view a, std::string_view b);

// ---- Paths ----------------------------------------------------------------------------

// The part after the last '/' or '\' (a path read from a theme file may use either).
std::string ExtractFileName(std::string_view path);
// The part before the last '/' or '\', without it; "" for a bare name.
std::string ExtractFileDir(std::string_view path);
// The text equals its own file-name part (case-insensitively); "" counts as bare.
bool IsBareFileName(std::string_view path);

// A new private folder (mode 0700) for an export, in $TMPDIR (else /tmp), named
// "mvktheme." and six random characters, without a trailing '/'. "" when it could not be
// made. Each call makes another folder; the caller removes it with DeleteFolder.
std::string GetTempThemeFolder();
// The common data folder followed by "morvik6/theme/".
std::string GetThemeRoot();
// Deletes path and everything in it, silently. A symbolic link inside is removed as a
// link; nothing outside path is touched, even when a link points there, and a path that
// is itself a link loses only the link. A trailing '/' is ignored. True when everything
// was deleted; false for an empty or missing path or when anything stays.
bool DeleteFolder(const std::string &path);

// ---- Fixed-size character arrays ------------------------------------------------------

// The units before the first NUL (all high + 1 when there is none), without trailing
// units 0..32.
std::u16string FixedToString(const char16_t *units, int high);
// Zeroes units[0..high], then copies the first min(size, high + 1) units of text; a text
// of high + 1 units or more leaves no NUL.
void StringToFixed(std::u16string_view text, char16_t *units, int high);
// The text in code page 936 (characters it lacks become '?'); zeroes bytes[0..high], then
// copies the first min(size, high + 1) bytes, possibly half a double-byte character.
void StringToFixedAnsi(std::u16string_view text, char *bytes, int high);

// Record slots (256 units) as UTF-8 and back.
std::string SlotToString(const char16_t *slot);
void StringToSlot(std::string_view text, char16_t *slot);

// ---- Fonts ----------------------------------------------------------------------------

// The installed scalable font families with TrueType or OpenType outlines, every name a
// family is known by, sorted case-insensitively, without duplicates, empty names or names
// starting with '@'.
std::vector<std::string> GetFontFamilies();

// ---- The editor's apply step ------------------------------------------------------------

// The grid's image value as the module should open it: with currentFile set, a bare file
// name (not empty) is taken from currentFile's folder; otherwise the value as it stands.
std::string ResolveGridImage(const std::string &currentFile, const std::string &value);

// Writes the 80 row values (UTF-8, row i of TThemeSet; missing rows count as empty) into
// the record as the editor applies its grid: the theme name, images (ResolveGridImage)
// and fonts as they stand; integers, colours and draw modes parsed with their row's
// default; an empty Tab扩展时使用竖排背景 as yes; ForcedA, ForcedB and ExpandEnabled set to
// 1 and PreviewDerived recomputed. 主题背景色 has no field and is left to the window.
void GridValuesToRecord(const std::vector<std::string> &values, const std::string &currentFile,
                        TIMConfigRecord &record);

// PreviewDerived := 1 when ForcedA is not 1 and ForcedB is 1, else 0.
void UpdatePreviewDerived(TIMConfigRecord &record);

// ---- The configuration holder ---------------------------------------------------------

class TIMThemeManager;

class TIMConfig {
 public:
  TIMConfig();
  ~TIMConfig();
  TIMConfig(const TIMConfig &) = delete;
  TIMConfig &operator=(const TIMConfig &) = delete;

  // Lets the input method's module fill Loaded, then normalises it.
  void LoadIMConfig();
  // Rewrites each of the record's 74 text slots through FixedToString and StringToFixed,
  // so a slot holds its text without trailing blanks and zeroes after it; every other
  // byte stays.
  void NormalizeIMConfig();

  // The record as the module filled it, then normalised; all zero before LoadIMConfig.
  TIMConfigRecord &Loaded() { return *loaded_; }
  const TIMConfigRecord &Loaded() const { return *loaded_; }

  // The installed themes (uThemeManager.h), scanned when the holder was made.
  TIMThemeManager &ThemeManager() { return *theme_manager_; }

 private:
  std::unique_ptr<TIMConfigRecord> loaded_;
  std::unique_ptr<TIMThemeManager> theme_manager_;
};

// The process-wide holder, made on first use and freed at program end.
TIMConfig &IMConfig();

// The normalisation of LoadIMConfig on any record.
void NormalizeRecord(TIMConfigRecord &record);

}  // namespace themetool
