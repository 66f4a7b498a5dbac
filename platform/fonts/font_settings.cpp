/*
 * Produces FontSettings from one of two sources, chosen by ReadFontSettings. From an INI file,
 * ParseIni builds ordered sections with repeated headers merged, and ReadFontSettingsIni maps them
 * onto the fields. From fontconfig, ReadFontconfigSettings lists font files, matches a default
 * face and gathers fallback links for each generic family. MatchFontFamily answers single lookups
 * in the same way. Each fontconfig path loads its own configuration and gives every fontconfig
 * object to a unique_ptr with the library's destroy function, so nothing outlives a call and every
 * early return frees what was made.
 */
#include "platform/fonts/font_settings.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "platform/fs/data_folders.h"
#include "platform/text/ini_line.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Strips spaces, tabs, CR and LF from both ends; an empty or all-blank string gives "".
std::string Trim(const std::string &s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// ASCII only: every byte of a non-ASCII UTF-8 name stays as it is, so such names compare
// case-sensitively.
std::string Lower(std::string s) {
  for (char &c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The extension is lowered first, so "a.TTC" counts; a path with no extension gives "" and is
// refused.
bool HasFontExtension(const fs::path &p) {
  const std::string ext = Lower(p.extension().string());
  return ext == ".ttf" || ext == ".ttc" || ext == ".otf";
}

// Sections in file order, each with its keys in file order.
struct IniSection {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Values;
  const std::string *Find(const std::string &key) const {
    for (const auto &[k, v] : Values) {
      if (Lower(k) == Lower(key)) return &v;
    }
    return nullptr;
  }
};

std::vector<IniSection> ParseIni(const std::string &path) {
  std::ifstream in(path);
  // Only a file that cannot be opened throws; an empty file gives no sections.
  if (!in) throw std::runtime_error("cannot read font settings file " + path);
  std::vector<IniSection> sections;
  std::string line;
  while (std::getline(in, line)) {
    const IniLine parts = SplitIniLine(line, IniKeyEnd::kEquals);
    if (parts.kind == IniLine::Kind::kSection) {
      const std::string name = Trim(std::string(parts.name));
      // Section names match case-insensitively: a repeated header moves the earlier section to the
      // back instead of adding one, so the lines after it append there. For "[A] [B] [a]" the
      // order becomes B, A, and A holds the keys of both A blocks.
      auto it = std::find_if(sections.begin(), sections.end(),
                             [&](const IniSection &s) { return Lower(s.Name) == Lower(name); });
      if (it == sections.end()) {
        sections.push_back({name, {}});
      } else {
        std::rotate(it, it + 1, sections.end());  // a repeated section continues the first
      }
      continue;
    }
    // Lines before the first header, and lines that are neither a header nor an entry, are
    // dropped.
    if (parts.kind != IniLine::Kind::kEntry || sections.empty()) continue;
    const std::string key(parts.name);
    // An empty key is dropped, and a repeated key (case-insensitive) keeps its first value, so
    // "DefaultFace=X" followed by "defaultface=Y" gives X.
    if (key.empty() || sections.back().Find(key) != nullptr) continue;
    sections.back().Values.emplace_back(key, std::string(parts.value));
  }
  return sections;
}

// ParseIni leaves at most one section for each lowered name, so the first match is the only one.
const IniSection *FindSection(const std::vector<IniSection> &sections, const std::string &name) {
  for (const IniSection &s : sections) {
    if (Lower(s.Name) == Lower(name)) return &s;
  }
  return nullptr;
}

std::string ValueOf(const IniSection *s, const std::string &key) {
  // A missing section and a missing key both give "", the same as an empty value.
  const std::string *v = s != nullptr ? s->Find(key) : nullptr;
  return v != nullptr ? *v : std::string();
}

std::vector<std::string> SplitBars(const std::string &text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Using <= lets the text after the last bar, or the whole text when there is no bar, be read.
  // Empty fields are dropped, so "a | b||c" gives a, b, c and "" gives nothing.
  while (start <= text.size()) {
    std::size_t bar = text.find('|', start);
    if (bar == std::string::npos) bar = text.size();
    std::string field = Trim(text.substr(start, bar - start));
    if (!field.empty()) out.push_back(field);
    start = bar + 1;
  }
  return out;
}

// ---- fontconfig --------------------------------------------------------------------

struct PatternDeleter {
  void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
  void operator()(FcFontSet *s) const { FcFontSetDestroy(s); }
};
struct ConfigDeleter {
  void operator()(FcConfig *c) const { FcConfigDestroy(c); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
// Each call loads its own configuration and frees it again, so that no fontconfig state
// outlives the call (the library's shared default configuration is never freed).
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;

std::string GetString(const FcPattern *p, const char *object, int n = 0) {
  FcChar8 *s = nullptr;
  // n picks the nth value of a property that has several; a missing property or index gives "".
  // The text belongs to the pattern, so it is copied out.
  if (FcPatternGetString(p, object, n, &s) != FcResultMatch || s == nullptr) return {};
  return reinterpret_cast<const char *>(s);
}

// The face name fontconfig knows a font by: its English full name, else its first full
// name, else its family.
std::string FaceNameOf(const FcPattern *p) {
  // FC_FULLNAME and FC_FULLNAMELANG are parallel lists, walked with the same index until the names
  // run out.
  for (int i = 0;; ++i) {
    const std::string name = GetString(p, FC_FULLNAME, i);
    if (name.empty()) break;
    if (GetString(p, FC_FULLNAMELANG, i) == "en") return name;
  }
  std::string name = GetString(p, FC_FULLNAME);
  return name.empty() ? GetString(p, FC_FAMILY) : name;
}

PatternPtr PreparedPattern(FcConfig *config, const std::string &text) {
  // A text FcNameParse cannot parse gives a null pointer, which is passed on.
  PatternPtr p(FcNameParse(reinterpret_cast<const FcChar8 *>(text.c_str())));
  if (!p) return p;
  // Configuration edits come first, then defaults: the steps fc-match takes before matching, which
  // the test relies on to get the same answer.
  FcConfigSubstitute(config, p.get(), FcMatchPattern);
  FcDefaultSubstitute(p.get());
  return p;
}

PatternPtr Match(FcConfig *config, FcPattern *prepared) {
  FcResult result = FcResultNoMatch;
  return PatternPtr(FcFontMatch(config, prepared, &result));
}

// Links a generic family's face to the faces that follow it in fontconfig's fallback
// order (at most eight, one per font).
void AddGenericLinks(FcConfig *config, const std::string &generic, FontSettings &out) {
  PatternPtr p = PreparedPattern(config, generic + ":lang=zh-cn");
  if (!p) return;
  FcResult result = FcResultNoMatch;
  // Trimming drops fonts that add no characters to those before them; the first font is the best
  // match.
  FontSetPtr sorted(FcFontSort(config, p.get(), FcTrue, nullptr, &result));
  // With fewer than two fonts there is nothing to link to.
  if (!sorted || sorted->nfont < 2) return;
  SystemLinkEntry entry;
  entry.Face = FaceNameOf(sorted->fonts[0]);
  std::set<std::pair<std::string, int>> seen;
  for (int i = 0; i < sorted->nfont && entry.Links.size() < 8; ++i) {
    const std::string file = GetString(sorted->fonts[i], FC_FILE);
    int index = 0;
    FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index);
    // The head font is put into seen before i == 0 skips it, so a later pattern with the same file
    // and index is skipped too.
    if (file.empty() || !seen.insert({file, index}).second || i == 0) continue;
    entry.Links.push_back(file + "," + FaceNameOf(sorted->fonts[i]));
  }
  // Two generics may lead with the same face; the entry of the generic read first stays, and this
  // one is dropped.
  for (const SystemLinkEntry &e : out.SystemLinks) {
    if (Lower(e.Face) == Lower(entry.Face)) return;
  }
  if (!entry.Face.empty() && !entry.Links.empty()) out.SystemLinks.push_back(std::move(entry));
}

}  // namespace

FontSettings ReadFontconfigSettings() {
  FontSettings out;
  out.FontsFolder = FontsFolder();
  // Only this source sends missing faces to MatchFontFamily.
  out.MatchMissingFaces = true;
  // Without a configuration, the result holds only the folder and this flag.
  ConfigPtr config(FcInitLoadConfigAndFonts());
  if (!config) return out;

  PatternPtr all(FcPatternCreate());
  // An empty pattern lists every font; the object set limits each result to file, index and
  // family.
  FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, nullptr);
  FontSetPtr fonts(FcFontList(config.get(), all.get(), objects));
  FcObjectSetDestroy(objects);
  // Keyed by path, so each file appears once and the files come out sorted by path.
  std::map<std::string, std::pair<int, std::string>> files;  // path -> lowest index, family
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    const std::string file = GetString(fonts->fonts[i], FC_FILE);
    if (file.empty() || !HasFontExtension(file)) continue;
    int index = 0;
    FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
    std::string family = GetString(fonts->fonts[i], FC_FAMILY);
    if (family.empty()) family = fs::path(file).stem().string();
    auto it = files.find(file);
    // For a collection, the family of its lowest face index wins: if faces 2 and then 0 of one
    // .ttc are listed, face 0's family is kept.
    if (it == files.end() || index < it->second.first) files[file] = {index, family};
  }
  for (const auto &[file, entry] : files) {
    out.FontFiles.push_back({entry.second + " (TrueType)", file});
  }

  if (PatternPtr p = PreparedPattern(config.get(), "sans-serif:lang=zh-cn")) {
    if (PatternPtr m = Match(config.get(), p.get())) out.DefaultFace = FaceNameOf(m.get());
  }
  // sans-serif goes first, so its entry for the default face comes first and wins any duplicate
  // face.
  for (const char *generic : {"sans-serif", "serif", "monospace"}) {
    AddGenericLinks(config.get(), generic, out);
  }
  return out;
}

std::optional<FontMatch> MatchFontFamily(const std::string &family) {
  ConfigPtr config(FcInitLoadConfigAndFonts());
  if (!config) return std::nullopt;
  PatternPtr p(FcPatternCreate());
  // FcPatternAddString, not FcNameParse, so characters such as ':' in a family name are not read
  // as pattern syntax.
  FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
  FcPatternAddString(p.get(), FC_LANG, reinterpret_cast<const FcChar8 *>("zh-cn"));
  FcConfigSubstitute(config.get(), p.get(), FcMatchPattern);
  FcDefaultSubstitute(p.get());
  PatternPtr m = Match(config.get(), p.get());
  // FcFontMatch gives its best substitute even for an unknown family, so null means there are no
  // fonts at all.
  if (!m) return std::nullopt;
  FontMatch out;
  out.File = GetString(m.get(), FC_FILE);
  FcPatternGetInteger(m.get(), FC_INDEX, 0, &out.Index);
  out.Family = GetString(m.get(), FC_FAMILY);
  // A match without a file counts as no match.
  if (out.File.empty()) return std::nullopt;
  return out;
}

FontSettings ReadFontSettingsIni(const std::string &path) {
  const std::vector<IniSection> ini = ParseIni(path);
  const fs::path base = fs::path(path).parent_path();
  // Empty and absolute paths stay as they are. Relative ones join the INI's folder and are
  // normalised without touching the disk: with the INI in /t, "fonts/../x" becomes /t/x.
  auto resolve = [&](const std::string &p) {
    return p.empty() || fs::path(p).is_absolute() ? p : (base / p).lexically_normal().string();
  };
  FontSettings out;

  std::vector<std::string> folders;
  if (const IniSection *s = FindSection(ini, "Folders")) {
    // The keys here are only labels; the values are the folders, in file order.
    for (const auto &[key, value] : s->Values) folders.push_back(resolve(value));
  }
  const IniSection *settings = FindSection(ini, "Settings");
  out.FontsFolder = resolve(ValueOf(settings, "FontsFolder"));
  if (out.FontsFolder.empty() && !folders.empty()) out.FontsFolder = folders.front();

  for (const std::string &folder : folders) {
    std::error_code ec;
    std::vector<fs::path> found;
    // The error_code overload is used, so a missing or unreadable folder adds nothing instead of
    // throwing. Only direct entries are seen, never those in sub-folders.
    for (const fs::directory_entry &e : fs::directory_iterator(folder, ec)) {
      if (HasFontExtension(e.path())) found.push_back(e.path());
    }
    // Sorting per folder makes the order independent of the directory listing; the folders
    // themselves keep their file order.
    std::sort(found.begin(), found.end());
    for (const fs::path &p : found) {
      out.FontFiles.push_back({p.stem().string() + " (TrueType)", p.string()});
    }
  }
  if (const IniSection *s = FindSection(ini, "Fonts")) {
    for (const auto &[key, value] : s->Values) {
      // A bare file name stays bare: it lies in the fonts folder.
      const bool bare = value.find('/') == std::string::npos;
      // "x.ttf" stays as written, for the fonts folder, while "elsewhere/placed.ttf" resolves
      // against the INI's folder.
      out.FontFiles.push_back({key, bare ? value : resolve(value)});
    }
  }

  out.DefaultFace = ValueOf(settings, "DefaultFace");
  // A missing or non-numeric value gives 0.
  out.Surrogate = std::atoi(ValueOf(settings, "Surrogate").c_str());
  if (const IniSection *s = FindSection(ini, "SurrogateFallback")) {
    // Set by the section's presence alone, even when neither plane is given.
    out.HasSurrogateFallback = true;
    out.Plane1 = ValueOf(s, "Plane1");
    out.Plane2 = ValueOf(s, "Plane2");
  }
  const std::string prefix = "surrogatefallback\\";
  for (const IniSection &s : ini) {
    // A starts-with test on the lowered name. The plain [SurrogateFallback] section lacks the
    // backslash and is not matched, and the face keeps its written case.
    if (Lower(s.Name).rfind(prefix, 0) != 0) continue;
    out.SurrogateFallbacks.push_back(
        {Trim(s.Name.substr(prefix.size())), ValueOf(&s, "Plane1"), ValueOf(&s, "Plane2")});
  }
  if (const IniSection *s = FindSection(ini, "SystemLink")) {
    for (const auto &[key, value] : s->Values) out.SystemLinks.push_back({key, SplitBars(value)});
  }
  if (const IniSection *s = FindSection(ini, "Substitutes")) {
    for (const auto &[key, value] : s->Values) out.Substitutes.emplace_back(key, value);
  }
  return out;
}

FontSettings ReadFontSettings() {
  const char *ini = std::getenv("MORVIK_FONT_SETTINGS");
  // An unset or empty variable means fontconfig; an unreadable INI throws to the caller.
  if (ini != nullptr && *ini != '\0') return ReadFontSettingsIni(ini);
  return ReadFontconfigSettings();
}

}  // namespace platform
