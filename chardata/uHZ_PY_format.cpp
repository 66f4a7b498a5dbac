/*
 * Reads and writes the binary reading file. A current file holds a 16-byte header (magic, format
 * stamp, save stamp, checksum), a record count, the 16-byte records, a syllable count with the
 * highest identifier, the syllable records and a length-prefixed bitmap; an old file has only
 * magic and stamp before the count, and 18-byte records. ParsePinyinFile and ParsePinyinFileAround
 * check size and header and take the records, then both finish in ParseAfterRecords, which also
 * applies the optional per-character checks. BuildPinyinFile scrambles the record and syllable
 * blocks before computing the checksum, matching the parser, which checks the checksum before
 * descrambling.
 */
#include "chardata/uHZ_PY_format.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "chardata/uClasses_CC.h"
#include "chardata/uCommonFuns.h"

namespace chardata {
namespace {

// Little-endian writers matching the parser's ReadLE16 and ReadLE32. Set32 overwrites bytes
// already written, which is how the checksum at offset 12 is filled in last.
void Put16(std::vector<uint8_t> &out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Set32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A cursor over the file that refuses to read past its end.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data, size_t pos) : data_(data), pos_(pos) {}
  size_t Remaining() const { return data_.size() - pos_; }
  // Compares n with what remains instead of computing pos_ + n, so a huge n cannot wrap around; on
  // failure the cursor does not move.
  bool Take(size_t n, std::span<const uint8_t> &out) {
    if (n > Remaining()) return false;
    out = data_.subspan(pos_, n);
    pos_ += n;
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_;
};

// Always returns false, so callers can write return Fail(...) or fold it into a boolean
// expression.
bool Fail(std::string &why, std::string_view text) {
  why = text;
  return false;
}

// Offsets 0, 4, 6, 8 and 12 follow the order BuildPinyinFile writes, whatever the machine's byte
// order.
TPinyinItem ItemFromBytes(const uint8_t *p) {
  TPinyinItem item;
  item.CodePoint = ReadLE32(p);
  item.Id = ReadLE16(p + 4);
  item.Reading = ReadLE16(p + 6);
  item.Value = ReadLE32(p + 8);
  item.Flags = ReadLE32(p + 12);
  return item;
}

// Reading at 0, two unused bytes, code point at 4, packed word at 8, four unused bytes at 12,
// identifier at 16.
TPinyinItemOld OldItemFromBytes(const uint8_t *p) {
  TPinyinItemOld item;
  item.Reading = ReadLE16(p);
  item.Unused1 = ReadLE16(p + 2);
  item.CodePoint = ReadLE32(p + 4);
  item.Packed = ReadLE32(p + 8);
  item.Unused2 = ReadLE32(p + 12);
  item.Id = ReadLE16(p + 16);
  return item;
}

// Empties `out` but for the record block a caller handed in: its memory is kept, and so are
// its size (so that growing it touches only what is new) and its bytes (a caller may have
// read the records into it). The syllable table is kept too, entries and all, to be decoded
// over: until then (and after a parse that fails before it) it holds what it held.
void KeepOnlyItems(PinyinFileContent &out) {
  std::vector<TPinyinItem> items = std::move(out.Items);
  std::vector<TSyllableItem_Normal> syllables = std::move(out.Syllables);
  out = PinyinFileContent{};
  out.Items = std::move(items);
  out.Syllables = std::move(syllables);
}

// Everything after the records: syllables, highest identifier, bitmap and, when asked, the
// per-character rules.
bool ParseAfterRecords(Reader &in, bool scrambled, PinyinFileContent &out, std::string &why,
                       const PinyinParseOptions &options);

}  // namespace

void ConvertOldPinyinItems(std::span<const TPinyinItemOld> old_items, std::span<TPinyinItem> out) {
  for (size_t i = 0; i < old_items.size() && i < out.size(); ++i) {
    const TPinyinItemOld &o = old_items[i];
    TPinyinItem n;
    n.CodePoint = o.CodePoint;
    n.Id = o.Id;
    n.Reading = o.Reading;
    n.Value = (o.Packed >> 5) & 0x7FFFFF;
    n.Flags = (o.Packed & 0x7u) | (((o.Packed >> 4) & 1u) << 3) | (o.Packed & 0x80000000u);
    out[i] = n;
  }
}

bool IsValidDateStamp(uint32_t stamp) {
  TDateStampParts parts = DecodeDateStamp(stamp);
  using namespace std::chrono;
  // ok() rejects impossible dates such as a 30th of February; iso_encoding counts Monday as 1
  // through Sunday as 7.
  year_month_day ymd{year{static_cast<int>(parts.Year)}, month{parts.Month}, day{parts.Day}};
  if (!ymd.ok()) return false;
  return weekday{sys_days{ymd}}.iso_encoding() == parts.Weekday;
}

PinyinFileKind CheckPinyinFileHeader(std::span<const uint8_t> file) {
  // Eight bytes suffice, since both formats start with the magic and the format stamp.
  if (file.size() < 8 || std::memcmp(file.data(), kPinyinMagic, 4) != 0) {
    return PinyinFileKind::Invalid;
  }
  // Dividing by 100 drops the two lowest decimal digits, so stamps that differ only there fall on
  // the same side of the cut.
  uint32_t stamp = ReadLE32(file.data() + 4);
  if (!IsValidDateStamp(stamp)) return PinyinFileKind::Invalid;
  // The stamp's decimal layout orders like the dates it names.
  return stamp / 100 < kPinyinCurrentFormatStamp / 100 ? PinyinFileKind::Old
                                                       : PinyinFileKind::Current;
}

bool ParsePinyinFile(std::span<const uint8_t> file, bool scrambled, PinyinFileContent &out,
                     std::string &why, const PinyinParseOptions &options) {
  // Checking the size first also guarantees that the header bytes read below exist.
  if (file.size() < kPinyinMinFileSize || file.size() > kPinyinMaxFileSize) {
    return Fail(why, "file size out of range");
  }
  KeepOnlyItems(out);
  out.Kind = CheckPinyinFileHeader(file);
  if (out.Kind == PinyinFileKind::Invalid) return Fail(why, "bad magic or format stamp");
  // An old file has no save stamp or checksum. Its record count follows the 8 bytes of magic and
  // stamp, and Header keeps the zero stamps KeepOnlyItems left.
  bool old = out.Kind == PinyinFileKind::Old;
  size_t pos = 8;
  if (!old) {
    std::memcpy(out.Header.Magic, file.data(), 4);
    out.Header.FormatStamp = ReadLE32(file.data() + 4);
    out.Header.SaveStamp = ReadLE32(file.data() + 8);
    out.Header.Checksum = ReadLE32(file.data() + 12);
    // The checksum covers every byte after the header as stored, with the scrambled blocks still
    // scrambled.
    if (DataChecksum(file.data() + kPinyinHeaderSize, file.size() - kPinyinHeaderSize) !=
        out.Header.Checksum) {
      return Fail(why, "checksum mismatch");
    }
    pos = kPinyinHeaderSize;
  }
  Reader in(file, pos);
  std::span<const uint8_t> chunk;
  if (!in.Take(4, chunk)) return Fail(why, "short read");
  int32_t n = static_cast<int32_t>(ReadLE32(chunk.data()));
  // The range also bounds n * record_size: at most 65536 records of 18 bytes each.
  if (n < kPinyinMinItems || n > kPinyinMaxItems) return Fail(why, "record count out of range");

  size_t record_size = old ? kPinyinItemOldSize : sizeof(TPinyinItem);
  if (!in.Take(static_cast<size_t>(n) * record_size, chunk)) return Fail(why, "short read");
  out.Items.resize(static_cast<size_t>(n));
  // On a little-endian machine a current record is byte for byte a TPinyinItem, so it is copied
  // straight into place. Otherwise a scratch copy is descrambled and each record is decoded field
  // by field, with old records converted afterwards.
  if (!old && std::endian::native == std::endian::little) {
    // The record in memory is the record in the file: one copy, descrambled in place.
    static_assert(std::is_trivially_copyable_v<TPinyinItem>);
    auto *bytes = reinterpret_cast<uint8_t *>(out.Items.data());
    std::memcpy(bytes, chunk.data(), chunk.size());
    if (scrambled) DescrambleBytes(bytes, chunk.size());
  } else {
    std::vector<uint8_t> records(chunk.begin(), chunk.end());
    if (scrambled) DescrambleBytes(records.data(), records.size());
    if (old) {
      std::vector<TPinyinItemOld> old_items(static_cast<size_t>(n));
      for (size_t i = 0; i < old_items.size(); ++i) {
        old_items[i] = OldItemFromBytes(records.data() + i * record_size);
      }
      ConvertOldPinyinItems(old_items, out.Items);
    } else {
      for (size_t i = 0; i < out.Items.size(); ++i) {
        out.Items[i] = ItemFromBytes(records.data() + i * record_size);
      }
    }
  }

  return ParseAfterRecords(in, scrambled, out, why, options);
}

// The checksum is fed the head past its header, then the still-stored records, then the tail, in
// file order. The records are descrambled in place only after the checksum and the count both
// agree.
bool ParsePinyinFileAround(std::span<const uint8_t> head, std::span<const uint8_t> tail,
                           bool scrambled, PinyinFileContent &out, std::string &why,
                           const PinyinParseOptions &options) {
  // The records in memory are the records in the file only on little-endian machines.
  if constexpr (std::endian::native != std::endian::little) {
    return Fail(why, "records cannot be read into place here");
  }
  // The record block's size comes from out.Items, which the caller sized before reading into it;
  // the count stored in head must then equal it.
  const size_t record_bytes = out.Items.size() * sizeof(TPinyinItem);
  const size_t size = head.size() + record_bytes + tail.size();
  if (size < kPinyinMinFileSize || size > kPinyinMaxFileSize) {
    return Fail(why, "file size out of range");
  }
  KeepOnlyItems(out);
  out.Kind = CheckPinyinFileHeader(head);
  if (out.Kind == PinyinFileKind::Invalid) return Fail(why, "bad magic or format stamp");
  // Only a current file whose head ends exactly at the first record can have had its records read
  // into place.
  if (out.Kind != PinyinFileKind::Current || head.size() != kPinyinRecordsOffset) {
    return Fail(why, "records not where the current format has them");
  }
  std::memcpy(out.Header.Magic, head.data(), 4);
  out.Header.FormatStamp = ReadLE32(head.data() + 4);
  out.Header.SaveStamp = ReadLE32(head.data() + 8);
  out.Header.Checksum = ReadLE32(head.data() + 12);
  auto *records = reinterpret_cast<uint8_t *>(out.Items.data());
  TDataChecksum sum;
  sum.Add(head.data() + kPinyinHeaderSize, head.size() - kPinyinHeaderSize);
  sum.Add(records, record_bytes);
  sum.Add(tail.data(), tail.size());
  if (sum.Value() != out.Header.Checksum) return Fail(why, "checksum mismatch");
  const int32_t n = static_cast<int32_t>(ReadLE32(head.data() + kPinyinHeaderSize));
  if (n < kPinyinMinItems || n > kPinyinMaxItems) return Fail(why, "record count out of range");
  if (static_cast<size_t>(n) != out.Items.size()) return Fail(why, "short read");
  if (scrambled) DescrambleBytes(records, record_bytes);
  Reader in(tail, 0);
  return ParseAfterRecords(in, scrambled, out, why, options);
}

namespace {

bool ParseAfterRecords(Reader &in, bool scrambled, PinyinFileContent &out, std::string &why,
                       const PinyinParseOptions &options) {
  std::span<const uint8_t> chunk;
  if (!in.Take(4, chunk)) return Fail(why, "short read");
  // The syllable count, then the highest identifier, in the order BuildPinyinFile writes them.
  uint16_t syllable_count = ReadLE16(chunk.data());
  out.HighestId = ReadLE16(chunk.data() + 2);
  // The syllable table holds at most 512 entries; files written here never hold more.
  if (syllable_count > kMaxSyllables) return Fail(why, "too many syllables");
  if (!in.Take(static_cast<size_t>(syllable_count) * kSyllableRecordSize, chunk)) {
    return Fail(why, "short read");
  }
  // The input span is read-only, so descrambling works on a copy; decoding then writes over the
  // entries out.Syllables already holds.
  std::vector<uint8_t> raw(chunk.begin(), chunk.end());
  if (scrambled) DescrambleBytes(raw.data(), raw.size());
  DecodeSyllableTable(raw.data(), raw.size(), out.Syllables);
  for (const auto &syllable : out.Syllables) {
    const std::string &s = syllable.Toneless;
    // The letter index needs every spelling to start with a lower-case letter.
    if (s.empty() || s[0] < 'a' || s[0] > 'z') return Fail(why, "bad syllable spelling");
  }

  // Zero means the file kept no highest identifier, so it is recomputed as the largest record
  // identifier.
  if (out.HighestId == 0) {
    for (const auto &item : out.Items) out.HighestId = std::max(out.HighestId, item.Id);
  }

  // A file that ends right after the syllables gets an all-ones bitmap of the largest size; a
  // stored length must lie in 0..kPinyinMaxBitmap.
  if (in.Remaining() < 4) {
    out.Bitmap.assign(kPinyinMaxBitmap, 0xFF);
  } else {
    // This Take cannot fail, because at least four bytes remain.
    in.Take(4, chunk);
    int32_t length = static_cast<int32_t>(ReadLE32(chunk.data()));
    if (length < 0 || length > kPinyinMaxBitmap) return Fail(why, "bitmap length out of range");
    if (!in.Take(static_cast<size_t>(length), chunk)) return Fail(why, "short read");
    out.Bitmap.assign(chunk.begin(), chunk.end());
  }
  if (!options.CheckReadingCounts) return true;

  // The per-character lists hold at most seven readings of code points below U+30000. The
  // counts live with the thread and are set back to zero after each use: a new table of
  // 196 KB for every parse cost more in fresh pages than the counting itself.
  thread_local std::vector<uint8_t> thread_counts(kPinyinCodePointLimit, 0);
  uint8_t *const per_char = thread_counts.data();
  const TPinyinItem *const items = out.Items.data();
  const size_t item_count = out.Items.size();
  const char *failure = nullptr;
  size_t counted = 0;
  // counted ends as the number of records whose counter was raised. An out-of-range code point
  // breaks before its increment and is not counted. A counter passing seven was raised, so
  // ++counted includes it. Example: the eighth record of one character makes its counter 8 and
  // stops the loop.
  for (; counted < item_count; ++counted) {
    const uint32_t cp = items[counted].CodePoint;
    if (cp >= kPinyinCodePointLimit) {
      failure = "code point out of range";
      break;
    }
    if (++per_char[cp] > kMaxReadingsPerChar) {
      failure = "more than seven readings for one character";
      ++counted;
      break;
    }
  }
  // Zeroing exactly the raised counters returns the thread's table to all zeros for the next
  // parse, however the loop ended.
  for (size_t i = 0; i < counted; ++i) per_char[items[i].CodePoint] = 0;
  return failure == nullptr || Fail(why, failure);
}

}  // namespace

std::vector<uint8_t> BuildPinyinFile(const TPinyinFileHeader &header,
                                     std::span<const TPinyinItem> items, uint16_t highest_id,
                                     std::span<const TSyllableRecord> syllables,
                                     std::span<const uint8_t> bitmap, bool scrambled) {
  std::vector<uint8_t> out;
  out.reserve(kPinyinHeaderSize + 4 + items.size() * sizeof(TPinyinItem) + 4 +
              syllables.size() * kSyllableRecordSize + 4 + bitmap.size());
  out.insert(out.end(), header.Magic, header.Magic + 4);
  Put32(out, header.FormatStamp);
  Put32(out, header.SaveStamp);
  Put32(out, 0);  // checksum, filled in below
  Put32(out, static_cast<uint32_t>(items.size()));
  // Scrambling covers only the records, not the count before them. The syllable count, the highest
  // identifier and the bitmap stay plain.
  size_t records_at = out.size();
  for (const auto &item : items) {
    Put32(out, item.CodePoint);
    Put16(out, item.Id);
    Put16(out, item.Reading);
    Put32(out, item.Value);
    Put32(out, item.Flags);
  }
  if (scrambled) ScrambleBytes(out.data() + records_at, out.size() - records_at);
  Put16(out, static_cast<uint16_t>(syllables.size()));
  Put16(out, highest_id);
  size_t syllables_at = out.size();
  for (const auto &record : syllables) out.insert(out.end(), record.begin(), record.end());
  if (scrambled) ScrambleBytes(out.data() + syllables_at, out.size() - syllables_at);
  Put32(out, static_cast<uint32_t>(bitmap.size()));
  out.insert(out.end(), bitmap.begin(), bitmap.end());
  // The checksum is taken over the bytes as stored, after scrambling, which is what the parser
  // verifies before descrambling.
  Set32(out, 12, DataChecksum(out.data() + kPinyinHeaderSize, out.size() - kPinyinHeaderSize));
  return out;
}

}  // namespace chardata
