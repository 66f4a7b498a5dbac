#include "themetool/uThemeManager.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "chardata/uCommonFuns.h"
#include "platform/fs/data_folders.h"
#include "themetool/uConfig.h"
#include "themetool/uFileUtils.h"
#include "themetool/uThemeIni.h"

namespace themetool {

namespace {

constexpr const char *kThemeIni = "theme.ini";
constexpr const char *kDeletedMark = "theme.deleted.ini";
// Where the input method finds a theme's files, relative to the common data folder.
constexpr const char *kThemeFolderPrefix = "morvik6/theme/";
// The theme name goes into the record cut to this many characters.
constexpr std::size_t kRecordNameChars = 100;

// Rows of the six image keys, in the order a theme's files are packed.
constexpr int kImageRows[] = {9, 10, 11, 12, 7, 8};
constexpr int kRowChineseFont = 22;
constexpr int kRowEnglishFont = 23;
constexpr int kRowAuthor = 1;
constexpr int kRowEMail = 2;
constexpr int kRowDate = 3;
constexpr int kRowDescription = 4;

bool IsRegularFile(const std::string &path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsAbsolutePath(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

bool IsDefaultFolder(const TIMTheme &theme) {
  return SameText(theme.Folder, kDefaultThemeName);
}

// Folder names in the order of the user's locale, letter case ignored: an ICU collator
// of the default locale at secondary strength (accents count, case does not). The C
// locale names no language; ICU's rules for it order by ASCII code, case included, so
// it gets the common rules of every language instead.
class FolderCollator {
 public:
  FolderCollator() {
    const char *locale = uloc_getDefault();
    if (locale != nullptr && std::strcmp(locale, "en_US_POSIX") == 0) locale = "";
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(locale, &status);
    if (U_FAILURE(status)) {
      if (collator_ != nullptr) ucol_close(collator_);
      collator_ = nullptr;
      return;
    }
    ucol_setStrength(collator_, UCOL_SECONDARY);
  }
  ~FolderCollator() {
    if (collator_ != nullptr) ucol_close(collator_);
  }
  FolderCollator(const FolderCollator &) = delete;
  FolderCollator &operator=(const FolderCollator &) = delete;

  int Compare(const std::string &a, const std::string &b) const {
    if (collator_ != nullptr && a.size() <= INT32_MAX && b.size() <= INT32_MAX) {
      UErrorCode status = U_ZERO_ERROR;
      const UCollationResult result =
          ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()), b.data(),
                           static_cast<int32_t>(b.size()), &status);
      if (U_SUCCESS(status)) return result < 0 ? -1 : (result > 0 ? 1 : 0);
    }
    // Without a collator: by code units, letter case ignored.
    const int c = chardata::CompareIgnoringCase(chardata::Utf8ToText(a), chardata::Utf8ToText(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }

 private:
  UCollator *collator_ = nullptr;
};

int CompareThemesWith(const FolderCollator &collator, const TIMTheme &a, const TIMTheme &b) {
  if (IsDefaultFolder(a)) return -1;
  if (IsDefaultFolder(b)) return 1;
  return collator.Compare(a.Folder, b.Folder);
}

bool FontExists(const std::vector<std::string> &families, const std::string &name) {
  if (name.empty()) return false;
  return std::any_of(families.begin(), families.end(),
                     [&](const std::string &family) { return SameText(family, name); });
}

// The first `count` UTF-16 units of a text, without half of a surrogate pair at the end.
std::u16string CutUnits(std::u16string text, std::size_t count) {
  if (text.size() <= count) return text;
  text.resize(count);
  if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
  return text;
}

}  // namespace

// ---- TIMTheme -------------------------------------------------------------------------

const std::string &TIMTheme::GetFile(int i) const {
  if (i < 0 || i >= FileCount()) {
    throw std::out_of_range("theme file index " + std::to_string(i) + " outside 0.." +
                            std::to_string(FileCount() - 1));
  }
  return Files[static_cast<std::size_t>(i)];
}

int CompareThemes(const TIMTheme &a, const TIMTheme &b) {
  const FolderCollator collator;
  return CompareThemesWith(collator, a, b);
}

// ---- The list -------------------------------------------------------------------------

TIMThemeManager::TIMThemeManager() {
  Refresh();
}

TIMThemeManager::~TIMThemeManager() = default;

void TIMThemeManager::Refresh() {
  themes_.clear();
  unlisted_.clear();
  ScanThemeFolder();
  Sort();
}

TIMTheme &TIMThemeManager::Items(int i) {
  if (i < 0 || i >= Count()) {
    throw std::out_of_range("theme index " + std::to_string(i) + " outside 0.." +
                            std::to_string(Count() - 1));
  }
  return *themes_[static_cast<std::size_t>(i)];
}

void TIMThemeManager::Add(std::unique_ptr<TIMTheme> theme) {
  if (theme) themes_.push_back(std::move(theme));
}

TIMTheme *TIMThemeManager::FindByName(std::string_view name) {
  for (const std::unique_ptr<TIMTheme> &theme : themes_) {
    if (SameText(theme->Name, name)) return theme.get();
  }
  return nullptr;
}

void TIMThemeManager::Sort() {
  const FolderCollator collator;
  // CompareThemes puts a default folder before everything, itself included; the sort
  // needs a strict order, so two default folders count as equal.
  std::stable_sort(themes_.begin(), themes_.end(),
                   [&](const std::unique_ptr<TIMTheme> &a, const std::unique_ptr<TIMTheme> &b) {
                     if (IsDefaultFolder(*a) && IsDefaultFolder(*b)) return false;
                     return CompareThemesWith(collator, *a, *b) < 0;
                   });
}

void TIMThemeManager::ScanThemeFolder() {
  root_ = GetThemeRoot();
  // The names first, in the order the file system gives them: folders are deleted on
  // the way, and a folder must not change while it is read.
  std::vector<std::string> names;
  if (DIR *dir = ::opendir(root_.c_str())) {
    while (const dirent *entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
  } else {
    unlisted_.push_back(root_ + ": " + std::strerror(errno));
  }
  const auto unlisted = [this](const std::string &file, const std::string &why) {
    unlisted_.push_back(file + ": " + why);
  };
  for (const std::string &name : names) {
    const std::string folder = root_ + name;
    if (IsRegularFile(JoinPath(folder, kDeletedMark))) {
      DeleteFolder(folder);  // silently; the folder is not listed either way
      continue;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;  // not a folder
    const std::string ini = JoinPath(folder, kThemeIni);
    if (!IsRegularFile(ini)) {
      unlisted(ini, "no such file");
      continue;
    }
    platform::ProfileDocument doc;
    std::string error;
    if (!ReadThemeDocument(ini, doc, error)) {
      unlisted_.push_back(error);
      continue;
    }
    const std::string themeName = ThemeValue(doc, TThemeSet[kRowThemeName].Name);
    std::string background = ThemeValue(doc, TThemeSet[9].Name);
    std::replace(background.begin(), background.end(), '\\', '/');
    if (themeName.empty()) {
      unlisted(ini, std::string(TThemeSet[kRowThemeName].Name) + " is empty");
      continue;
    }
    if (!background.empty() && !IsRegularFile(JoinPath(folder, background))) {
      unlisted(ini, std::string(TThemeSet[9].Name) + " names " + JoinPath(folder, background) +
                        ", which is no file");
      continue;
    }
    if (const TIMTheme *listed = FindByName(themeName)) {
      unlisted(ini, "the theme " + themeName + " is listed already from " + listed->IniPath);
      continue;
    }
    auto theme = std::make_unique<TIMTheme>();
    theme->Name = themeName;
    theme->IniPath = ini;
    theme->Folder = name;
    Add(std::move(theme));
  }
}

std::vector<std::string> TIMThemeManager::ScanReport() const {
  std::vector<std::string> lines = unlisted_;
  if (themes_.empty()) {
    const std::string variable = platform::kCommonDataVariable;
    const char *common = std::getenv(platform::kCommonDataVariable);
    const std::string setting = common != nullptr && *common != '\0' ? variable + " is " + common
                                                                     : variable + " is not set";
    lines.push_back("no theme found in " + root_ + " (" + setting + "); " + variable +
                    " names the folder that holds morvik6/theme/");
  }
  return lines;
}

// ---- Reading a theme into a record ----------------------------------------------------

bool TIMThemeManager::LoadThemeToConfig(TIMTheme &theme, TIMConfigRecord &record,
                                        std::string *error,
                                        const std::vector<std::string> *fontFamilies) {
  try {
    if (!ReadThemeIni(theme, record, error, fontFamilies)) return false;
    CollectThemeFiles(theme, record);
    return true;
  } catch (const std::exception &e) {
    if (error != nullptr) *error = theme.IniPath + ": " + e.what();
    return false;
  }
}

bool TIMThemeManager::ReadThemeIni(TIMTheme &theme, TIMConfigRecord &record, std::string *error,
                                   const std::vector<std::string> *fontFamilies) {
  platform::ProfileDocument ini;
  std::string why;
  if (!ReadThemeDocument(theme.IniPath, ini, why)) {
    if (error != nullptr) *error = why;
    return false;
  }
  const std::vector<std::string> values = ThemeValues(ini);
  const auto value = [&values](int row) -> const std::string & {
    return values[static_cast<std::size_t>(row)];
  };
  const std::string name = value(kRowThemeName);
  if (theme.Name.empty()) theme.Name = name;
  if (theme.Folder.empty()) theme.Folder = theme.Name;

  for (const int row : kImageRows) {
    ReadImagePath(value(row), RecordSlotAt(record, TThemeSet[row].Offset), theme);
  }
  StringToFixed(CutUnits(chardata::Utf8ToText(name), kRecordNameChars), record.ThemeName,
                kSlotUnits - 1);
  record.ForcedA = 1;
  record.ForcedB = 1;
  record.ExpandEnabled = 1;

  for (int row = 0; row < kThemeRowCount; ++row) {
    const TThemeItem &item = TThemeSet[row];
    if (item.Field != rfInt) continue;
    switch (item.Kind) {
      case tkYesNo:
        // A missing or empty key is no: a theme asks for the vertical background on tab
        // expansion only in so many words.
        SetRecordIntAt(record, item.Offset, TextToYesNo(value(row), 0));
        break;
      case tkInteger:
        SetRecordIntAt(record, item.Offset, StrToIntDef(value(row), item.Default));
        break;
      case tkColor:
        SetRecordIntAt(record, item.Offset, TextToColor(value(row), item.Default));
        break;
      case tkDrawMode:
        SetRecordIntAt(record, item.Offset, TextToDrawMode(value(row), 1));
        break;
      default:
        break;
    }
  }

  const std::vector<std::string> asked =
      fontFamilies ? std::vector<std::string>() : GetFontFamilies();
  const std::vector<std::string> &families = fontFamilies ? *fontFamilies : asked;
  std::string chinese = value(kRowChineseFont);
  if (!FontExists(families, chinese)) {
    if (FontExists(families, "宋体")) {
      chinese = "宋体";
    } else if (FontExists(families, "SimSun")) {
      chinese = "SimSun";
    }
  }
  StringToSlot(chinese, record.ChineseFont);
  std::string english = value(kRowEnglishFont);
  if (!FontExists(families, english) && FontExists(families, "Arial")) english = "Arial";
  StringToSlot(english, record.EnglishFont);

  const int32_t size = StrToIntDef(value(kRowFontSize), 0);
  if (size > 0) record.FontSize = size;

  theme.Author = value(kRowAuthor);
  theme.EMail = value(kRowEMail);
  theme.Date = value(kRowDate);
  theme.Description = value(kRowDescription);
  return true;
}

void TIMThemeManager::ReadImagePath(const platform::ProfileDocument &ini, std::string_view key,
                                    char16_t *slot, const TIMTheme &theme) {
  ReadImagePath(ThemeValue(ini, key), slot, theme);
}

void TIMThemeManager::ReadImagePath(std::string value, char16_t *slot, const TIMTheme &theme) {
  // A path relative to some current folder means nothing to the editor: like a path that
  // is gone, it stands for the file of its name beside the ini.
  if (IsBareFileName(value) || !IsAbsolutePath(value) || !IsRegularFile(value)) {
    const std::string name = ExtractFileName(value);
    if (!name.empty() && IsRegularFile(JoinPath(FolderOf(theme.IniPath), name))) {
      value = kThemeFolderPrefix + theme.Folder + "/" + name;
    } else {
      value.clear();
    }
  }
  StringToSlot(value, slot);
}

void TIMThemeManager::CollectThemeFiles(TIMTheme &theme, const TIMConfigRecord &record) {
  theme.Files.clear();
  if (!theme.IniPath.empty()) theme.Files.push_back(theme.IniPath);
  const std::string iniFolder = FolderOf(theme.IniPath);
  for (const int row : kImageRows) {
    const std::string path = SlotToString(RecordSlotAt(record, TThemeSet[row].Offset));
    // A relative slot is one ReadImagePath found beside the ini; an absolute one stays
    // a full path unless it lies there too or is gone.
    const bool elsewhere =
        IsAbsolutePath(path) && FolderOf(path) != iniFolder && IsRegularFile(path);
    std::string entry = elsewhere ? path : ExtractFileName(path);
    if (!entry.empty()) theme.Files.push_back(std::move(entry));
  }
}

}  // namespace themetool
