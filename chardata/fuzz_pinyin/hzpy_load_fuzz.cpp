// Fuzzes the hzpy.dat parser. A fuzz input is laid over a valid file:
//   byte 0      bit 0: the file is scrambled; bit 1: recompute the checksum afterwards
//   bytes 1..4  little-endian offset at which the overlay starts (taken modulo the size)
//   the rest    bytes written over the file from that offset (the file grows if needed)
// so that short inputs reach every section of a file that must be 384 KB or more.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chardata/uClasses_CC.h"
#include "chardata/uHZ_PY_format.h"

namespace {

using namespace chardata;

std::vector<uint8_t> BaseFile(bool scrambled) {
  std::vector<TPinyinItem> items;
  for (int i = 0; i < 23000; ++i) {
    TPinyinItem item;
    item.CodePoint = 0x4E00 + static_cast<uint32_t>(i / 2);
    item.Id = static_cast<uint16_t>(i + 1);
    item.Reading = MakeReadingWord(i % 2 ? 1 : 11, 1, ToneBit(1 + i % 5));
    item.Flags = kPinyinValidFlag;
    items.push_back(item);
  }
  TPinyinFileHeader header;
  header.FormatStamp = kPinyinCurrentFormatStamp;
  std::vector<uint8_t> bitmap(0x2000, 0x5A);
  return BuildPinyinFile(header, items, 0, BuiltinSyllableRecords(), bitmap, scrambled);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::vector<uint8_t> kPlain = BaseFile(false);
  static const std::vector<uint8_t> kScrambled = BaseFile(true);
  if (size < 5) return 0;
  bool scrambled = data[0] & 1;
  std::vector<uint8_t> file = scrambled ? kScrambled : kPlain;
  uint32_t offset = 0;
  std::memcpy(&offset, data + 1, 4);
  offset %= static_cast<uint32_t>(file.size());
  size_t overlay = size - 5;
  if (offset + overlay > file.size()) file.resize(offset + overlay);
  std::memcpy(file.data() + offset, data + 5, overlay);
  if ((data[0] & 2) && file.size() >= kPinyinHeaderSize) {
    uint32_t sum = DataChecksum(file.data() + kPinyinHeaderSize, file.size() - kPinyinHeaderSize);
    for (int i = 0; i < 4; ++i) file[12 + i] = static_cast<uint8_t>(sum >> (8 * i));
  }
  PinyinFileContent content;
  std::string why;
  if (ParsePinyinFile(file, scrambled, content, why)) {
    // A parsed file holds what its loader promises to the table.
    if (content.Items.size() < static_cast<size_t>(kPinyinMinItems) ||
        content.Items.size() > static_cast<size_t>(kPinyinMaxItems) ||
        content.Syllables.size() > static_cast<size_t>(kMaxSyllables) ||
        content.Bitmap.size() > static_cast<size_t>(kPinyinMaxBitmap)) {
      __builtin_trap();
    }
    for (const auto &s : content.Syllables) EncodeSyllableRecord(s);
  }
  return 0;
}
