#include "themetool/uThemeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/fs/file_replacement.h"
#include "themetool/uConfig.h"
#include "themetool/uFileUtils.h"
#include "themetool/uImageFiles.h"
#include "themetool/uPackTheme.h"
#include "themetool/uThemeIni.h"
#include "themetool/uThemeManager.h"

namespace themetool {

namespace {

// Both paths name the same existing file (however they are spelled).
bool SameFile(const std::string &a, const std::string &b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A read-only file is given its owner's write permission back, as clearing a read-only
// attribute does; a file its user cannot change stays as it is (the write then fails).
void ClearReadOnly(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) != 0) {
    return;
  }
  (void)::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

// Removes a folder made for an export when it goes out of scope.
class TTempFolder {
 public:
  explicit TTempFolder(std::string path) : path_(std::move(path)) {}
  ~TTempFolder() {
    if (!path_.empty()) DeleteFolder(path_);
  }
  TTempFolder(const TTempFolder &) = delete;
  TTempFolder &operator=(const TTempFolder &) = delete;
  const std::string &Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

bool CopyImageFile(const std::string &from, const std::string &to, std::string *error) {
  // Not blocking on a FIFO or a device named as an image: only a regular file is read.
  const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0) {
    SetError(error, SystemError("cannot open", from));
    return false;
  }
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(error, from + " is not a regular file");
    ::close(in);
    return false;
  }
  // The permissions of any new file; flushed, and the rename with its folder.
  platform::FileReplacement replacement(to, platform::ReplaceOptions().WithFolderSync());
  bool ok = replacement.ok();
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetError(error, SystemError("cannot read", from));
      ::close(in);
      return false;
    }
    if (n == 0) break;
    ok = replacement.Write(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  ::close(in);
  if (ok && replacement.Commit()) return true;
  SetError(error, replacement.FailureText("cannot create a file beside " + to));
  return false;
}

bool SaveThemeValues(const std::string &path, const std::string &currentFile,
                     std::vector<std::string> &values, bool unicode, std::string *savedName,
                     std::string *error, TImageRefusal *refusal) {
  values.resize(kThemeRowCount);
  if (savedName != nullptr) *savedName = values[kRowThemeName];
  if (path.empty()) {
    SetError(error, "no theme.ini to save to");
    return false;
  }
  // Opening refuses a theme.ini whose image key names an existing file that is no
  // picture: such a row is refused here, before anything is written or copied, so that a
  // saved theme always opens again. A missing image only fails to be copied.
  TImageRefusal refused;
  if (!CheckGridImages(values, currentFile, true, &refused)) {
    SetError(error, refused.Text());
    if (refusal != nullptr) *refusal = refused;
    return false;
  }
  ClearReadOnly(path);
  const std::string folder = FolderOf(path);
  const std::string currentFolder = FolderOf(currentFile);
  std::vector<std::string> written = values;
  for (int row = 0; row < kThemeRowCount; ++row) {
    if (TThemeSet[row].Kind != tkImage) continue;
    const std::size_t i = static_cast<std::size_t>(row);
    const std::string name = ExtractFileName(values[i]);
    if (name.empty()) {
      written[i].clear();  // not written: the file's own value of the key stays
      continue;
    }
    const std::string target = JoinPath(folder, name);
    std::string source = values[i];
    bool copied = true;
    if (!(source == name && source == target)) {
      if (source == name) source = JoinPath(currentFolder, name);
      if (source != target && !SameFile(source, target)) copied = CopyImageFile(source, target);
    }
    if (copied) {
      values[i] = name;
      written[i] = name;
    } else {
      written[i] = source;
    }
  }
  std::string why;
  if (WriteThemeValues(path, written, unicode, why)) return true;
  SetError(error, std::move(why));
  return false;
}

bool ExportThemePack(const std::vector<std::string> &values, const std::string &currentFile,
                     const TIMConfigRecord &record, const std::string &packPath, bool oldFormat,
                     std::string *error, TImageRefusal *refusal) {
  // A theme received from someone else may name any file as an image; only pictures leave.
  TImageRefusal refused;
  if (!CheckGridImages(values, currentFile, false, &refused)) {
    SetError(error, refused.Text());
    if (refusal != nullptr) *refusal = refused;
    return false;
  }
  const TTempFolder temp(GetTempThemeFolder());
  if (temp.Path().empty()) {
    SetError(error, SystemError("cannot create a temporary folder in",
                                std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp"));
    return false;
  }
  const std::string ini = temp.Path() + "/theme.ini";
  std::vector<std::string> copy = values;  // the caller's image rows stay as they are
  if (!SaveThemeValues(ini, currentFile, copy, !oldFormat, nullptr, error)) return false;

  // Read back as an installed theme is read, into a record of the export's own.
  const auto scratch = std::make_unique<TIMConfigRecord>(record);
  TIMTheme theme;
  theme.IniPath = ini;
  if (!TIMThemeManager::LoadThemeToConfig(theme, *scratch, error)) return false;
  theme.Name = SlotToString(scratch->ThemeName);
  theme.Folder = theme.Name;

  TPackTheme pack;
  const bool packed = oldFormat ? pack.PackThemeOld(theme, error) : pack.PackTheme(theme, error);
  return packed && pack.SavePack(packPath, error);
}

std::string ExportFileName(const std::string &themeName) {
  std::string name = themeName;
  for (char &c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  return name + ".qsk";
}

}  // namespace themetool
