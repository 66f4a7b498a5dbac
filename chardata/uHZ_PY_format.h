// The hzpy.dat file formats: the reading record, the old 18-byte record and its conversion,
// the header check, and the parser and builder of whole files. The parser applies every
// rule a load applies, so the saver can check a finished file with the same rules before it
// replaces anything. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "chardata/uHZ_PY_syllables.h"

namespace chardata {

// One reading record, the same 16 bytes in memory and in the current file format.
struct TPinyinItem {
  uint32_t CodePoint = 0;
  uint16_t Id = 0;
  uint16_t Reading = 0;  // reading word
  uint32_t Value = 0;    // 23 bits used, kept as stored
  uint32_t Flags = 0;    // bit 3 = valid; bits 0, 1, 2, 4 and 31 kept as stored
};
static_assert(sizeof(TPinyinItem) == 16);

inline constexpr uint32_t kPinyinValidFlag = 1u << 3;

// One record of the old format (18 bytes in the file, read field by field).
struct TPinyinItemOld {
  uint16_t Reading = 0;
  uint16_t Unused1 = 0;
  uint32_t CodePoint = 0;
  uint32_t Packed = 0;  // bits 0..4 and 28..31 flags, bits 5..27 the 23-bit value
  uint32_t Unused2 = 0;
  uint16_t Id = 0;
};
inline constexpr size_t kPinyinItemOldSize = 18;

void ConvertOldPinyinItems(std::span<const TPinyinItemOld> old_items, std::span<TPinyinItem> out);

struct TPinyinFileHeader {
  uint8_t Magic[4] = {'Z', 'q', 'v', 0x1A};
  uint32_t FormatStamp = 0;
  uint32_t SaveStamp = 0;
  uint32_t Checksum = 0;
};
inline constexpr size_t kPinyinHeaderSize = 16;
// Where the records of a current-format file start: after the header and the record count.
inline constexpr size_t kPinyinRecordsOffset = kPinyinHeaderSize + 4;
inline constexpr uint8_t kPinyinMagic[4] = {'Z', 'q', 'v', 0x1A};
// Stamps before this date mark the old format; this is the stamp written by every save.
inline constexpr uint32_t kPinyinCurrentFormatStamp = 2009101006;
inline constexpr size_t kPinyinMinFileSize = 0x60000;
inline constexpr size_t kPinyinMaxFileSize = 0x100000;
inline constexpr int32_t kPinyinMinItems = 3072;
inline constexpr int32_t kPinyinMaxItems = 65536;
inline constexpr int32_t kPinyinMaxBitmap = 0x5FFF;
inline constexpr uint32_t kPinyinCodePointLimit = 0x30000;
inline constexpr int kMaxReadingsPerChar = 7;

enum class PinyinFileKind { Invalid, Old, Current };

// Magic and format stamp: the stamp must name a real date whose weekday matches.
PinyinFileKind CheckPinyinFileHeader(std::span<const uint8_t> file);

// A true calendar date with the matching ISO weekday (1 = Monday).
bool IsValidDateStamp(uint32_t stamp);

struct PinyinFileContent {
  PinyinFileKind Kind = PinyinFileKind::Invalid;
  TPinyinFileHeader Header;  // zero stamps for an old-format file
  std::vector<TPinyinItem> Items;
  uint16_t HighestId = 0;  // never 0 after parsing when any record has an identifier
  std::vector<TSyllableItem_Normal> Syllables;
  std::vector<uint8_t> Bitmap;  // attribute bit 0 bitmap (all ones when the file has none)
};

struct PinyinParseOptions {
  // The per-character rules: code points below U+30000, at most seven readings each. Only a
  // caller that indexes the records itself, checking the same rules as it goes and taking
  // nothing over until they hold, leaves them out.
  bool CheckReadingCounts = true;
};

// Parses a whole file with every rule of a load. On failure returns false, sets `why` and
// leaves `out` in an unspecified state. The records go into the memory `out.Items` already
// has, and the syllables into the entries `out.Syllables` already has, so a caller that
// loads again and again can hand the same blocks in each time.
bool ParsePinyinFile(std::span<const uint8_t> file, bool scrambled, PinyinFileContent &out,
                     std::string &why, const PinyinParseOptions &options = {});

// The same for a current-format file whose records the caller has read straight into
// `out.Items`, as stored (still scrambled when the file is): `head` holds the file's first
// kPinyinRecordsOffset bytes (header and record count), `tail` all bytes after the records.
// The file is head, the records, tail: accepted and refused exactly as ParsePinyinFile
// accepts and refuses it. Little-endian machines only.
bool ParsePinyinFileAround(std::span<const uint8_t> head, std::span<const uint8_t> tail,
                           bool scrambled, PinyinFileContent &out, std::string &why,
                           const PinyinParseOptions &options = {});

// Builds a current-format file: header (magic, format stamp, save stamp as given; the
// checksum is computed), the records in the given order, the syllable records, the bitmap.
std::vector<uint8_t> BuildPinyinFile(const TPinyinFileHeader &header,
                                     std::span<const TPinyinItem> items, uint16_t highest_id,
                                     std::span<const TSyllableRecord> syllables,
                                     std::span<const uint8_t> bitmap, bool scrambled);

}  // namespace chardata
