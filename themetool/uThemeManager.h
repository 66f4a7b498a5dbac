// The installed themes of the input method: the folders under the theme root
// (GetThemeRoot), each with a theme.ini and its PNG images. The manager lists them with
// the default theme first, removes folders marked for deletion, finds a theme by name,
// reads a theme.ini into a configuration record with the parameter table's defaults, and
// collects the files that make up a theme for packing (TPackTheme).
//
// Theme names and keys compare without regard to case; file names compare exactly. The
// image slots of a record read from a theme hold paths relative to the common data
// folder ("morvik6/theme/<folder>/<file>"), as the input method's module opens them.
//
// The manager belongs to the editor's one (window) thread. Reading a theme into a record
// touches nothing but that record and theme, so it needs no manager: the readers are
// static.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile/profile_document.h"
#include "themetool/uPubDefs.h"

namespace themetool {

class TIMTheme {
 public:
  std::string IniPath;  // full path of the theme's theme.ini
  std::string Name;     // 主题名称
  std::string Folder;   // the folder's name under the theme root
  std::string Author;   // 作者, 作者邮箱, 制作日期 and 说明 as last read
  std::string EMail;
  std::string Date;
  std::string Description;
  // What a pack holds: IniPath first, then the images (CollectThemeFiles).
  std::vector<std::string> Files;

  int FileCount() const { return static_cast<int>(Files.size()); }
  // Files[i]; std::out_of_range outside 0..FileCount()-1.
  const std::string &GetFile(int i) const;
};

// The order of the theme list: -1 when a's folder is the default theme's (默认主题),
// else 1 when b's is, else the folder names compared by the user's locale without regard
// to case (-1, 0 or 1). Theme names play no part.
int CompareThemes(const TIMTheme &a, const TIMTheme &b);

class TIMThemeManager {
 public:
  // Scans the theme root at once (Refresh).
  TIMThemeManager();
  ~TIMThemeManager();
  TIMThemeManager(const TIMThemeManager &) = delete;
  TIMThemeManager &operator=(const TIMThemeManager &) = delete;

  // Empties the list, scans the theme root again and sorts.
  void Refresh();
  int Count() const { return static_cast<int>(themes_.size()); }
  // The theme at list position i; std::out_of_range outside 0..Count()-1.
  TIMTheme &Items(int i);
  void Add(std::unique_ptr<TIMTheme> theme);
  // The first theme in list order whose Name equals name without regard to case.
  TIMTheme *FindByName(std::string_view name);
  // Orders the list by CompareThemes (the default theme first, then by folder).
  void Sort();
  // The theme root this manager scans, with its trailing '/'.
  const std::string &Root() const { return root_; }
  // Why the last scan listed what it did not: the theme root that could not be read, or
  // each folder left out ("<file>: <reason>"), in scan order; folders deleted as marked
  // are not mentioned.
  const std::vector<std::string> &Unlisted() const { return unlisted_; }
  // What a user needs to know when themes are missing, one line each: Unlisted(), and when
  // nothing at all is listed, the folder searched and the variable that points elsewhere.
  std::vector<std::string> ScanReport() const;

  // Reads theme.IniPath into the record (ReadThemeIni), then lists its files
  // (CollectThemeFiles). False, with the reason in error when given, when the ini cannot
  // be read; the record may then be partly filled. fontFamilies, when given, stands for
  // the installed families (GetFontFamilies), which are otherwise asked for afresh.
  static bool LoadThemeToConfig(TIMTheme &theme, TIMConfigRecord &record,
                                std::string *error = nullptr,
                                const std::vector<std::string> *fontFamilies = nullptr);
  // Fills the record's theme fields from theme.IniPath: an unnamed theme takes its Name
  // from 主题名称 (whole) and an unplaced one its Folder from the Name; images through
  // ReadImagePath; the name's first 100 characters; the forced settings; every integer,
  // colour, draw mode and yes/no with the table's defaults; fonts that are not installed
  // replaced by 宋体 or SimSun (Chinese) and Arial (English) when those are; a font size
  // only when it is above 0; and the theme's author, e-mail, date and description. Fields
  // no key names keep their values. False when the file cannot be read. fontFamilies as
  // for LoadThemeToConfig.
  static bool ReadThemeIni(TIMTheme &theme, TIMConfigRecord &record, std::string *error = nullptr,
                           const std::vector<std::string> *fontFamilies = nullptr);
  // One image key into its slot. A bare file name, or a path that names no existing file
  // (a relative path counts as such), becomes "morvik6/theme/<theme.Folder>/<name>" when
  // the ini's folder holds a file of its name, else empty; an absolute path of an
  // existing file is kept.
  static void ReadImagePath(const platform::ProfileDocument &ini, std::string_view key,
                            char16_t *slot, const TIMTheme &theme);
  // The same for the key's value already read.
  static void ReadImagePath(std::string value, char16_t *slot, const TIMTheme &theme);
  // theme.Files := IniPath, then the six image slots in pack order (输入栏背景图,
  // 输入栏竖排背景图, 输入栏中心线图, 输入栏竖排中心线图, 状态栏背景图, 状态栏按钮图), empty ones
  // left out: an image beside the ini as its bare name, an existing absolute path elsewhere as it
  // stands. An image named by two slots is listed twice.
  static void CollectThemeFiles(TIMTheme &theme, const TIMConfigRecord &record);

 private:
  // Adds every listed folder of the theme root; deletes folders marked for deletion.
  void ScanThemeFolder();

  std::vector<std::unique_ptr<TIMTheme>> themes_;
  std::string root_;
  std::vector<std::string> unlisted_;
};

}  // namespace themetool
