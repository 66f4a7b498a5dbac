// Theme folders for the theme manager and packer tests: a private common data folder
// (ThemeTestEnv), theme.ini files written in either encoding, and a private fontconfig
// set-up offering exactly the font families a test asks for (none by default).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "chardata/uCommonFuns.h"
#include "theme_test_env.h"

namespace themetool::testing {

class ThemeFolderEnv : public ThemeTestEnv {
 protected:
  void SetUp() override {
    ThemeTestEnv::SetUp();
    InstallFonts({});
  }

  // The folder of a theme under the theme root (made when missing).
  std::string ThemeDir(const std::string &folder) {
    const std::filesystem::path dir = root_ / "common/morvik6/theme" / folder;
    std::filesystem::create_directories(dir);
    return dir.string();
  }

  // A theme.ini with section "Morvik Theme" holding `lines` ("key=value", one a line):
  // UTF-16LE with its mark, or code page 936.
  static void WriteIni(const std::string &path, const std::string &lines, bool unicode = true) {
    const std::string text = "[Morvik Theme]\r\n" + lines;
    if (!unicode) {
      WriteFile(path, chardata::TextToCp936(chardata::Utf8ToText(text)));
      return;
    }
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : chardata::Utf8ToText(text)) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    WriteFile(path, bytes);
  }

  // Points fontconfig at a fresh folder with one generated font per family.
  void InstallFonts(const std::vector<std::string> &families) {
    const std::string dir = Path("fonts" + std::to_string(font_sets_++));
    std::filesystem::create_directories(dir);
    if (!families.empty()) {
      // Built piece by piece: g++ 12 warns wrongly about long chains of + here.
      std::string command = "/usr/bin/python3 ";
      command += MORVIK_SOURCE_DIR;
      command += "/themetool/tests/make_test_fonts.py '";
      command += dir;
      command += "'";
      for (const std::string &family : families) {
        command += " '";
        command += family;
        command += "'";
      }
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string config = "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>";
    config += dir;
    config += "</dir>\n<cachedir>";
    config += Path("fontcache");
    config += "</cachedir>\n</fontconfig>\n";
    WriteFile(Path("fonts.conf"), config);
    setenv("FONTCONFIG_FILE", Path("fonts.conf").c_str(), 1);
  }

 private:
  int font_sets_ = 0;
};

}  // namespace themetool::testing
