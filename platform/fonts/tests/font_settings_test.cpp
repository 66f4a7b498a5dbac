/*
 * Checks both sources of font settings. The INI test writes a file into a per-process scratch
 * folder and checks the parsing rules: lowercase and repeated sections, first key wins, path
 * resolution, bar splitting, and a sorted folder listing that leaves out other extensions and
 * sub-folders. A missing INI must throw, while an empty one gives empty settings. The fontconfig
 * test needs certain CJK font files installed and compares its results with the output of the
 * fc-match command.
 */
#include "platform/fonts/font_settings.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// This process's scratch folder under the build tree, removed at exit.
std::string ScratchFolder() {
  // A static holder: the folder is made on the first call only, and its destructor removes the
  // folder when the process exits.
  struct Holder {
    std::string dir;
    ~Holder() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  };
  static const Holder holder{[] {
    // The process id keeps test processes that run at the same time apart; leftovers of an earlier
    // process with the same id are removed first.
    const fs::path d =
        fs::path(MORVIK_BINARY_DIR) / "font_settings_scratch" / std::to_string(::getpid());
    fs::remove_all(d);
    fs::create_directories(d / "fonts");
    // A mixed-case extension, a file that is not a font and a font in a sub-folder: the INI test
    // expects the first listed and the other two skipped.
    for (const char *f : {"b.ttf", "a.TTC", "c.otf", "notes.txt"})
      std::ofstream(d / "fonts" / f) << "x";
    fs::create_directories(d / "fonts" / "sub");
    std::ofstream(d / "fonts" / "sub" / "deep.ttf") << "x";
    return d.string();
  }()};
  return holder.dir;
}

std::string RunCommand(const std::string &command) {
  std::string out;
  FILE *p = ::popen(command.c_str(), "r");
  // A command that cannot start gives "", so the comparisons fail instead of crashing.
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(FontSettings, IniFile) {
  const std::string dir = ScratchFolder();
  const std::string ini = dir + "/fonts.ini";
  // Covers a lowercase [folders] header, spaces around '=' and '|', a duplicate key in another
  // case, an empty field between bars and a second [settings] block merged into the first.
  std::ofstream(ini) << "; comment\n"
                        "[folders]\n"
                        "one = fonts\n"
                        "[Fonts]\n"
                        "Extra & Other (TrueType) = extra.ttf\n"
                        "Placed (TrueType)=elsewhere/placed.ttf\n"
                        "[Settings]\n"
                        "DefaultFace = Some Face\n"
                        "defaultface = Second\n"
                        "Surrogate=2\n"
                        "[SurrogateFallback]\n"
                        "Plane2=Ext B\n"
                        "[SurrogateFallback\\Some Face]\n"
                        "Plane1=P One\n"
                        "[SystemLink]\n"
                        "Some Face = a.ttc,Face A | b.ttf||c.otf,C,128,96\n"
                        "# comment\n"
                        "[Substitutes]\n"
                        "NSimSun=Some Face\n"
                        "[settings]\n"
                        "FontsFolder=/elsewhere\n";
  const platform::FontSettings s = platform::ReadFontSettingsIni(ini);
  // Comes from the second [settings] block; the path is absolute, so it is left as written.
  EXPECT_EQ(s.FontsFolder, "/elsewhere");
  // Three files from the folder (notes.txt and sub/deep.ttf left out) and two from [Fonts].
  ASSERT_EQ(s.FontFiles.size(), 5u);
  // The listing is sorted, so a.TTC comes first despite its case.
  EXPECT_EQ(s.FontFiles[0].Path, dir + "/fonts/a.TTC");
  EXPECT_EQ(s.FontFiles[0].ValueName, "a (TrueType)");
  EXPECT_EQ(s.FontFiles[1].Path, dir + "/fonts/b.ttf");
  EXPECT_EQ(s.FontFiles[2].Path, dir + "/fonts/c.otf");
  EXPECT_EQ(s.FontFiles[3].ValueName, "Extra & Other (TrueType)");
  EXPECT_EQ(s.FontFiles[3].Path, "extra.ttf");  // bare: in the fonts folder
  EXPECT_EQ(s.FontFiles[4].Path, dir + "/elsewhere/placed.ttf");
  // Of DefaultFace and defaultface, the first counts.
  EXPECT_EQ(s.DefaultFace, "Some Face");
  EXPECT_EQ(s.Surrogate, 2);
  EXPECT_TRUE(s.HasSurrogateFallback);
  // No Plane1 was given, yet the section's presence sets HasSurrogateFallback.
  EXPECT_EQ(s.Plane1, "");
  EXPECT_EQ(s.Plane2, "Ext B");
  ASSERT_EQ(s.SurrogateFallbacks.size(), 1u);
  EXPECT_EQ(s.SurrogateFallbacks[0].Face, "Some Face");
  EXPECT_EQ(s.SurrogateFallbacks[0].Plane1, "P One");
  ASSERT_EQ(s.SystemLinks.size(), 1u);
  EXPECT_EQ(s.SystemLinks[0].Links,
            (std::vector<std::string>{"a.ttc,Face A", "b.ttf", "c.otf,C,128,96"}));
  ASSERT_EQ(s.Substitutes.size(), 1u);
  EXPECT_EQ(s.Substitutes[0].second, "Some Face");
  EXPECT_FALSE(s.MatchMissingFaces);

  ::setenv("MORVIK_FONT_SETTINGS", ini.c_str(), 1);
  // ReadFontSettings follows the variable to the same INI; the variable is unset afterwards so
  // later tests read fontconfig.
  EXPECT_EQ(platform::ReadFontSettings().DefaultFace, "Some Face");
  ::unsetenv("MORVIK_FONT_SETTINGS");
}

TEST(FontSettings, MissingIniIsAnError) {
  EXPECT_THROW(platform::ReadFontSettingsIni(ScratchFolder() + "/absent.ini"), std::runtime_error);
  const std::string ini = ScratchFolder() + "/empty.ini";
  // Creates an empty file, which must parse to empty settings and not throw.
  std::ofstream{ini};
  const platform::FontSettings s = platform::ReadFontSettingsIni(ini);
  EXPECT_TRUE(s.FontFiles.empty());
  EXPECT_FALSE(s.HasSurrogateFallback);
}

TEST(FontSettings, FontconfigAgreesWithFcTools) {
  const platform::FontSettings s = platform::ReadFontconfigSettings();
  EXPECT_TRUE(s.MatchMissingFaces);
  bool wqy = false, noto = false;
  for (const auto &f : s.FontFiles) {
    // These paths exist only on a machine with these two CJK font files installed.
    wqy |= f.Path == "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    noto |= f.Path == "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    EXPECT_TRUE(fs::exists(f.Path)) << f.Path;
  }
  EXPECT_TRUE(wqy);
  EXPECT_TRUE(noto);
  const std::string names = RunCommand("fc-match -f '%{fullname}' 'sans-serif:lang=zh-cn'");
  EXPECT_FALSE(s.DefaultFace.empty());
  // fc-match may print several full names, so the face only has to appear somewhere in its output.
  EXPECT_NE(names.find(s.DefaultFace), std::string::npos) << names << " / " << s.DefaultFace;
  ASSERT_FALSE(s.SystemLinks.empty());
  // The sans-serif entry comes first and is led by the default face.
  EXPECT_EQ(s.SystemLinks[0].Face, s.DefaultFace);

  // A family name given in Chinese; the file, index and first family must all match what fc-match
  // prints for the same pattern.
  const auto m = platform::MatchFontFamily("新宋体");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->File + "\t" + std::to_string(m->Index),
            RunCommand("fc-match -f '%{file}\t%{index}' '新宋体:lang=zh-cn'"));
  EXPECT_EQ(m->Family, RunCommand("fc-match -f '%{family[0]}' '新宋体:lang=zh-cn'"));
}

}  // namespace
