#include "themetool/uPackTheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "chardata/uCommonFuns.h"
#include "platform/fs/file_replacement.h"
#include "themetool/uConfig.h"
#include "themetool/uFileUtils.h"
#include "themetool/uImageFiles.h"

namespace themetool {

struct TPackFormat {
  uint32_t Magic;
  std::size_t SlotSize;  // one header slot; its text takes all but the last 4 bytes
  bool Wide;             // texts in UTF-16LE, else in code page 936
};

namespace {

constexpr TPackFormat kCurrent{kPackMagic, 516, true};
constexpr TPackFormat kOld{kPackMagicOld, 260, false};
constexpr int kHeaderSlots = kPackMaxFiles + 1;
// The highest index of a header text: 255 units, the last one always zero.
constexpr int kTextHigh = 254;
// Sizes are held in 32 bits and read as signed by older readers.
constexpr uint64_t kMaxPackedFile = 0x7FFFFFFF;

// Where a listed file is read from: an absolute path as it stands, anything else from
// the folder of the theme's ini.
std::string SourcePath(const TIMTheme &theme, const std::string &entry) {
  if (!entry.empty() && entry.front() == '/') return entry;
  const std::string folder = FolderOf(theme.IniPath);
  if (folder.empty()) return entry;
  return folder.back() == '/' ? folder + entry : folder + "/" + entry;
}

struct PackedFile {
  std::string Name;    // the name in the header
  std::string Source;  // where it was read
  std::string Bytes;
  dev_t Device = 0;
  ino_t Inode = 0;
};

bool ReadPackedFile(PackedFile &file, std::string *error) {
  // Not blocking on a FIFO or a device named as a file of the theme: only a regular file
  // is read.
  const int fd = ::open(file.Source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, SystemError("cannot open", file.Source));
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) SetError(error, SystemError("cannot read", file.Source));
  if (ok && !S_ISREG(st.st_mode)) {
    ok = false;
    SetError(error, file.Source + " is not a regular file");
  }
  if (ok && static_cast<uint64_t>(st.st_size) > kMaxPackedFile) {
    ok = false;
    SetError(error, file.Source + " is 2 GiB or larger");
  }
  if (ok) {
    file.Device = st.st_dev;
    file.Inode = st.st_ino;
    file.Bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        SetError(error, SystemError("cannot read", file.Source));
        break;
      }
      if (n == 0) break;
      file.Bytes.append(buffer, static_cast<std::size_t>(n));
      if (file.Bytes.size() > kMaxPackedFile) {
        ok = false;
        SetError(error, file.Source + " is 2 GiB or larger");
        break;
      }
    }
  }
  ::close(fd);
  return ok;
}

void PutLE32(std::string &bytes, std::size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A header text at offset: UTF-16LE or code page 936, cut to 255 units, zero-padded.
void PutText(std::string &bytes, std::size_t offset, const TPackFormat &format,
             const std::string &text) {
  const std::u16string units = chardata::Utf8ToText(text);
  if (format.Wide) {
    // UTF-16 units are little-endian in memory here (uPubDefs.h asserts it), as the file
    // has them.
    char16_t fixed[kTextHigh + 1];
    StringToFixed(units, fixed, kTextHigh);
    std::memcpy(&bytes[offset], fixed, sizeof fixed);
  } else {
    char fixed[kTextHigh + 1];
    StringToFixedAnsi(units, fixed, kTextHigh);
    std::memcpy(&bytes[offset], fixed, sizeof fixed);
  }
}

}  // namespace

bool TPackTheme::PackTheme(const TIMTheme &theme, std::string *error) {
  return Pack(theme, kCurrent, error);
}

bool TPackTheme::PackThemeOld(const TIMTheme &theme, std::string *error) {
  return Pack(theme, kOld, error);
}

bool TPackTheme::Pack(const TIMTheme &theme, const TPackFormat &format, std::string *error) {
  stream_.clear();
  try {
    std::vector<PackedFile> files;
    const int count = std::min(theme.FileCount(), kPackMaxFiles);
    for (int k = 0; k < count; ++k) {
      PackedFile file;
      file.Name = ExtractFileName(theme.GetFile(k));
      file.Source = SourcePath(theme, theme.GetFile(k));
      if (!ReadPackedFile(file, error)) return false;
      // Whatever named them, only pictures go into a pack beside its theme.ini; an empty
      // file carries nothing and packs with size 0.
      if (k > 0 && !file.Bytes.empty() && !HasImageSignature(file.Bytes)) {
        SetError(error, file.Source + ": not a PNG, BMP, JPEG or GIF image");
        return false;
      }
      for (const PackedFile &before : files) {
        // One name in a pack stands for one file: two files of a name would unpack
        // over each other.
        if (before.Name == file.Name &&
            (before.Device != file.Device || before.Inode != file.Inode)) {
          SetError(error, "two different files are named " + file.Name + ": " + before.Source +
                              " and " + file.Source);
          return false;
        }
      }
      files.push_back(std::move(file));
    }

    const std::size_t textBytes = format.SlotSize - 4;
    std::size_t total = format.SlotSize * kHeaderSlots;
    for (const PackedFile &file : files) total += file.Bytes.size();
    std::string pack;
    pack.reserve(total);
    pack.assign(format.SlotSize * kHeaderSlots, '\0');
    PutLE32(pack, 0, format.Magic);
    PutText(pack, 4, format, theme.Name);
    for (std::size_t k = 0; k < files.size(); ++k) {
      const std::size_t slot = format.SlotSize * (k + 1);
      PutText(pack, slot, format, files[k].Name);
      PutLE32(pack, slot + textBytes, static_cast<uint32_t>(files[k].Bytes.size()));
    }
    for (const PackedFile &file : files) pack += file.Bytes;
    stream_ = std::move(pack);
    return true;
  } catch (const std::exception &e) {
    SetError(error, std::string("cannot pack ") + theme.Name + ": " + e.what());
    stream_.clear();
    return false;
  }
}

bool TPackTheme::SavePack(const std::string &path, std::string *error) const {
  if (stream_.empty()) {
    SetError(error, "nothing packed to write to " + path);
    return false;
  }
  if (path.empty()) {
    SetError(error, "no file to write the pack to");
    return false;
  }
  const std::string target = platform::ResolveLink(path);
  // The permissions of any new file; flushed, and the rename with its folder.
  platform::FileReplacement replacement(target, platform::ReplaceOptions().WithFolderSync());
  if (replacement.Write(stream_) && replacement.Commit()) return true;
  SetError(error, replacement.FailureText("cannot create a file beside " + target));
  return false;
}

}  // namespace themetool
