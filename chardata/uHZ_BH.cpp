/*
 * Loads the stroke table from a file with a fixed 32-byte header, an index block, a per-code-point
 * block, 16-byte records and a trailing string pool, and turns every stored file offset into a
 * record number through RecordNumber. LoadFromFile checks size and layout, parses everything into
 * local vectors, marks caHasStrokes for code points whose record has flag bit 1, and only then
 * moves the results into the members. A load that returns false or throws therefore leaves the
 * members as they were. Load goes through the shared LoadByPattern, and the constructor runs it
 * once.
 */
#include "chardata/uHZ_BH.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "chardata/uCommonFuns.h"
#include "chardata/uLoadProblems.h"
#include "platform/fs/whole_file.h"

namespace chardata {
namespace {

// Matches the eight 32-bit header fields read below.
constexpr int64_t kHeaderSize = 32;
// Each record holds 6 head bytes, a flags byte, a reserved byte and two 32-bit offsets.
constexpr int64_t kRecordSize = 16;

// Turns the file offset of a stroke record into its record number (-1 for 0). Anything
// that is not the start of one of the records is a range error.
int32_t RecordNumber(int32_t offset, int64_t recordsStart, int32_t recordCount) {
  if (offset == 0) return -1;
  const int64_t rel = int64_t{offset} - recordsStart;
  // Example: with recordsStart 1000 and 5 records, offset 1032 is record 2, while 1008
  // (mid-record) and 1080 (past record 4) throw.
  if (rel < 0 || rel % kRecordSize != 0 || rel / kRecordSize >= recordCount) {
    throw ERangeError("hzbh.dat: offset outside the stroke records");
  }
  return static_cast<int32_t>(rel / kRecordSize);
}

}  // namespace

THZBH::THZBH(const std::string &fileName, bool scrambled) : TObject_CC(fileName, scrambled) {
  (void)Load(fileName, false);
}

bool THZBH::LoadFromFile(const std::string &fileName, bool scrambled) {
  LoadError_.clear();
  if (!FileSizeInRange(fileName, kHZBHMinSize, kHZBHMaxSize)) {
    LoadError_ = FileSizeProblem(fileName, kHZBHMinSize, kHZBHMaxSize, "a stroke table");
    return false;
  }
  std::vector<uint8_t> bytes;
  const platform::ReadResult read = platform::ReadWholeFile(fileName, kHZBHMaxSize, bytes);
  if (read != platform::ReadResult::kOk) {
    LoadError_ = ReadProblem(read, errno);
    return false;
  }
  if (bytes.size() < kHZBHMinSize) {  // it shrank since its size was checked
    LoadError_ = FileSizeProblem(fileName, kHZBHMinSize, kHZBHMaxSize, "a stroke table");
    return false;
  }
  const int64_t size = static_cast<int64_t>(bytes.size());
  const uint8_t *data = bytes.data();

  TStrokeFileHeader header;
  header.RecordCount = ReadLE32Signed(data);
  header.Reserved4 = ReadLE32Signed(data + 4);
  header.Low = ReadLE32Signed(data + 8);
  header.High = ReadLE32Signed(data + 12);
  header.IndexCount = ReadLE32Signed(data + 16);
  for (int i = 0; i < 3; ++i) header.Reserved20[i] = ReadLE32Signed(data + 20 + 4 * i);
  const int32_t r = header.RecordCount, e = header.IndexCount;
  // These bounds are checked before any size is derived from E or R, so the index vector and the
  // record array below never get a negative size.
  if (e < 0 || e >= 0x40000000 || header.High < header.Low || r < 0 || r >= 0x10000000) {
    throw EOverflowError("hzbh.dat: header counts out of bounds");
  }
  // Low >= 0 and High <= kMaxTableCodePoint bound the writes of the per-code-point loop into
  // codePoints.
  if (header.Low < 0 || header.High > static_cast<int32_t>(kMaxTableCodePoint)) {
    throw ERangeError("hzbh.dat: code points outside the character tables");
  }
  const int64_t span = int64_t{header.High} - header.Low + 1;
  // Example: E = 10 and Low..High = 0x4E00..0x4E09 (span 10) give recordsStart = 32 + 40 + 40 =
  // 112; with R = 3 the pool starts at 112 + 48 = 160.
  const int64_t recordsStart = kHeaderSize + 4 * int64_t{e} + 4 * span;  // B
  const int64_t poolStart = recordsStart + kRecordSize * r;
  if (poolStart > size) {
    LoadError_ = "its " + std::to_string(r) + " stroke records end at byte " +
                 std::to_string(poolStart) + ", past the end of the file";
    return false;
  }
  // Each NUL in the pool ends one string, so the number of zero bytes must equal R exactly.
  if (const auto strings = std::count(bytes.begin() + poolStart, bytes.end(), 0); strings != r) {
    LoadError_ = "its string pool holds " + std::to_string(strings) + " strings, where it has " +
                 std::to_string(r) + " stroke records";
    return false;
  }

  // The index gets one extra slot, set to R just below, after the E entries.
  std::vector<int32_t> index(static_cast<size_t>(e) + 1);
  const uint8_t *p = data + kHeaderSize;
  for (int32_t i = 0; i < e; ++i, p += 4)
    index[i] = RecordNumber(ReadLE32Signed(p), recordsStart, r);
  index[static_cast<size_t>(e)] = r;
  std::vector<int32_t> codePoints(kCodePointCount, -1);
  // p goes on straight from the index block, so the blocks are read in file order without seeking.
  for (int64_t i = 0; i < span; ++i, p += 4) {
    codePoints[static_cast<size_t>(header.Low + i)] =
        RecordNumber(ReadLE32Signed(p), recordsStart, r);
  }
  TArray_Item_HZBH items(static_cast<size_t>(r));
  for (TItem_HZBH &item : items) {
    std::copy(p, p + 6, item.Head);
    item.Flags = p[6];
    item.Reserved7 = p[7];
    const int32_t text = ReadLE32Signed(p + 8);
    if (text != 0) {
      // A string offset must fall inside the pool. It is stored relative to poolStart, so
      // StringIndex 0 is the pool's first byte, and a file value of 0 keeps the default -1.
      if (int64_t{text} < poolStart || int64_t{text} >= size) {
        throw ERangeError("hzbh.dat: string offset outside the pool");
      }
      item.StringIndex = static_cast<int32_t>(text - poolStart);
    }
    item.Link = RecordNumber(ReadLE32Signed(p + 12), recordsStart, r);
    p += kRecordSize;
  }
  std::vector<uint8_t> pool(bytes.begin() + poolStart, bytes.end());

  int marked = 0;
  for (int64_t i = 0; i < span; ++i) {
    const uint32_t cp = static_cast<uint32_t>(header.Low + i);
    const int32_t rec = codePoints[cp];
    // rec is -1 for a zero entry and for code points outside Low..High, so those are never marked.
    if (rec >= 0 && (items[static_cast<size_t>(rec)].Flags & 0x02) != 0) {
      SetCharAttribute(caHasStrokes, cp);
      ++marked;
    }
  }
  // The members change together only after every check has passed.
  Header_ = header;
  MarkedCount_ = marked;
  CodePoints_ = std::move(codePoints);
  Index_ = std::move(index);
  Items_ = std::move(items);
  Pool_ = std::move(pool);
  FileName_ = fileName;
  Scrambled_ = scrambled;
  return true;
}

bool THZBH::Load(const std::string &fileName, bool scrambled) {
  return LoadByPattern(fileName, scrambled, kHZBHRelativeName);
}

// The scrambled flag is unused, and 0 is returned in every case.
int THZBH::SaveToFile(const std::string &fileName, bool) {
  if (!fileName.empty()) FileName_ = fileName;
  return 0;
}

int32_t THZBH::RecordOf(uint32_t codePoint) const {
  // Code points at or past kCodePointCount return -1 instead of indexing CodePoints_.
  return codePoint < kCodePointCount ? CodePoints_[codePoint] : -1;
}

}  // namespace chardata
