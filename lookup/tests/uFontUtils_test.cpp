/*
 * Tests the font catalogue built from a settings file over fixture fonts. It checks which files
 * become rows and which names become faces, and the coverage a face gets once its default face,
 * surrogate fallbacks and system links are merged in. It also covers substitute names, the
 * process-wide catalogue chosen by MORVIK_FONT_SETTINGS, and a catalogue built from fontconfig.
 * Coverage is compared as runs of code points, and the face list text names each contributing font
 * with its role in braces.
 */
#include "lookup/uFontUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lookup/tests/font_fixtures.h"
#include "lookup/uCMapDecoder.h"

namespace {

namespace fs = std::filesystem;
using lookup::TCMapDataDecoder;
using lookup::TFontTools;
using lookup::TRange_cmap;
using lookup::TRanges_cmap;

// A private copy of the fixture catalogue folder, plus files that cannot be read as fonts.
std::string CatalogueFolder() {
  // Built once per process. The fixture catalogue is copied in, together with a copy that differs
  // only in case (OWN.ttf) and two files one level up in extra. Entries that cannot be read as
  // fonts are added too: a FIFO, a folder named .ttf, a text file, and a file with no permissions.
  static const std::string dir = [] {
    const fs::path d = fs::path(fonttest::ScratchDir()) / "fonts";
    fs::create_directories(d);
    for (const auto &e : fs::directory_iterator(fs::path(fonttest::FixtureDir()) / "catalogue")) {
      fs::copy_file(e.path(), d / e.path().filename(), fs::copy_options::overwrite_existing);
    }
    fs::copy_file(d / "own.ttf", d / "OWN.ttf", fs::copy_options::overwrite_existing);
    fs::create_directories(d.parent_path() / "extra");
    fs::copy_file(d / "other.ttf", d.parent_path() / "extra" / "solo.ttf",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(d / "link.ttc", d.parent_path() / "extra" / "pair.ttc",
                  fs::copy_options::overwrite_existing);
    ::mkfifo((d / "fifo.ttf").c_str(), 0644);
    fs::create_directories(d / "folder.ttf");
    std::ofstream(d / "readme.txt") << "not a font";
    std::ofstream(d / "locked.ttf") << "unreadable";
    ::chmod((d / "locked.ttf").c_str(), 0);
    return d.string();
  }();
  return dir;
}

TFontTools MakeTools(const std::string &extra) {
  const std::string ini = fonttest::ScratchDir() + "/settings.ini";
  // Each call rewrites settings.ini, whose main=fonts names the folder that CatalogueFolder fills
  // beside it. The catalogue is built only after that folder exists.
  std::ofstream(ini) << "[Folders]\nmain=fonts\n" << extra;
  CatalogueFolder();
  return TFontTools(platform::ReadFontSettingsIni(ini));
}

// The covered code points as runs.
TRanges_cmap Covered(const TCMapDataDecoder &d) {
  TRanges_cmap out;
  // Joins neighbouring code points into runs: covered 0x41..0x5A plus 0x3400 give {0x41,0x5A} and
  // {0x3400,0x3400}.
  for (std::uint32_t cp = 0; cp < lookup::kCoveredCodePoints; ++cp) {
    if (!d.IsCovered(cp)) continue;
    if (!out.empty() && out.back().Last + 1 == cp) {
      out.back().Last = cp;
    } else {
      out.push_back({cp, cp});
    }
  }
  return out;
}

TEST(FontUtils, SplitFontValueName) {
  struct Case {
    const char *in;
    std::vector<std::string> out;
  };
  // A value name is split at '&', trimmed, and emptied of blank items, and it must end in a
  // parenthesised type. Only the last group counts as that type, so "Outer (x)" survives, while a
  // name with no opening bracket gives nothing.
  const Case cases[] = {
      {"SimSun & NSimSun (TrueType)", {"SimSun", "NSimSun"}},
      {"Arial", {"Arial"}},
      {" A && B (OpenType)", {"A", "B"}},
      {"(TrueType)", {}},
      {"Broken)", {}},
      {"Outer (x) (TrueType)", {"Outer (x)"}},
  };
  for (const Case &c : cases) EXPECT_EQ(lookup::SplitFontValueName(c.in), c.out) << c.in;
}

TEST(FontUtils, CatalogueOfFilesAndFaces) {
  TFontTools tools = MakeTools(
      "[Fonts]\n"
      "Own Face (TrueType)=own.ttf\n"  // a bare name in the fonts folder: the same file again
      "(TrueType)=extra/solo.ttf\n"
      "Pair A & Pair B (TrueType)=extra/pair.ttc\n"
      "Readme (TrueType)=readme.txt\n");
  const std::string dir = CatalogueFolder();
  const int own = tools.FindFontFile(dir + "/own.ttf");
  const int upper = tools.FindFontFile(dir + "/OWN.ttf");
  ASSERT_GE(own, 0);
  ASSERT_GE(upper, 0);
  EXPECT_NE(own, upper);  // paths differ in case: two files
  EXPECT_EQ(tools.FindFontFile(dir + "/Own.ttf"), -1);
  int ownRows = 0;
  // own.ttf is found in the folder and again through the [Fonts] entry, yet it makes only one row.
  for (const auto &f : tools.Files()) ownRows += f.Path == dir + "/own.ttf";
  EXPECT_EQ(ownRows, 1);

  // Unreadable and malformed files keep a row without faces; the rest is read.
  for (const char *bad : {"truncated.ttf", "fifo.ttf", "locked.ttf", "unnamed.ttf"}) {
    const int row = tools.FindFontFile(dir + "/" + bad);
    ASSERT_GE(row, 0) << bad;
    EXPECT_EQ(tools.Files()[row].FontCount, 0) << bad;
  }
  // A folder and a text file get no row, even though readme.txt is listed in [Fonts].
  EXPECT_EQ(tools.FindFontFile(dir + "/folder.ttf"), -1);
  EXPECT_EQ(tools.FindFontFile(dir + "/readme.txt"), -1);
  // The solo.ttf entry has no face names, since "(TrueType)" splits to nothing, so it adds no row.
  // pair.ttc is listed with names and does get one.
  EXPECT_EQ(tools.FindFontFile(fs::path(dir).parent_path().string() + "/extra/solo.ttf"), -1);
  EXPECT_GE(tools.FindFontFile(fs::path(dir).parent_path().string() + "/extra/pair.ttc"), 0);

  // Faces: every name of every font; of equal names the lowest file row.
  const int face = tools.FindFaceIndex("OWN FACE");
  ASSERT_GE(face, 0);
  EXPECT_EQ(tools.Faces()[face].FileRow, upper);
  // 本体 is another name of the same font, so SameFont holds. Link A and Link B share one file but
  // are different fonts in it, and Link B is font 1.
  EXPECT_TRUE(tools.SameFont(face, tools.FindFaceIndex("本体")));
  EXPECT_FALSE(tools.SameFont(face, tools.FindFaceIndex("Other Face")));
  EXPECT_GE(tools.FindFaceIndex("Default Face"), 0);  // from the .otf file
  const int a = tools.FindFaceIndex("link a"), b = tools.FindFaceIndex("Link B");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(tools.Faces()[a].FileRow, tools.Faces()[b].FileRow);
  EXPECT_FALSE(tools.SameFont(a, b));
  EXPECT_FALSE(tools.SameFont(-1, -1));
  EXPECT_EQ(tools.FindFontInFile(tools.Faces()[a].FileRow, "LINK B"), 1);
  EXPECT_EQ(tools.FindFontInFile(tools.Faces()[a].FileRow, "Own Face"), -1);
  EXPECT_EQ(tools.FindFaceIndex("Mac Only"), -1);
  // Strictly increasing order under CompareFaceNames also means that no face name appears twice.
  for (std::size_t i = 1; i < tools.Faces().size(); ++i) {
    EXPECT_LT(lookup::CompareFaceNames(tools.Faces()[i - 1].Face, tools.Faces()[i].Face), 0);
  }
}

// SystemLink values are entries separated by '|', each a file name optionally followed by a font
// name and further numbers.
const char kFallbacks[] =
    "[Settings]\n"
    "DefaultFace=Default Face\n"
    "[SurrogateFallback]\n"
    "Plane1=Global One\n"
    "Plane2=Global Two\n"
    "[SurrogateFallback\\Own Face]\n"
    "Plane1=Plane One\n"
    "Plane2=Plane Two\n"
    "[SurrogateFallback\\Other Face]\n"
    "Plane1=Other Face\n"
    "[SystemLink]\n"
    "Own Face=link.ttc,Link A|link.ttc,LINK B|default.otf|own.ttf|link.ttc|gone.ttf,X\n"
    "Other Face=link.ttc,Link B,128,96\n";

TEST(FontUtils, CoverageWithFallbacksDefaultAndLinks) {
  TFontTools tools = MakeTools(kFallbacks);
  struct Case {
    const char *face;
    TRanges_cmap covered;
    const char *text;
  };
  const Case cases[] = {
      // A per-face record that adds fonts replaces the global fallbacks; each font adds
      // only its own span; the linked default font is not added twice.
      {"own face",
       {{0x41, 0x5A},
        {0x3040, 0x304F},
        {0x30A0, 0x30AF},
        {0x4E00, 0x4E0F},
        {0x10000, 0x1000F},
        {0x20000, 0x2000F}},
       "(Own Face;本体){本身}|Default Face{缺省}|Link A{链接}|Link B{链接}|Plane One{定向回退}|"
       "Plane Two{定向回退}"},
      // A per-face record naming the face itself adds nothing: the global ones apply.
      {"Other Face",
       {{0x30, 0x39}, {0x30A0, 0x30AF}, {0x4E00, 0x4E0F}, {0x10100, 0x1010F}, {0x20100, 0x2010F}},
       "Other Face{本身}|Default Face{缺省}|Global One{通用回退}|Global Two{通用回退}|Link "
       "B{链接}"},
      // The default face itself: no default entry; its own font counts in every plane.
      {"Default Face",
       {{0x4E00, 0x4E0F}, {0x10100, 0x1010F}, {0x20100, 0x2010F}, {0x20200, 0x2020F}},
       "Default Face{本身}|Global One{通用回退}|Global Two{通用回退}"},
  };
  for (const Case &c : cases) {
    // The face is reported back exactly as passed, so "own face" in lower case is still found. The
    // face list text starts with the face itself, with its font's names in brackets when there are
    // several, then each added font with its role in braces, all joined by '|'.
    TCMapDataDecoder d = TCMapDataDecoder::CreateForFace(c.face, tools);
    EXPECT_TRUE(d.Ready());
    EXPECT_EQ(d.FaceName(), c.face);
    EXPECT_EQ(Covered(d), c.covered) << c.face;
    EXPECT_EQ(d.FaceListText(), c.text);
  }
}

TEST(FontUtils, WhenFallbacksApply) {
  struct Case {
    const char *what;
    std::string ini;
    TRanges_cmap covered;
  };
  const std::string globals = "[SurrogateFallback]\nPlane1=Global One\nPlane2=Global Two\n";
  // Each case builds a fresh catalogue and checks Own Face, whose own span is 0x41..0x5A; the runs
  // at 0x10100 and 0x20100 come from the global fallbacks.
  const Case cases[] = {
      {"global fallbacks need SURROGATE 2 or a per-face record", globals, {{0x41, 0x5A}}},
      {"SURROGATE 2 turns them on",
       "[Settings]\nSurrogate=2\n" + globals,
       {{0x41, 0x5A}, {0x10100, 0x1010F}, {0x20100, 0x2010F}}},
      {"a record for another face turns them on too",
       globals + "[SurrogateFallback\\Link A]\nPlane1=Plane One\n",
       {{0x41, 0x5A}, {0x10100, 0x1010F}, {0x20100, 0x2010F}}},
      {"a record naming only unknown faces is not kept",
       globals + "[SurrogateFallback\\Link A]\nPlane1=Nobody\n",
       {{0x41, 0x5A}}},
      {"the default font is not added when it already serves as a fallback",
       "[Settings]\nDefaultFace=Default Face\n[SurrogateFallback\\Own Face]\nPlane2=Default Face\n",
       {{0x41, 0x5A}, {0x20200, 0x2020F}}},
      {"a default face that is unknown adds nothing",
       "[Settings]\nDefaultFace=Nobody\n",
       {{0x41, 0x5A}}},
  };
  for (const Case &c : cases) {
    TFontTools tools = MakeTools(c.ini);
    EXPECT_EQ(Covered(TCMapDataDecoder::CreateForFace("Own Face", tools)), c.covered) << c.what;
  }
}

TEST(FontUtils, UnknownAndSubstitutedFaces) {
  TFontTools tools = MakeTools("[Substitutes]\nNSimSun=Other Face\nGhost=Nobody\n");
  std::vector<std::uint8_t> buffer(10, 1);
  // An unknown face gives size 0 and an emptied buffer, and a substitute that leads to an unknown
  // face does the same.
  EXPECT_EQ(tools.BuildCoverage("Nobody", buffer), 0);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(tools.BuildCoverage("Ghost", buffer), 0);

  const TCMapDataDecoder unknown = TCMapDataDecoder::CreateForFace("Nobody", tools);
  // Through the decoder, an unknown face still yields a ready decoder that covers nothing, not an
  // error.
  EXPECT_TRUE(unknown.Ready());
  EXPECT_EQ(Covered(unknown), TRanges_cmap{});

  // Substitute lookup ignores case, so nsimsun reaches Other Face.
  const int size = tools.BuildCoverage("nsimsun", buffer);
  const std::u16string text = u"Other Face{本身}";
  // The bitmap comes first, then the text as UTF-16LE, then a two-byte terminator: "Other
  // Face{本身}" has 14 units, so 28 + 2 bytes follow the bitmap.
  ASSERT_EQ(size, static_cast<int>(lookup::kCoverageBitmapBytes + 2 * text.size() + 2));
  EXPECT_EQ(buffer[0x30 / 8], 0xFF);  // U+0030..U+0037
  EXPECT_EQ(buffer[0x38 / 8], 0x03);  // U+0038, U+0039
  std::u16string written;
  for (std::size_t i = lookup::kCoverageBitmapBytes; i + 1 < buffer.size(); i += 2) {
    written += static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
  }
  EXPECT_EQ(written, text + u'\0');
}

TEST(FontUtils, ProcessCatalogueFollowsTheSettingsVariable) {
  const std::string ini = fonttest::ScratchDir() + "/process.ini";
  std::ofstream(ini) << "[Folders]\nmain=fonts\n[Settings]\nDefaultFace=Other Face\n";
  CatalogueFolder();
  ::setenv("MORVIK_FONT_SETTINGS", ini.c_str(), 1);
  TCMapDataDecoder d = TCMapDataDecoder::CreateForFace("Own Face");
  ::unsetenv("MORVIK_FONT_SETTINGS");
  EXPECT_EQ(&TFontTools::FontTools(), &TFontTools::FontTools());
  EXPECT_EQ(Covered(d), (TRanges_cmap{{0x30, 0x39}, {0x41, 0x5A}}));
  EXPECT_EQ(d.FaceListText(), "(Own Face;本体){本身}|Other Face{缺省}");
}

TEST(FontUtils, CatalogueOverFontconfig) {
  TFontTools tools(platform::ReadFontconfigSettings());
  // Runs against the fonts and fontconfig configuration installed on the host, and expects
  // WenQuanYi Micro Hei at its packaged path.
  const int wqy = tools.FindFaceIndex("WenQuanYi Micro Hei");
  ASSERT_GE(wqy, 0);
  EXPECT_EQ(tools.Files()[tools.Faces()[wqy].FileRow].Path,
            "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
  EXPECT_GE(tools.FindFaceIndex("文泉驿微米黑"), 0);
  EXPECT_GE(tools.FindFaceIndex(tools.DefaultFaceName()), 0) << tools.DefaultFaceName();
  EXPECT_GT(tools.LinkedFaceCount(), 0);

  // A face the system does not have is served by fontconfig's match for it.
  TCMapDataDecoder d = TCMapDataDecoder::CreateForFace("新宋体", tools);
  EXPECT_TRUE(d.IsCovered(0x4E00));
  EXPECT_TRUE(d.IsCovered(0x5B8B));
  EXPECT_FALSE(d.FaceListText().empty());
}

}  // namespace
