// Fuzzes the hzpy.dat parser. A fuzz input is laid over a valid file:
//   byte 0      bit 0: the file is scrambled; bit 1: recompute the checksum afterwards
//               (current format only); bit 2: the file is in the old format (18-byte
//               records, no save stamp or checksum)
//   bytes 1..4  little-endian offset at which the overlay starts (taken modulo the size)
//   the rest    bytes written over the file from that offset (the file grows if needed)
// so that short inputs reach every section of a file that must be 384 KB or more.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "chardata/uClasses_CC.h"
#include "chardata/uCommonFuns.h"
#include "chardata/uHZ_PY_format.h"

namespace {

using namespace chardata;

constexpr int kItems = 24000;

std::vector<TPinyinItem> BaseItems() {
  std::vector<TPinyinItem> items;
  for (int i = 0; i < kItems; ++i) {
    TPinyinItem item;
    item.CodePoint = 0x4E00 + static_cast<uint32_t>(i / 2);
    item.Id = static_cast<uint16_t>(i + 1);
    item.Reading = MakeReadingWord(i % 2 ? 1 : 11, 1, ToneBit(1 + i % 5));
    item.Flags = kPinyinValidFlag;
    items.push_back(item);
  }
  return items;
}

// Every input is laid over the file: were it refused as it stands, nothing past the first
// refusal would ever be fuzzed.
std::vector<uint8_t> Checked(std::vector<uint8_t> file, bool scrambled) {
  PinyinFileContent content;
  std::string why;
  if (!ParsePinyinFile(file, scrambled, content, why)) __builtin_trap();
  return file;
}

// A file that loads: two readings each for 12,000 characters make it 408,700 bytes, above
// the smallest size the loader takes (a smaller one would never get past the size check).
std::vector<uint8_t> CurrentFile(bool scrambled) {
  TPinyinFileHeader header;
  header.FormatStamp = kPinyinCurrentFormatStamp;
  std::vector<uint8_t> bitmap(0x2000, 0x5A);
  return BuildPinyinFile(header, BaseItems(), 0, BuiltinSyllableRecords(), bitmap, scrambled);
}

// The same readings in the old format: magic, an old format stamp, the record count, the
// 18-byte records, then the same syllable table and bitmap.
std::vector<uint8_t> OldFile(bool scrambled) {
  const std::vector<uint8_t> current = CurrentFile(scrambled);
  const size_t tail = kPinyinHeaderSize + 4 + size_t{kItems} * sizeof(TPinyinItem);
  std::vector<uint8_t> file(kPinyinMagic, kPinyinMagic + 4);
  auto put = [&file](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  put(DateStampOf(2008, 8, 8), 4);
  put(kItems, 4);
  const size_t records = file.size();
  for (const TPinyinItem &item : BaseItems()) {
    put(item.Reading, 2);
    put(0, 2);
    put(item.CodePoint, 4);
    put(1u << 4, 4);  // the valid flag's place in the packed word
    put(0, 4);
    put(item.Id, 2);
  }
  if (scrambled) ScrambleBytes(file.data() + records, file.size() - records);
  file.insert(file.end(), current.begin() + static_cast<ptrdiff_t>(tail), current.end());
  return file;
}

// The loader reads the records of a current-format file straight into place and parses the
// bytes around them: on every input it must agree with the whole-file parser.
void CheckAroundAgrees(const std::vector<uint8_t> &file, bool scrambled, bool parsed,
                       const PinyinFileContent &whole) {
  if (file.size() < kPinyinRecordsOffset ||
      CheckPinyinFileHeader(file) != PinyinFileKind::Current) {
    return;
  }
  const int32_t n = static_cast<int32_t>(ReadLE32(file.data() + kPinyinHeaderSize));
  if (n < kPinyinMinItems || n > kPinyinMaxItems) return;
  const size_t record_bytes = static_cast<size_t>(n) * sizeof(TPinyinItem);
  if (record_bytes > file.size() - kPinyinRecordsOffset) return;
  PinyinFileContent around;
  around.Items.resize(static_cast<size_t>(n));
  std::memcpy(around.Items.data(), file.data() + kPinyinRecordsOffset, record_bytes);
  const std::span<const uint8_t> bytes(file);
  std::string why;
  const bool ok = ParsePinyinFileAround(bytes.first(kPinyinRecordsOffset),
                                        bytes.subspan(kPinyinRecordsOffset + record_bytes),
                                        scrambled, around, why);
  if (ok != parsed) __builtin_trap();
  if (!ok) return;
  if (std::memcmp(around.Items.data(), whole.Items.data(), record_bytes) != 0 ||
      std::memcmp(&around.Header, &whole.Header, sizeof(TPinyinFileHeader)) != 0 ||
      around.HighestId != whole.HighestId || around.Bitmap != whole.Bitmap ||
      around.Syllables.size() != whole.Syllables.size()) {
    __builtin_trap();
  }
  for (size_t i = 0; i < around.Syllables.size(); ++i) {
    if (around.Syllables[i].Toneless != whole.Syllables[i].Toneless ||
        around.Syllables[i].Toned != whole.Syllables[i].Toned ||
        around.Syllables[i].Flags != whole.Syllables[i].Flags) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::vector<uint8_t> kBase[4] = {
      Checked(CurrentFile(false), false), Checked(CurrentFile(true), true),
      Checked(OldFile(false), false), Checked(OldFile(true), true)};
  if (size < 5) return 0;
  const bool scrambled = data[0] & 1;
  const bool old = data[0] & 4;
  std::vector<uint8_t> file = kBase[(old ? 2 : 0) + (scrambled ? 1 : 0)];
  uint32_t offset = 0;
  std::memcpy(&offset, data + 1, 4);
  offset %= static_cast<uint32_t>(file.size());
  size_t overlay = size - 5;
  if (offset + overlay > file.size()) file.resize(offset + overlay);
  std::memcpy(file.data() + offset, data + 5, overlay);
  if (!old && (data[0] & 2) && file.size() >= kPinyinHeaderSize) {
    uint32_t sum = DataChecksum(file.data() + kPinyinHeaderSize, file.size() - kPinyinHeaderSize);
    for (int i = 0; i < 4; ++i) file[12 + i] = static_cast<uint8_t>(sum >> (8 * i));
  }
  PinyinFileContent content;
  std::string why;
  const bool parsed = ParsePinyinFile(file, scrambled, content, why);
  CheckAroundAgrees(file, scrambled, parsed, content);
  if (parsed) {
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
