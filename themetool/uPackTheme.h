// Packed theme files (.qsk): a theme's theme.ini and images in one file, built in memory
// and then saved.
//
// Layout (integers unsigned 32-bit little-endian): a header of 11 slots, then the
// contents of the packed files one after another without padding.
//   current format: slots of 516 bytes (header 5,676), magic 0x14081994, texts UTF-16LE in
//     512 bytes;
//   old format (program versions before 6.5): slots of 260 bytes (header 2,860), magic
//     0x14071994, texts code page 936 in 256 bytes.
// Slot 0 is the magic and the theme name; slot k + 1 (k = 0..9) is the file-name part of
// file k and its size. Texts hold at most 255 units (the old format may end in half a
// double-byte character) and are padded with zeros; slots of absent files are all zero.
// File 0 is theme.ini, then the images in the order of TIMTheme::Files; files past the
// tenth are left out.
//
// Each TPackTheme is independent of every other and of the process's current folder, so
// threads may pack at once, each with its own packer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "themetool/uThemeManager.h"

namespace themetool {

inline constexpr uint32_t kPackMagic = 0x14081994;
inline constexpr uint32_t kPackMagicOld = 0x14071994;
inline constexpr std::size_t kPackHeaderSize = 11 * 516;
inline constexpr std::size_t kPackHeaderSizeOld = 11 * 260;
inline constexpr int kPackMaxFiles = 10;

struct TPackFormat;  // magic, slot size and text form of one format

class TPackTheme {
 public:
  // Builds the current format from theme.Name and theme.Files (a bare name is taken
  // from the folder of theme.IniPath). Every file is read before anything goes into the
  // pack: a file that cannot be read, is not a regular file or is 2 GiB or larger, an
  // image (every file after the first) that is not empty and does not start with the
  // signature of a PNG, BMP, JPEG or GIF picture, and two different files of the same name,
  // fail the pack with the reason in error (when given) and leave it empty. An empty image
  // packs with size 0. The same file listed twice is packed twice.
  bool PackTheme(const TIMTheme &theme, std::string *error = nullptr);
  // The same in the old format.
  bool PackThemeOld(const TIMTheme &theme, std::string *error = nullptr);
  // Writes the pack to path through a new file beside it, renamed over it at the end: an
  // existing file, read-only ones included, is replaced, and is kept as it was when
  // anything fails. A link is followed to the file it names. False, with the reason in
  // error, when nothing has been packed or the file cannot be written.
  bool SavePack(const std::string &path, std::string *error = nullptr) const;

  // The packed bytes; empty before a successful pack and after a failed one.
  const std::string &Stream() const { return stream_; }

 private:
  bool Pack(const TIMTheme &theme, const TPackFormat &format, std::string *error);

  std::string stream_;
};

}  // namespace themetool
