// The catalogue of installed font faces and the coverage builder: for a face name, which
// code points below U+30000 the face can show, counting the fonts that the fallback and
// font-link settings add under it.
//
// The catalogue is built once from a font-settings source (platform/fonts/font_settings.h):
// every listed font file is read once for its face names; a file that cannot be opened
// or holds no readable font is kept as a file row without faces, so one bad file does not
// cost the others. Face names compare with case ignored; file paths compare exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/uCMapDecoder.h"
#include "lookup/uOpenTypeFont.h"
#include "platform/fonts/font_settings.h"

namespace lookup {

struct TItem_FaceAndFile {
  std::string Face;
  std::string File;
};
using TItems_FacesAndFiles = std::vector<TItem_FaceAndFile>;

struct TCache_Font {
  std::uint16_t FontIndex = 0;
  int NameCount = 0;
  std::vector<std::string> Names;
};
using TCaches_Fonts = std::vector<TCache_Font>;

struct TItem_FileToFont {
  std::string Path;
  int FontCount = 0;  // named fonts; 0 until the file has been read
  TCaches_Fonts Fonts;
};

struct TItem_FontToFile {
  std::string Face;
  int FileRow = -1;
  std::uint16_t NameIndex = 0;     // within its font's names
  std::uint16_t FontPosition = 0;  // index into the file row's Fonts
};

struct TItem_FallBackByFace {
  std::string Face;
  int FaceIndex = -1;
  int Plane1 = -1;
  int Plane2 = -1;
};
using TItems_FallBackByFace = std::vector<TItem_FallBackByFace>;

struct TItem_FontLink_Original {
  std::string Face;
  int FaceIndex = -1;
  int LinkCount = 0;
  std::vector<std::string> Links;  // linked face names, sorted and unique (case ignored)
};
using TFontLinks_Original = std::vector<TItem_FontLink_Original>;

struct TItem_FontLink {
  std::string Face;
  int LinkCount = 0;
  bool Filled = false;
  std::vector<int> Links;  // face indices
};
using TFontLinks = std::vector<TItem_FontLink>;

// Why a font adds to a face's coverage; the number is the kind's stored value.
enum class TCoverageKind { Own = 0, Link = 1, GlobalFallback = 2, FaceFallback = 3, Default = 4 };
// "本身", "链接", "通用回退", "定向回退", "缺省".
const char *CoverageKindLabel(TCoverageKind kind);

// Face names of a font-list value name: "SimSun & NSimSun (TrueType)" gives SimSun and
// NSimSun; a name ending in ")" without "(" gives none.
std::vector<std::string> SplitFontValueName(const std::string &valueName);

class TFontTools {
 public:
  // Builds the catalogue from settings. Unreadable font files are skipped.
  explicit TFontTools(const platform::FontSettings &settings);
  TFontTools(const TFontTools &) = delete;
  TFontTools &operator=(const TFontTools &) = delete;

  // The process-wide catalogue, built from platform::ReadFontSettings() on first use (any
  // thread; the first call builds it once) and kept until the process ends.
  static TFontTools &FontTools();

  // Writes the coverage of face into buffer: a 0x6000-byte bitmap (bit cp & 7 of byte
  // cp / 8 set when U+cp is covered), then the contributing fonts as UTF-16LE text,
  // "name{label}|name{label}...", and one zero unit. Returns the bytes written: 0 (buffer
  // emptied) when the face is unknown. A face that is not installed is looked up through
  // the settings' substitutes, then (fontconfig) through fontconfig's match.
  // Any thread; calls are serialised.
  int BuildCoverage(const std::string &face, std::vector<std::uint8_t> &buffer);

  // Lookups over the sorted tables; -1 when absent. Faces ignore case, paths do not.
  int FindFaceIndex(std::string_view name) const;
  int FindFontFile(std::string_view path) const;
  // Position of the first font of the row that has that name (case ignored), or -1.
  int FindFontInFile(int fileRow, std::string_view name) const;
  // Equal indices, or entries in the same font of the same file; -1 matches nothing.
  bool SameFont(int a, int b) const;

  // Read-only views of the catalogue (same thread as construction, or after it).
  const std::vector<TItem_FileToFont> &Files() const { return files_; }
  const std::vector<TItem_FontToFile> &Faces() const { return faces_; }
  const std::string &DefaultFaceName() const { return defaultFace_; }
  const TFontLinks &LinkTable() const { return links_; }
  int LinkedFaceCount() const { return linkedFaceCount_; }
  const TItems_FallBackByFace &FallBacks() const { return fallBacks_; }

 private:
  void LoadFontFiles(const platform::FontSettings &settings);
  void ScanFonts();
  void ReadFallbackSettings(const platform::FontSettings &settings);
  void BuildLinkTable();
  bool ParseSystemLinkEntry(const std::string &entry, std::string &linkedName) const;
  std::string InFontsFolder(const std::string &path) const;
  TOpenTypeFontFile *OpenFontFile(int fileRow);
  int ResolveFace(const std::string &face);
  void AddFontCoverage(int faceIndex, std::uint32_t low, std::uint32_t high, TCoverageKind kind,
                       std::vector<std::string> &entries);

  std::string fontsFolder_;
  std::string defaultFace_;
  int surrogate_ = 0;
  int plane1_ = -1;
  int plane2_ = -1;
  TItems_FallBackByFace fallBacks_;
  int linkedFaceCount_ = 0;
  std::unique_ptr<TOpenTypeFontFile> openFile_;
  int openRow_ = -1;
  std::vector<std::uint8_t> coverage_;  // one byte per code point below kCoveredCodePoints
  std::vector<TItem_FileToFont> files_;
  std::vector<TItem_FontToFile> faces_;
  TFontLinks_Original systemLinks_;
  TFontLinks links_;
  std::vector<std::pair<std::string, std::string>> substitutes_;
  bool matchMissingFaces_ = false;
  std::mutex mutex_;  // BuildCoverage
};

}  // namespace lookup
