/*
 * Catalogues installed font files and their face names from the platform settings, then builds
 * per-face coverage bitmaps from them. The constructor's order matters. LoadFontFiles gathers
 * sorted, unique paths, and ScanFonts opens each one to record its fonts and a name-sorted,
 * deduplicated face table. ReadFallbackSettings then resolves surrogate fallbacks and system links
 * against that table, and BuildLinkTable maps the links to face indices. BuildCoverage, under the
 * mutex, resolves a face and ORs the cmap ranges of the face, its plane fallbacks, the default
 * face and its linked faces into a byte-per-code-point array. It then packs that array into a
 * bitmap followed by a UTF-16LE list of what contributed. At most one font file is open at a time,
 * tracked by openFile_ and openRow_.
 */
#include "lookup/uFontUtils.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "chardata/uCommonFuns.h"

namespace lookup {
namespace {

// Caps the description entries only; coverage from later contributions is still added.
constexpr std::size_t kMaxContributions = 128;

std::string Trim(const std::string &s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

std::vector<std::string> SplitFields(const std::string &text, char delimiter) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Empty fields are dropped, so "a&&b" gives a and b and an empty text gives nothing.
  while (start <= text.size()) {
    std::size_t at = text.find(delimiter, start);
    if (at == std::string::npos) at = text.size();
    if (at > start) out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return out;
}

// Font files are TrueType or OpenType, single or collections.
bool IsFontFileName(const std::string &path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char &c : ext) {
    // Only ASCII is upper-cased, so "x.ttf" matches; a name without an extension never does.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return ext == ".TTC" || ext == ".TTF" || ext == ".OTF";
}

// Sorted with case ignored; of names equal but for case the last stays.
void SortUniqueNoCase(std::vector<std::string> &items) {
  // The stable sort keeps input order among names equal but for case, which lets the loop below
  // keep the last of each run.
  std::stable_sort(items.begin(), items.end(), [](const std::string &a, const std::string &b) {
    return CompareFaceNames(a, b) < 0;
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i + 1 < items.size() && CompareFaceNames(items[i], items[i + 1]) == 0) continue;
    out.push_back(std::move(items[i]));
  }
  items = std::move(out);
}

}  // namespace

const char *CoverageKindLabel(TCoverageKind kind) {
  switch (kind) {
    case TCoverageKind::Own:
      return "本身";
    case TCoverageKind::Link:
      return "链接";
    case TCoverageKind::GlobalFallback:
      return "通用回退";
    case TCoverageKind::FaceFallback:
      return "定向回退";
    case TCoverageKind::Default:
      return "缺省";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

std::vector<std::string> SplitFontValueName(const std::string &valueName) {
  std::string name = valueName;
  // "A & B (TrueType)" loses its bracketed suffix and gives A and B. A trailing ")" without "("
  // gives no faces, which LoadFontFiles treats as unusable.
  if (!name.empty() && name.back() == ')') {
    const std::size_t open = name.rfind('(');
    if (open == std::string::npos) return {};
    name = name.substr(0, open);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= 32) name.pop_back();
  }
  std::vector<std::string> faces;
  for (const std::string &field : SplitFields(name, '&')) {
    std::string face = Trim(field);
    if (!face.empty()) faces.push_back(std::move(face));
  }
  return faces;
}

TFontTools::TFontTools(const platform::FontSettings &settings)
    : fontsFolder_(settings.FontsFolder),
      substitutes_(settings.Substitutes),
      matchMissingFaces_(settings.MatchMissingFaces) {
  // Each step uses the tables the previous ones built, so this order must be kept.
  LoadFontFiles(settings);
  ScanFonts();
  ReadFallbackSettings(settings);
  BuildLinkTable();
  openFile_.reset();  // the catalogue keeps no file open between coverage requests
  openRow_ = -1;
}

TFontTools &TFontTools::FontTools() {
  static TFontTools tools(platform::ReadFontSettings());
  return tools;
}

std::string TFontTools::InFontsFolder(const std::string &path) const {
  // Any path containing a slash is used as given; a bare file name is joined to the fonts folder.
  if (path.find('/') != std::string::npos) return path;
  return fontsFolder_ + "/" + path;
}

void TFontTools::LoadFontFiles(const platform::FontSettings &settings) {
  std::vector<std::string> paths;
  for (const platform::FontFileEntry &entry : settings.FontFiles) {
    const std::string name = Trim(entry.ValueName);
    const std::string path = InFontsFolder(entry.Path);
    // An entry is kept only if it has a font extension, exists, is not a directory and its value
    // name yields a face. Only the path is kept.
    if (!IsFontFileName(path)) continue;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec)) continue;
    if (SplitFontValueName(name).empty()) continue;
    paths.push_back(path);
  }
  // Paths are compared exactly: on Linux two names that differ in case are two files.
  std::sort(paths.begin(), paths.end());
  // unique works here only because the sort put equal paths next to each other. The sorted order
  // is what FindFontFile's binary search relies on.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  for (std::string &path : paths) files_.push_back({std::move(path), 0, {}});
}

TOpenTypeFontFile *TFontTools::OpenFontFile(int fileRow) {
  // The open file is reused when the same row is asked for again.
  if (openFile_ && openRow_ == fileRow) return openFile_.get();
  // The old file is released before the new one is opened. If the constructor throws, the pointer
  // is null and the row is -1, which match.
  openFile_.reset();
  openRow_ = -1;
  openFile_ = std::make_unique<TOpenTypeFontFile>(files_[fileRow].Path);
  openRow_ = fileRow;
  TItem_FileToFont &row = files_[fileRow];
  // A row's fonts are recorded on its first open only; a file with no fonts keeps FontCount 0 and
  // is read again on every open.
  if (row.FontCount == 0) {
    for (const TItem_FontName &font : openFile_->GetFontNames()) {
      row.Fonts.push_back({font.FontIndex, static_cast<int>(font.Names.size()), font.Names});
    }
    row.FontCount = static_cast<int>(row.Fonts.size());
  }
  return openFile_.get();
}

void TFontTools::ScanFonts() {
  for (int row = 0; row < static_cast<int>(files_.size()); ++row) {
    try {
      OpenFontFile(row);
    } catch (const std::exception &) {
      continue;  // unreadable: the row stays, without faces
    }
    const TCaches_Fonts &fonts = files_[row].Fonts;
    for (std::size_t pos = 0; pos < fonts.size(); ++pos) {
      for (std::size_t n = 0; n < fonts[pos].Names.size(); ++n) {
        // Each name of each font becomes one face entry carrying its row, its name position and
        // its font position.
        faces_.push_back({fonts[pos].Names[n], row, static_cast<std::uint16_t>(n),
                          static_cast<std::uint16_t>(pos)});
      }
    }
  }
  // Ties in name are broken by file row, and the stable sort keeps font order within a row. This
  // name order is also what FindFaceIndex's binary search needs.
  std::stable_sort(faces_.begin(), faces_.end(),
                   [](const TItem_FontToFile &a, const TItem_FontToFile &b) {
                     const int c = CompareFaceNames(a.Face, b.Face);
                     return c != 0 ? c < 0 : a.FileRow < b.FileRow;
                   });
  // Of faces with one name, the one in the lowest file row (first font within it) stays.
  faces_.erase(std::unique(faces_.begin(), faces_.end(),
                           [](const TItem_FontToFile &a, const TItem_FontToFile &b) {
                             return CompareFaceNames(a.Face, b.Face) == 0;
                           }),
               faces_.end());
}

int TFontTools::FindFaceIndex(std::string_view name) const {
  // Binary search over faces_, which must be sorted by CompareFaceNames as ScanFonts leaves it.
  auto it = std::lower_bound(faces_.begin(), faces_.end(), name,
                             [](const TItem_FontToFile &f, std::string_view n) {
                               return CompareFaceNames(f.Face, n) < 0;
                             });
  if (it == faces_.end() || CompareFaceNames(it->Face, name) != 0) return -1;
  return static_cast<int>(it - faces_.begin());
}

int TFontTools::FindFontFile(std::string_view path) const {
  auto it =
      std::lower_bound(files_.begin(), files_.end(), path,
                       [](const TItem_FileToFont &f, std::string_view p) { return f.Path < p; });
  if (it == files_.end() || it->Path != path) return -1;
  return static_cast<int>(it - files_.begin());
}

int TFontTools::FindFontInFile(int fileRow, std::string_view name) const {
  if (fileRow < 0 || fileRow >= static_cast<int>(files_.size())) return -1;
  const TCaches_Fonts &fonts = files_[fileRow].Fonts;
  // Returns the position of the font within the file, not of the matching name.
  for (std::size_t pos = 0; pos < fonts.size(); ++pos) {
    for (const std::string &n : fonts[pos].Names) {
      if (CompareFaceNames(n, name) == 0) return static_cast<int>(pos);
    }
  }
  return -1;
}

bool TFontTools::SameFont(int a, int b) const {
  const int n = static_cast<int>(faces_.size());
  if (a < 0 || b < 0 || a >= n || b >= n) return false;
  if (a == b) return true;
  // Two entries are one font when they share a file row and font position, such as two names of
  // one font.
  return faces_[a].FileRow == faces_[b].FileRow && faces_[a].FontPosition == faces_[b].FontPosition;
}

void TFontTools::ReadFallbackSettings(const platform::FontSettings &settings) {
  // An empty name gives -1 without a search.
  auto known = [this](const std::string &name) { return name.empty() ? -1 : FindFaceIndex(name); };
  defaultFace_ = settings.DefaultFace;
  surrogate_ = settings.Surrogate;
  if (settings.HasSurrogateFallback) {
    plane1_ = known(settings.Plane1);
    plane2_ = known(settings.Plane2);
  }
  for (const platform::SurrogateFallbackEntry &e : settings.SurrogateFallbacks) {
    const int face = known(e.Face);
    if (face < 0) continue;
    TItem_FallBackByFace record{e.Face, face, known(e.Plane1), known(e.Plane2)};
    // A per-face record is kept only when its face resolves and at least one of its planes does.
    if (record.Plane1 >= 0 || record.Plane2 >= 0) fallBacks_.push_back(std::move(record));
  }

  std::vector<std::string> names;
  for (const platform::SystemLinkEntry &e : settings.SystemLinks) names.push_back(e.Face);
  // Linked faces are handled once per name, ignoring case. A resolved face gets a record even when
  // none of its links parse.
  SortUniqueNoCase(names);
  for (const std::string &name : names) {
    const int face = FindFaceIndex(name);
    if (face < 0) continue;
    TItem_FontLink_Original record{name, face, 0, {}};
    for (const platform::SystemLinkEntry &e : settings.SystemLinks) {
      if (CompareFaceNames(e.Face, name) != 0) continue;
      for (const std::string &link : e.Links) {
        std::string linked;
        if (ParseSystemLinkEntry(link, linked)) record.Links.push_back(std::move(linked));
      }
      break;  // the first entry of that name counts
    }
    // The links are also sorted, and names differing only in case are merged.
    SortUniqueNoCase(record.Links);
    record.LinkCount = static_cast<int>(record.Links.size());
    systemLinks_.push_back(std::move(record));
  }
}

bool TFontTools::ParseSystemLinkEntry(const std::string &entry, std::string &linkedName) const {
  std::vector<std::string> fields;
  for (const std::string &f : SplitFields(entry, ',')) {
    std::string t = Trim(f);
    if (!t.empty()) fields.push_back(std::move(t));
  }
  // The first field must name a font file, resolved against the fonts folder and present in the
  // catalogue.
  if (fields.empty() || !IsFontFileName(fields[0])) return false;
  const int row = FindFontFile(InFontsFolder(fields[0]));
  if (row < 0) return false;
  const TCaches_Fonts &fonts = files_[row].Fonts;
  // For a single-font file the second field is ignored and the font's first name is used. A
  // collection needs a second field naming one of its fonts, as in "x.ttc,Name".
  if (fonts.size() == 1) {
    linkedName = fonts[0].Names.front();
    return true;
  }
  if (fields.size() < 2 || FindFontInFile(row, fields[1]) < 0) return false;
  linkedName = fields[1];
  return true;
}

void TFontTools::BuildLinkTable() {
  if (faces_.empty()) return;
  // There is one slot per face; slots of faces without a system-link record stay unfilled.
  links_.assign(faces_.size(), {});
  for (const TItem_FontLink_Original &record : systemLinks_) {
    TItem_FontLink &entry = links_[record.FaceIndex];
    entry.Face = record.Face;
    entry.Filled = true;
    for (const std::string &name : record.Links) {
      const int linked = FindFaceIndex(name);
      // Links that resolve to the face's own font are dropped.
      if (linked >= 0 && !SameFont(linked, record.FaceIndex)) entry.Links.push_back(linked);
    }
    entry.LinkCount = static_cast<int>(entry.Links.size());
  }
  linkedFaceCount_ = static_cast<int>(std::count_if(
      links_.begin(), links_.end(), [](const TItem_FontLink &l) { return l.LinkCount > 0; }));
}

int TFontTools::ResolveFace(const std::string &face) {
  int index = FindFaceIndex(face);
  if (index >= 0) return index;
  // The first substitute whose missing name matches decides; if its replacement is not catalogued
  // the answer is -1, and platform matching is not tried.
  for (const auto &[missing, replacement] : substitutes_) {
    if (CompareFaceNames(missing, face) == 0) return FindFaceIndex(replacement);
  }
  if (!matchMissingFaces_ || face.empty()) return -1;
  const std::optional<platform::FontMatch> match = platform::MatchFontFamily(face);
  if (!match) return -1;
  const int row = FindFontFile(match->File);
  if (row < 0) return -1;
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    const TItem_FontToFile &f = faces_[i];
    // The matched face must come from the matched file and have the matched font index within it.
    if (f.FileRow == row && files_[row].Fonts[f.FontPosition].FontIndex == match->Index) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void TFontTools::AddFontCoverage(int faceIndex, std::uint32_t low, std::uint32_t high,
                                 TCoverageKind kind, std::vector<std::string> &entries) {
  const TItem_FontToFile &face = faces_[faceIndex];
  const TCache_Font &font = files_[face.FileRow].Fonts[face.FontPosition];
  TRanges_cmap ranges;
  try {
    OpenFontFile(face.FileRow)->ReadCMapRanges(font.FontIndex, ranges);
  } catch (const std::exception &) {
    // The file went away since the catalogue was built: it adds nothing.
  }
  for (const TRange_cmap &r : ranges) {
    const std::uint32_t a = std::max(r.First, low);
    const std::uint32_t b = std::min(r.Last, high);
    // Ranges are clipped to [low, high]. A range 0x20000–0x2A6DF within the 0x10000–0x1FFFF window
    // gives a > b and is skipped. Bytes are only ever set, so each contribution adds to what is
    // there.
    if (a <= b) std::memset(&coverage_[a], 1, b - a + 1);
  }
  if (entries.size() >= kMaxContributions) return;
  std::string display;
  // A font with several names is shown as "(A;B)".
  if (font.Names.size() == 1) {
    display = font.Names[0];
  } else {
    display = "(";
    for (std::size_t i = 0; i < font.Names.size(); ++i) {
      if (i > 0) display += ";";
      display += font.Names[i];
    }
    display += ")";
  }
  // An entry reads like "A{本身}".
  entries.push_back(display + "{" + CoverageKindLabel(kind) + "}");
}

int TFontTools::BuildCoverage(const std::string &face, std::vector<std::uint8_t> &buffer) {
  // coverage_ and the open file are shared by all callers, so each build holds the lock
  // throughout.
  std::lock_guard<std::mutex> lock(mutex_);
  const int f = ResolveFace(face);
  if (f < 0) {
    // An empty buffer and 0 are what CreateForFace treats as an unknown face.
    buffer.clear();
    return 0;
  }
  coverage_.assign(kCoveredCodePoints, 0);
  std::vector<std::string> entries;
  AddFontCoverage(f, 0, kCoveredCodePoints - 1, TCoverageKind::Own, entries);

  int p1 = -1, p2 = -1;
  bool used = false;
  // The first per-face record of this font takes precedence; the global planes are tried only when
  // no per-face fallback was added.
  if (surrogate_ == 2 || !fallBacks_.empty()) {
    for (const TItem_FallBackByFace &record : fallBacks_) {
      if (!SameFont(record.FaceIndex, f)) continue;
      p1 = record.Plane1;
      if (p1 >= 0 && !SameFont(p1, f)) {
        AddFontCoverage(p1, 0x10000, 0x1FFFF, TCoverageKind::FaceFallback, entries);
        used = true;
      }
      p2 = record.Plane2;
      if (p2 >= 0 && !SameFont(p2, f)) {
        AddFontCoverage(p2, 0x20000, 0x2FFFF, TCoverageKind::FaceFallback, entries);
        used = true;
      }
      break;  // only the first record of the font counts
    }
    if (!used) {
      if (plane1_ >= 0 && !SameFont(plane1_, f)) {
        p1 = plane1_;
        AddFontCoverage(p1, 0x10000, 0x1FFFF, TCoverageKind::GlobalFallback, entries);
      }
      if (plane2_ >= 0 && !SameFont(plane2_, f)) {
        p2 = plane2_;
        AddFontCoverage(p2, 0x20000, 0x2FFFF, TCoverageKind::GlobalFallback, entries);
      }
    }
  }

  const int d = defaultFace_.empty() ? -1 : FindFaceIndex(defaultFace_);
  // The default face adds the BMP unless it is the face itself or a per-face fallback already
  // used.
  if (d >= 0 && !SameFont(d, f) && !(used && (SameFont(d, p1) || SameFont(d, p2)))) {
    AddFontCoverage(d, 0, 0xFFFF, TCoverageKind::Default, entries);
  }

  for (const TItem_FontLink_Original &record : systemLinks_) {
    if (!SameFont(record.FaceIndex, f)) continue;
    for (int linked : links_[record.FaceIndex].Links) {
      // Linked faces that are the default face are skipped because the default already added the
      // BMP.
      if (!SameFont(linked, d)) AddFontCoverage(linked, 0, 0xFFFF, TCoverageKind::Link, entries);
    }
    break;
  }

  // The own-face entry stays first; the others are sorted and names differing only in case are
  // merged.
  std::vector<std::string> rest(entries.begin() + 1, entries.end());
  SortUniqueNoCase(rest);
  std::string text = entries.front();
  for (const std::string &e : rest) text += "|" + e;
  const std::u16string units = chardata::Utf8ToText(text);

  // The size is the bitmap plus two bytes per UTF-16 unit plus a zero terminator, which
  // ParseFaceList trims. Ten units give 24576 + 22 = 24598 bytes.
  buffer.assign(kCoverageBitmapBytes + 2 * units.size() + 2, 0);
  for (std::uint32_t cp = 0; cp < kCoveredCodePoints; ++cp) {
    // Uses the same bit packing that IsCovered reads: byte cp>>3, bit cp&7.
    if (coverage_[cp]) buffer[cp >> 3] |= static_cast<std::uint8_t>(1u << (cp & 7));
  }
  std::uint8_t *out = buffer.data() + kCoverageBitmapBytes;
  for (char16_t u : units) {
    *out++ = static_cast<std::uint8_t>(u & 0xFF);
    *out++ = static_cast<std::uint8_t>(u >> 8);
  }
  openFile_.reset();  // hold no file open between requests
  openRow_ = -1;
  return static_cast<int>(buffer.size());
}

}  // namespace lookup
