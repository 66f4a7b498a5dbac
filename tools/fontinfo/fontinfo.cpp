// fontinfo: lists the faces of font files, or of a font catalogue, and the code points a
// face covers. A developer tool over the font reader and the coverage builder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "lookup/uCMapDecoder.h"
#include "lookup/uFontUtils.h"
#include "lookup/uOpenTypeFont.h"
#include "platform/fonts/font_settings.h"

namespace {

const char kUsage[] =
    "usage: fontinfo FONTFILE...                 faces of the files\n"
    "       fontinfo FONTFILE... --face NAME     code points of that face's own font\n"
    "       fontinfo FONTFILE --index N          code points of the font at index N\n"
    "       fontinfo --settings INI|--fontconfig [--face NAME]\n"
    "                                            faces of the catalogue, or the coverage of\n"
    "                                            a face with its fallbacks and links\n"
    "Faces print as FILE<TAB>INDEX<TAB>NAME;NAME...; code points below U+30000 print as\n"
    "XXXX-YYYY runs in hex, one a line; a coverage's contributing fonts go to stderr.\n";

// Joins the names with ";" and no leading separator, so {"A","B"} prints "A;B"; an empty name list
// leaves the third column empty.
void PrintFace(const std::string &file, int index, const std::vector<std::string> &names) {
  std::string joined;
  for (const std::string &n : names) joined += (joined.empty() ? "" : ";") + n;
  std::printf("%s\t%d\t%s\n", file.c_str(), index, joined.c_str());
}

// Prints the runs of a per-code-point flag vector.
void PrintRuns(const std::vector<bool> &covered) {
  // Each run of consecutive set flags becomes one line: flags set for 0x41 through 0x5A print
  // "0041-005A", and a lone point prints as "0041-0041". Setting cp to last lets the loop's
  // increment step past the run, so each flag is visited once.
  for (std::uint32_t cp = 0; cp < covered.size(); ++cp) {
    if (!covered[cp]) continue;
    std::uint32_t last = cp;
    while (last + 1 < covered.size() && covered[last + 1]) ++last;
    std::printf("%04X-%04X\n", cp, last);
    cp = last;
  }
}

void PrintRanges(const lookup::TRanges_cmap &ranges) {
  // Ranges may overlap or come unsorted; marking flags first merges them into maximal runs, and
  // points at or past kCoveredCodePoints are dropped by the inner loop's bound.
  std::vector<bool> covered(lookup::kCoveredCodePoints, false);
  for (const lookup::TRange_cmap &r : ranges) {
    for (std::uint32_t cp = r.First; cp <= r.Last && cp < lookup::kCoveredCodePoints; ++cp) {
      covered[cp] = true;
    }
  }
  PrintRuns(covered);
}

// The reason a font file cannot be used, for the message "fontinfo: FILE: REASON".
std::string OpenFailure(const lookup::EFontFileError &e) {
  std::string text = e.what();
  // A nonzero SystemError adds the system's description in parentheses after the reader's own
  // text.
  if (e.SystemError() != 0) text += std::string(" (") + std::strerror(e.SystemError()) + ")";
  return text;
}

// Returns 1 so callers can both report and take the failing status in one statement.
int Fail(const std::string &path, const std::string &reason) {
  std::fprintf(stderr, "fontinfo: %s: %s\n", path.c_str(), reason.c_str());
  return 1;
}

// Three modes, chosen by the arguments: with a face, the coverage of the first file holding it;
// with an index, the cmap ranges of that font in the single file main allows; otherwise every face
// of every file. A file that fails sets status 1, but the loop goes on to the next file.
int Files(const std::vector<std::string> &files, const std::string *face, int index) {
  int status = 0;
  bool found = false;
  for (const std::string &path : files) {
    try {
      lookup::TOpenTypeFontFile font(path);
      // What can be read is still shown; the damage is reported and fails the run.
      if (!font.Problem().empty()) status = Fail(path, font.Problem());
      if (face != nullptr) {
        lookup::TCMap_SingleOTF info;
        int position = 0;
        // Once a match has printed, later files are still opened, so their problems still fail the
        // run, but they print nothing.
        if (found || !font.FindFace(*face, &position)) continue;
        font.GetFontInfo(*face, info);
        PrintRanges(info.Ranges);
        found = true;
        continue;
      }
      if (index >= 0) {
        // The index is checked against the file's font count before any cmap is read.
        if (index >= font.FontCount()) {
          return Fail(path, "no font at index " + std::to_string(index) + ", the file holds " +
                                std::to_string(font.FontCount()));
        }
        lookup::TRanges_cmap ranges;
        font.ReadCMapRanges(index, ranges);
        PrintRanges(ranges);
        // Returns status rather than 0 so a problem reported above still fails the run.
        return status;
      }
      for (const lookup::TItem_FontName &f : font.GetFontNames())
        PrintFace(path, f.FontIndex, f.Names);
    } catch (const lookup::EFontFileError &e) {
      status = Fail(path, OpenFailure(e));
    } catch (const std::exception &e) {
      status = Fail(path, e.what());
    }
  }
  // A face found in no file fails the run even when every file opened cleanly.
  if (face != nullptr && !found) {
    std::fprintf(stderr, "fontinfo: no font named %s\n", face->c_str());
    return 1;
  }
  return status;
}

// Without a face, lists each cached font of each catalogue file. With one, BuildCoverage returning
// 0 is taken as an unknown face; otherwise the decoder's list of contributing fonts goes to stderr
// and each code point below kCoveredCodePoints is asked of IsCovered.
int Catalogue(const platform::FontSettings &settings, const std::string *face) {
  lookup::TFontTools tools(settings);
  if (face == nullptr) {
    for (const lookup::TItem_FileToFont &file : tools.Files()) {
      for (const lookup::TCache_Font &f : file.Fonts) PrintFace(file.Path, f.FontIndex, f.Names);
    }
    return 0;
  }
  std::vector<std::uint8_t> bitmap;
  if (tools.BuildCoverage(*face, bitmap) == 0) {
    std::fprintf(stderr, "fontinfo: unknown face %s\n", face->c_str());
    return 1;
  }
  const lookup::TCMapDataDecoder decoder = lookup::TCMapDataDecoder::CreateForFace(*face, tools);
  std::fprintf(stderr, "%s\n", decoder.FaceListText().c_str());
  std::vector<bool> covered(lookup::kCoveredCodePoints);
  for (std::uint32_t cp = 0; cp < covered.size(); ++cp) covered[cp] = decoder.IsCovered(cp);
  PrintRuns(covered);
  return 0;
}

// A wrong command line: what is wrong, then the usage, on standard error; exit status 2.
int Wrong(const std::string &what) {
  std::fprintf(stderr, "fontinfo: %s\n", what.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> files;
  std::string face, settings;
  bool haveFace = false, fontconfig = false;
  int index = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Checked before argv[++i] below, so reading an option's value never runs past argc.
    if ((arg == "--face" || arg == "--index" || arg == "--settings") && i + 1 == argc) {
      return Wrong(arg + " needs a value");
    }
    if (arg == "--face") {
      face = argv[++i];
      haveFace = true;
    } else if (arg == "--index") {
      char *end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      // *end != '\0' rejects trailing text such as "3x"; the range caps it at 0xFFFF.
      if (*end != '\0' || n < 0 || n > 0xFFFF) {
        return Wrong("--index takes a number of 0..65535, not \"" + std::string(argv[i]) + "\"");
      }
      index = static_cast<int>(n);
    } else if (arg == "--settings") {
      settings = argv[++i];
    } else if (arg == "--fontconfig") {
      fontconfig = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!arg.empty() && arg[0] != '-') {
      files.push_back(arg);
    } else {
      return Wrong("unknown option \"" + arg + "\"");
    }
  }
  // An empty --settings value counts as not given; with both --fontconfig and --settings,
  // --fontconfig is the one read.
  const bool catalogue = fontconfig || !settings.empty();
  if (catalogue && !files.empty()) {
    return Wrong("FONTFILE and " + std::string(fontconfig ? "--fontconfig" : "--settings") +
                 " do not go together");
  }
  if (!catalogue && files.empty()) return Wrong("FONTFILE, --settings or --fontconfig is missing");
  // --index needs exactly one FONTFILE, no --face and no catalogue.
  if (index >= 0 && (catalogue || haveFace || files.size() != 1)) {
    return Wrong("--index goes with one FONTFILE and no --face");
  }
  try {
    if (!catalogue) return Files(files, haveFace ? &face : nullptr, index);
    return Catalogue(
        fontconfig ? platform::ReadFontconfigSettings() : platform::ReadFontSettingsIni(settings),
        haveFace ? &face : nullptr);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "fontinfo: %s\n", e.what());
    return 1;
  }
}
