// Reads arbitrary bytes as a theme's theme.ini into a configuration record and packs the
// theme in both formats. What must hold for every file: the read succeeds; only the
// record's theme fields change; integers that are modes, switches and colours stay in
// their ranges; the name slot holds at most 100 units; both fonts are installed ones;
// every image slot is empty, a file beside the ini or an existing absolute path; the
// theme's file list starts with the ini and names only files that exist; and each pack is
// the header and the files, or is refused for two files of one name or a file that is no
// picture.
//
// Everything that does not depend on the input is made once: the theme lies in a private
// common data folder with two images, bg.png and 竖.png, and the installed font families
// are a fixed list, so each input costs only its own reading and packing.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "themetool/uConfig.h"
#include "themetool/uPackTheme.h"
#include "themetool/uPubDefs.h"
#include "themetool/uThemeManager.h"

namespace {

using namespace themetool;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The bytes from the start of an open file, which then ends after them. The file stays
// open: a file truncated and closed again is flushed to disk at once by some file systems
// (ext4 among them), which would cost more than all the rest of an input.
void Rewrite(int fd, const uint8_t *data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    Check(n > 0);
    done += static_cast<std::size_t>(n);
  }
  Check(::ftruncate(fd, static_cast<off_t>(size)) == 0);
}

void WriteFile(const std::string &path, const std::string &bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0);
  Rewrite(fd, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  ::close(fd);
}

bool IsRegularFile(const std::string &path, off_t *size = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = st.st_size;
  return true;
}

struct Setup {
  std::string top;
  std::string themeDir;
  std::string ini;
  int iniFd = -1;  // the theme.ini each input is written to

  Setup() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/theme_ini_fuzz.XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr);
    top = pattern;
    themeDir = top + "/common/morvik6/theme/模糊";
    std::filesystem::create_directories(themeDir);
    ini = themeDir + "/theme.ini";
    iniFd = ::open(ini.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(iniFd >= 0);
    WriteFile(themeDir + "/bg.png", std::string("\x89PNG\r\n\x1a\n", 8));
    WriteFile(themeDir + "/竖.png", "GIF89a");
    setenv("MORVIK_COMMON_DATA", (top + "/common").c_str(), 1);
    // The record a theme is read into: every byte known, so any change shows.
    auto *bytes = reinterpret_cast<unsigned char *>(&record);
    for (std::size_t i = 0; i < kIMConfigRecordSize; ++i) {
      bytes[i] = static_cast<unsigned char>(i * 7 % 251);
    }
  }
  ~Setup() {
    ::close(iniFd);
    DeleteFolder(top);
  }

  TIMConfigRecord record{};
  // The installed families: the fallbacks of both fonts and one more.
  const std::vector<std::string> families{"Arial", "DejaVu Sans", "宋体"};
};

bool FontExists(const std::vector<std::string> &families, const std::string &name) {
  for (const std::string &family : families) {
    if (SameText(family, name)) return true;
  }
  return false;
}

// The bytes of the record a theme may not set, as (offset, size): all but its fields and
// the three forced settings.
std::vector<std::pair<std::size_t, std::size_t>> OutsideThemeFields() {
  std::vector<bool> field(kIMConfigRecordSize, false);
  const auto mark = [&field](std::size_t offset, std::size_t size) {
    std::fill_n(field.begin() + static_cast<std::ptrdiff_t>(offset), size, true);
  };
  for (const TThemeItem &item : TThemeSet) {
    if (item.Field == rfInt) mark(item.Offset, 4);
    if (item.Field == rfText) mark(item.Offset, kSlotUnits * 2);
  }
  mark(offsetof(TIMConfigRecord, ForcedA), 12);  // ForcedA, ForcedB, ExpandEnabled
  std::vector<std::pair<std::size_t, std::size_t>> gaps;
  for (std::size_t i = 0; i < kIMConfigRecordSize;) {
    std::size_t end = i;
    while (end < kIMConfigRecordSize && !field[end]) ++end;
    if (end > i) gaps.emplace_back(i, end - i);
    i = end + 1;
  }
  return gaps;
}

void CheckPack(const std::string &stream, std::size_t header, uint32_t magic,
               const std::vector<off_t> &sizes) {
  std::size_t total = header;
  for (const off_t size : sizes) total += static_cast<std::size_t>(size);
  Check(stream.size() == total);
  uint32_t first = 0;
  std::memcpy(&first, stream.data(), 4);
  Check(first == magic);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const auto setup = std::make_unique<const Setup>();
  static const std::vector<std::pair<std::size_t, std::size_t>> outsideFields =
      OutsideThemeFields();
  // The record read into: a fresh copy each time, in memory made once.
  static const auto work = std::make_unique<TIMConfigRecord>();
  Rewrite(setup->iniFd, data, size);

  TIMConfigRecord *const record = work.get();
  const TIMConfigRecord &before = setup->record;
  std::memcpy(record, &before, sizeof before);
  const int32_t fontSizeBefore = record->FontSize;

  TIMTheme theme;
  theme.IniPath = setup->ini;
  if (size > 0 && (data[0] & 1)) {  // a listed theme: name and folder already known
    theme.Name = "列出的主题";
    theme.Folder = "模糊";
  }
  std::string error;
  Check(TIMThemeManager::LoadThemeToConfig(theme, *record, &error, &setup->families));

  // Outside the theme's fields, nothing changed.
  for (const auto &[offset, length] : outsideFields) {
    Check(std::memcmp(reinterpret_cast<const char *>(record) + offset,
                      reinterpret_cast<const char *>(&before) + offset, length) == 0);
  }
  Check(record->ForcedA == 1 && record->ForcedB == 1 && record->ExpandEnabled == 1);
  Check(record->FontSize == fontSizeBefore || record->FontSize > 0);
  for (const TThemeItem &item : TThemeSet) {
    if (item.Field != rfInt) continue;
    const int32_t value = RecordIntAt(*record, item.Offset);
    if (item.Kind == tkDrawMode || item.Kind == tkYesNo) Check(value == 0 || value == 1);
    if (item.Kind == tkColor) Check((static_cast<uint32_t>(value) >> 24) == 0);
  }
  Check(FixedToString(record->ThemeName, kSlotUnits - 1).size() <= 100);
  Check(FontExists(setup->families, SlotToString(record->ChineseFont)));
  Check(FontExists(setup->families, SlotToString(record->EnglishFont)));
  Check(!theme.Name.empty() || theme.Folder.empty());

  for (const TThemeItem &item : TThemeSet) {
    if (item.Kind != tkImage) continue;
    const char16_t *slot = RecordSlotAt(*record, item.Offset);
    const std::string text = SlotToString(slot);
    if (text.empty() || slot[kSlotUnits - 1] != 0) continue;  // empty, or cut to the slot
    if (text.front() == '/') {
      Check(IsRegularFile(text));
    } else {
      Check(text == "morvik6/theme/" + theme.Folder + "/" + ExtractFileName(text));
      Check(IsRegularFile(setup->themeDir + "/" + ExtractFileName(text)));
    }
  }

  Check(theme.FileCount() >= 1 && theme.FileCount() <= 7 && theme.GetFile(0) == setup->ini);
  std::vector<off_t> sizes;
  for (const std::string &file : theme.Files) {
    off_t fileSize = 0;
    const std::string path = file.front() == '/' ? file : setup->themeDir + "/" + file;
    Check(IsRegularFile(path, &fileSize));
    // An absolute path may name any file of the system; large ones are not packed here.
    if (fileSize > (1 << 20)) return 0;
    sizes.push_back(fileSize);
  }
  // The same name from two folders, and a file that is no picture, are refused; anything
  // else packs.
  TPackTheme pack;
  if (pack.PackTheme(theme, &error)) {
    CheckPack(pack.Stream(), kPackHeaderSize, kPackMagic, sizes);
    Check(pack.PackThemeOld(theme, &error));
    CheckPack(pack.Stream(), kPackHeaderSizeOld, kPackMagicOld, sizes);
  } else {
    Check(pack.Stream().empty() &&
          (error.find("two different files") != std::string::npos ||
           error.find("not a PNG, BMP, JPEG or GIF image") != std::string::npos));
  }
  return 0;
}
