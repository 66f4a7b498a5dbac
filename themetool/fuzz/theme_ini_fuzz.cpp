// Reads arbitrary bytes as a theme's theme.ini into a configuration record and packs the
// theme in both formats. What must hold for every file: the read succeeds; only the
// record's theme fields change; integers that are modes, switches and colours stay in
// their ranges; the name slot holds at most 100 units; every image slot is empty, a
// file beside the ini or an existing absolute path; the theme's file list starts with
// the ini and names only files that exist; and each pack is the header and the files.
//
// The theme lies in a private common data folder with two images, bg.png and 竖.png;
// fontconfig is pointed at an empty font folder, so fonts stay as written.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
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

void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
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

  Setup() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/theme_ini_fuzz.XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr);
    top = pattern;
    themeDir = top + "/common/morvik6/theme/模糊";
    std::filesystem::create_directories(themeDir);
    std::filesystem::create_directories(top + "/fonts");
    ini = themeDir + "/theme.ini";
    WriteFile(themeDir + "/bg.png", std::string("\x89PNG\r\n\x1a\n", 8));
    WriteFile(themeDir + "/竖.png", "");
    WriteFile(top + "/fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + top +
                                       "/fonts</dir><cachedir>" + top +
                                       "/cache</cachedir></fontconfig>\n");
    setenv("MORVIK_COMMON_DATA", (top + "/common").c_str(), 1);
    setenv("FONTCONFIG_FILE", (top + "/fonts.conf").c_str(), 1);
  }
  ~Setup() { DeleteFolder(top); }
};

// Which bytes of the record a theme may set: its fields and the three forced settings.
std::vector<bool> ThemeFieldMask() {
  std::vector<bool> mask(kIMConfigRecordSize, false);
  const auto mark = [&mask](std::size_t offset, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) mask[offset + i] = true;
  };
  for (const TThemeItem &item : TThemeSet) {
    if (item.Field == rfInt) mark(item.Offset, 4);
    if (item.Field == rfText) mark(item.Offset, kSlotUnits * 2);
  }
  mark(offsetof(TIMConfigRecord, ForcedA), 12);  // ForcedA, ForcedB, ExpandEnabled
  return mask;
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
  static const Setup setup;
  static const std::vector<bool> mask = ThemeFieldMask();
  WriteFile(setup.ini, std::string(reinterpret_cast<const char *>(data), size));

  auto record = std::make_unique<TIMConfigRecord>();
  auto *bytes = reinterpret_cast<unsigned char *>(record.get());
  for (std::size_t i = 0; i < kIMConfigRecordSize; ++i)
    bytes[i] = static_cast<unsigned char>(i * 7 % 251);
  const auto before = std::make_unique<TIMConfigRecord>(*record);
  const int32_t fontSizeBefore = record->FontSize;

  TIMTheme theme;
  theme.IniPath = setup.ini;
  if (size > 0 && (data[0] & 1)) {  // a listed theme: name and folder already known
    theme.Name = "列出的主题";
    theme.Folder = "模糊";
  }
  std::string error;
  Check(TIMThemeManager::LoadThemeToConfig(theme, *record, &error));

  const auto *was = reinterpret_cast<const unsigned char *>(before.get());
  for (std::size_t i = 0; i < kIMConfigRecordSize; ++i) Check(mask[i] || bytes[i] == was[i]);
  Check(record->ForcedA == 1 && record->ForcedB == 1 && record->ExpandEnabled == 1);
  Check(record->FontSize == fontSizeBefore || record->FontSize > 0);
  for (const TThemeItem &item : TThemeSet) {
    if (item.Field != rfInt) continue;
    const int32_t value = RecordIntAt(*record, item.Offset);
    if (item.Kind == tkDrawMode || item.Kind == tkYesNo) Check(value == 0 || value == 1);
    if (item.Kind == tkColor) Check((static_cast<uint32_t>(value) >> 24) == 0);
  }
  Check(FixedToString(record->ThemeName, kSlotUnits - 1).size() <= 100);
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
      Check(IsRegularFile(setup.themeDir + "/" + ExtractFileName(text)));
    }
  }

  Check(theme.FileCount() >= 1 && theme.FileCount() <= 7 && theme.GetFile(0) == setup.ini);
  std::vector<off_t> sizes;
  for (const std::string &file : theme.Files) {
    off_t fileSize = 0;
    const std::string path = file.front() == '/' ? file : setup.themeDir + "/" + file;
    Check(IsRegularFile(path, &fileSize));
    // An absolute path may name any file of the system; large ones are not packed here.
    if (fileSize > (1 << 20)) return 0;
    sizes.push_back(fileSize);
  }
  // The same name from two folders is refused; anything else packs.
  TPackTheme pack;
  if (pack.PackTheme(theme, &error)) {
    CheckPack(pack.Stream(), kPackHeaderSize, kPackMagic, sizes);
    Check(pack.PackThemeOld(theme, &error));
    CheckPack(pack.Stream(), kPackHeaderSizeOld, kPackMagicOld, sizes);
  } else {
    Check(pack.Stream().empty() && error.find("two different files") != std::string::npos);
  }
  return 0;
}
