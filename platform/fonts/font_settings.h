// Where the font catalogue learns which font files are installed and how faces fall back
// to one another. Two sources:
//  - fontconfig (the default): every font file fontconfig lists; the default face is its
//    match for Chinese sans-serif; the faces matched for Chinese sans-serif, serif and
//    monospace are linked to the fonts that follow them in fontconfig's fallback order;
//    faces that are not installed are looked up with fontconfig's match.
//  - an INI file (UTF-8) for hermetic tests and fixed set-ups, named by the environment
//    variable MORVIK_FONT_SETTINGS or passed directly:
//
//      [Folders]                    ; each value is a folder; its .ttf/.ttc/.otf files
//      main=fonts                   ; (not sub-folders) are listed; relative to the INI
//      [Fonts]                      ; single files, "Face & Face (TrueType)=path"; a bare
//      Extra Face (TrueType)=x.ttf  ; file name lies in the fonts folder
//      [Settings]
//      FontsFolder=fonts            ; folder of bare file names (default: first folder)
//      DefaultFace=Some Face        ; the face added under every other face
//      Surrogate=2                  ; 2 turns the surrogate fallbacks on
//      [SurrogateFallback]          ; faces for planes 1 and 2 of every face
//      Plane1=...
//      Plane2=...
//      [SurrogateFallback\Some Face]  ; the same for one face
//      Plane2=...
//      [SystemLink]                 ; linked fonts of a face, entries split at '|':
//      Some Face=a.ttc,Face A|b.ttf ; font file, then the face name within the file
//      [Substitutes]                ; a face that is not installed -> one that is
//      NSimSun=Some Face
//
// Lines starting with ';' or '#' are comments; what follows a section header's ']' is
// ignored; section and key names ignore case; of repeated keys the first counts.
//
// Functions here keep no state; fontconfig calls are serialised by fontconfig itself.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct FontFileEntry {
  std::string ValueName;  // "Face & Face (TrueType)": the faces the file is listed under
  std::string Path;       // absolute, or a bare file name within the fonts folder
};

struct SurrogateFallbackEntry {
  std::string Face;
  std::string Plane1;  // empty: none
  std::string Plane2;
};

struct SystemLinkEntry {
  std::string Face;
  std::vector<std::string> Links;  // "file[,face[,scaling...]]"
};

struct FontSettings {
  std::string FontsFolder;
  std::vector<FontFileEntry> FontFiles;
  std::string DefaultFace;
  int Surrogate = 0;
  bool HasSurrogateFallback = false;  // the global Plane1/Plane2 settings exist
  std::string Plane1;
  std::string Plane2;
  std::vector<SurrogateFallbackEntry> SurrogateFallbacks;
  std::vector<SystemLinkEntry> SystemLinks;
  std::vector<std::pair<std::string, std::string>> Substitutes;  // missing face -> face
  bool MatchMissingFaces = false;  // ask fontconfig (MatchFontFamily) for missing faces
};

// The settings fontconfig gives.
FontSettings ReadFontconfigSettings();

// The settings of an INI file; throws std::runtime_error naming the file when it cannot
// be read.
FontSettings ReadFontSettingsIni(const std::string &path);

// The INI file named by $MORVIK_FONT_SETTINGS when set, else fontconfig.
FontSettings ReadFontSettings();

struct FontMatch {
  std::string File;
  int Index = 0;       // face index within the file
  std::string Family;  // its first family name, as a window toolkit asks for it
};

// fontconfig's best font for a family name (with Chinese as the language), or nothing
// when fontconfig has no fonts at all.
std::optional<FontMatch> MatchFontFamily(const std::string &family);

}  // namespace platform
