// qskpack: packs a theme folder into a .qsk file, as the theme editor's export does.
//
//   qskpack THEME_INI OUT.qsk [--old]
//   qskpack --help
//
// The theme is read with the theme manager (its name is the ini's 主题名称, whole; its
// images are found beside the ini) and packed in the current format, or with --old in the
// format of program versions before 6.5. The ini is packed as it stands. Exit status 0 on
// success and for --help (the usage on standard output); 1 (with a message, nothing
// written) when the file is not a theme.ini, an image key names a file that is missing or
// is neither empty nor a PNG, BMP, JPEG or GIF picture, or the theme cannot be read,
// packed or written; 2 for a wrong command line (what is wrong, and the usage).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "themetool/uImageFiles.h"
#include "themetool/uPackTheme.h"
#include "themetool/uPubDefs.h"
#include "themetool/uThemeIni.h"
#include "themetool/uThemeManager.h"

namespace {

constexpr char kUsage[] = "usage: qskpack THEME_INI OUT.qsk [--old]\n";
constexpr char kHelp[] =
    "Packs the theme of THEME_INI (its theme.ini and the images it names) into OUT.qsk, in\n"
    "the current format or, with --old, in the format of program versions before 6.5. An\n"
    "existing OUT.qsk is replaced only by a complete pack.\n"
    "Exit status: 0 packed; 1 nothing written (the reason on standard error); 2 a wrong\n"
    "command line.\n";

int Usage(const std::string &wrong) {
  std::fprintf(stderr, "qskpack: %s\n%s", wrong.c_str(), kUsage);
  return 2;
}

int Fail(const std::string &message) {
  std::fprintf(stderr, "qskpack: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  std::vector<std::string> paths;
  bool old = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--old") {
      old = true;
    } else if (!arg.empty() && arg.front() == '-') {
      return Usage("unknown option \"" + std::string(arg) + "\"");
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.empty()) return Usage("THEME_INI and OUT.qsk are missing");
  if (paths.size() == 1) return Usage("OUT.qsk is missing");
  if (paths.size() > 2) return Usage("unexpected argument \"" + paths[2] + "\"");

  using namespace themetool;
  std::error_code ec;
  const std::filesystem::path ini = std::filesystem::absolute(paths[0], ec);
  if (ec) return Fail(paths[0] + ": " + ec.message());
  TIMTheme theme;
  theme.IniPath = ini.lexically_normal().string();
  std::string error;
  platform::ProfileDocument doc;
  if (!ReadThemeDocument(theme.IniPath, doc, error)) return Fail(error);
  if (!HasThemeSection(doc)) {
    return Fail(theme.IniPath + ": not a theme file (it has no [" + kThemeSection + "] section)");
  }
  // Every image the ini names goes into the pack, or nothing is written: a theme packed
  // without a file it names, or with a file that is no picture, is not the theme.
  if (!CheckIniImages(doc, theme.IniPath, &error)) return Fail(theme.IniPath + ": " + error);
  auto record = std::make_unique<TIMConfigRecord>();
  if (!TIMThemeManager::LoadThemeToConfig(theme, *record, &error)) return Fail(error);
  if (IsBlank(theme.Name)) {
    return Fail(theme.IniPath + ": " + TThemeSet[kRowThemeName].Name + " is empty");
  }
  TPackTheme pack;
  if (!(old ? pack.PackThemeOld(theme, &error) : pack.PackTheme(theme, &error))) {
    return Fail(error);
  }
  if (!pack.SavePack(paths[1], &error)) return Fail(error);
  std::printf("%s: %d files, %zu bytes, %s format\n", paths[1].c_str(),
              std::min(theme.FileCount(), kPackMaxFiles), pack.Stream().size(),
              old ? "old" : "current");
  return 0;
}
