#include "chardata/uHZ_PY.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <span>

#include "chardata/uCommonFuns.h"
#include "chardata/uLoadProblems.h"
#include "platform/fs/file_reader.h"
#include "platform/fs/whole_file.h"

namespace chardata {
namespace {

unsigned SyllableKey(uint16_t word) {
  return ReadingInitial(word) * 256 + ReadingFinal(word);
}

// A code point's list as one 32-bit word (the fields in memory order): where its first record
// and its count sit.
constexpr unsigned kListFirstShift = std::endian::native == std::endian::little ? 0 : 16;
constexpr unsigned kListCountShift = std::endian::native == std::endian::little ? 16 : 8;

// What a record adds to the tally of a list build, by the count of readings its character had
// before it: a code point with readings (0), a polyphone (1) and a character with more than
// seven readings (7), in three fields of 32, 16 and 16 bits (room for 65,536 records).
constexpr std::array<uint64_t, 256> kListTally = [] {
  std::array<uint64_t, 256> tally{};
  tally[0] = 1;
  tally[1] = uint64_t{1} << 32;
  tally[kMaxReadingsPerChar] = uint64_t{1} << 48;
  return tally;
}();

// Parses the opened file into `content`. A current-format file has its records read straight
// into the record block `content.Items` holds, so they are neither copied out of a buffer nor
// written twice; any other file (or one whose record count does not fit it) is read whole
// and parsed as it stands, which refuses it for the same reasons.
bool ReadAndParse(const platform::FileReader &file, bool scrambled, PinyinFileContent &content,
                  std::string &why, const PinyinParseOptions &options) {
  const size_t size = file.Size();
  std::array<uint8_t, kPinyinRecordsOffset> head{};
  if (size < head.size() || !file.ReadAt(0, head)) return false;
  const int32_t n = static_cast<int32_t>(ReadLE32(head.data() + kPinyinHeaderSize));
  const size_t record_bytes = static_cast<size_t>(n) * sizeof(TPinyinItem);
  if (std::endian::native == std::endian::little &&
      CheckPinyinFileHeader(head) == PinyinFileKind::Current && n >= kPinyinMinItems &&
      n <= kPinyinMaxItems && record_bytes <= size - head.size()) {
    content.Items.resize(static_cast<size_t>(n));  // the block is reused: mostly no change
    const size_t tail_size = size - head.size() - record_bytes;
    // Overwritten whole by the read, so not zeroed first.
    auto tail = std::make_unique_for_overwrite<uint8_t[]>(tail_size);
    if (!file.ReadAt(head.size(),
                     std::span(reinterpret_cast<uint8_t *>(content.Items.data()), record_bytes)) ||
        !file.ReadAt(head.size() + record_bytes, std::span(tail.get(), tail_size))) {
      return false;
    }
    return ParsePinyinFileAround(head, std::span(tail.get(), tail_size), scrambled, content, why,
                                 options);
  }
  auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
  if (!file.ReadAt(0, std::span(bytes.get(), size))) return false;
  return ParsePinyinFile(std::span(bytes.get(), size), scrambled, content, why, options);
}

}  // namespace

THZPY::THZPY(const std::string &fileName, bool scrambled)
    : TObject_CC(fileName, scrambled),
      Lists_(kPinyinCodePointLimit),
      ExceptionSlotOf_(kPinyinCodePointLimit, 0),
      ListBlockUsed_(kPinyinCodePointLimit / kListBlock, 0) {
  Items_.reserve(kPinyinMaxItems);
  SpareItems_.reserve(kPinyinMaxItems);
  Next_.reserve(kPinyinMaxItems);
  Load(fileName, scrambled);
}

THZPY::~THZPY() {
  ClearExceptionLists();
}

bool THZPY::LoadFromFile(const std::string &fileName, bool scrambled) {
  LoadError_.clear();
  platform::FileReader file;
  const platform::ReadResult opened = file.Open(fileName, kPinyinMaxFileSize);
  const int openError = errno;
  if (opened != platform::ReadResult::kOk || file.Size() < kPinyinMinFileSize) {
    LoadError_ =
        opened == platform::ReadResult::kOk || opened == platform::ReadResult::kTooLarge
            ? FileSizeProblem(fileName, kPinyinMinFileSize, kPinyinMaxFileSize, "a pinyin table")
            : ReadProblem(opened, openError);
    return false;
  }
  PinyinFileContent content;
  content.Items.swap(SpareItems_);
  content.Syllables.swap(SpareSyllables_);
  // The lists are built from the new records before anything else is taken over, and they
  // check the per-character rules as they go, so the parser need not check them first. A
  // file that breaks them leaves the lists of the table's own records to build again: the
  // same lists, as they follow from the records alone, unless change marks are pending
  // (which a rebuild would lose); then the parser checks first and nothing is built twice.
  const bool lists_first = !ChangeMarks_;
  PinyinParseOptions options;
  options.CheckReadingCounts = !lists_first;
  std::string why;
  bool parsed = false;
  try {
    parsed = ReadAndParse(file, scrambled, content, why, options);
    if (!parsed && why.empty()) why = ReadProblem(platform::ReadResult::kShortRead, 0);
  } catch (const ECharDataError &error) {
    parsed = false;
    why = error.what();
  } catch (const std::bad_alloc &) {
    parsed = false;
    why = ReadProblem(platform::ReadResult::kNoMemory, 0);
  }
  if (parsed && lists_first) {
    if (const char *failure = BuildListsFrom(content.Items)) {
      BuildListsFrom(Items_);  // cannot fail: these lists were built before
      parsed = false;
      why = failure;
    }
  }
  if (!parsed) {
    LoadError_ = why;
    SpareItems_.swap(content.Items);
    SpareSyllables_.swap(content.Syllables);
    return false;
  }
  // Everything is checked: take the file over as a whole. The records and the syllables came
  // into the spare blocks; the blocks they replace become the spares.
  ClearExceptionLists();
  Header_ = content.Header;
  Items_.swap(content.Items);
  SpareItems_.swap(content.Items);
  HighestId_ = content.HighestId;
  Syllables_.swap(content.Syllables);
  SpareSyllables_.swap(content.Syllables);
  LoadAttributeBits(caPinyinListed, content.Bitmap.size(), content.Bitmap.data());
  OldFormat_ = content.Kind == PinyinFileKind::Old;
  FileName_ = fileName;
  Scrambled_ = scrambled;
  // The indexes always match the records, even for a caller that loads without Load.
  if (!lists_first) BuildReadingLists();
  BuildLetterIndex();
  return true;
}

bool THZPY::Load(const std::string &fileName, bool scrambled) {
  if (!LoadByPattern(fileName, scrambled, "morvik6/zi/hzpy.dat")) return false;
  ImportExceptions(nullptr);
  return true;
}

void THZPY::ResetToBuiltin() {
  ClearExceptionLists();
  Header_ = TPinyinFileHeader{};
  Header_.FormatStamp = kPinyinCurrentFormatStamp;
  Items_.clear();
  HighestId_ = 0;
  Syllables_ = BuiltinSyllables();
  OldFormat_ = false;
  BuildReadingLists();
  BuildLetterIndex();
}

void THZPY::BuildReadingLists() {
  ClearExceptionLists();
  if (const char *failure = BuildListsFrom(Items_)) throw ERangeError(failure);
}

const char *THZPY::BuildListsFrom(const std::vector<TPinyinItem> &items) {
  // Only the marked blocks can hold a list that is not empty (change marks belong to code
  // points with readings too). An empty list is all zero bytes, and the characters of a file
  // lie in a few ranges: the marked blocks are cleared in runs of memory.
  const size_t blocks = ListBlockUsed_.size();
  for (size_t b = 0; b < blocks;) {
    if (ListBlockUsed_[b] == 0) {
      ++b;
      continue;
    }
    const size_t first = b;
    while (b < blocks && ListBlockUsed_[b] != 0) ListBlockUsed_[b++] = 0;
    std::memset(static_cast<void *>(Lists_.data() + first * kListBlock), 0,
                (b - first) * kListBlock * sizeof(TCodePointList));
  }
  ChangeMarks_ = false;
  CodePointCount_ = 0;
  PolyphoneCount_ = 0;
  const size_t n = items.size();
  Next_.resize(n);
  // Each record goes to the front of its list, from the last record to the first, so every
  // list ends up in record order and a record's link is written once, in sequence.
  // The records are in syllable order, so their code points jump all over the lists: each
  // step asks for the list a few records ahead, so that the memory waits overlap instead of
  // following one another.
  constexpr size_t kAhead = 48;
  const TPinyinItem *const records = items.data();
  TCodePointList *const lists = Lists_.data();
  uint16_t *const next = Next_.data();
  uint8_t *const used = ListBlockUsed_.data();
  // The step is short, so the memory waits of more steps overlap: a list is read and written
  // as one word, and what the counts need is one addition per record (ListTally), with the
  // eighth reading of a character counted there too and refused once all are in. A count
  // that runs past 255 spills into the next field, but such a file is refused all the same.
  uint64_t tally = 0;
  const auto add = [&](size_t i) -> bool {
    const uint32_t cp = records[i].CodePoint;
    if (cp >= kPinyinCodePointLimit) return false;
    uint32_t word = std::bit_cast<uint32_t>(lists[cp]);
    tally += kListTally[(word >> kListCountShift) & 0xFF];
    used[cp / kListBlock] = 1;
    next[i] = static_cast<uint16_t>(word >> kListFirstShift);
    word = ((word & ~(uint32_t{0xFFFF} << kListFirstShift)) |
            (static_cast<uint32_t>(i) << kListFirstShift)) +
           (uint32_t{1} << kListCountShift);
    lists[cp] = std::bit_cast<TCodePointList>(word);
    return true;
  };
  constexpr const char *kOutOfRange = "reading code point out of range";
  size_t i = n;
  while (i > kAhead) {
    --i;
    // A prefetch never faults, so the code point ahead needs no range check (the address is
    // made as an integer: it may lie outside the lists).
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(lists) +
                            uintptr_t{records[i - kAhead].CodePoint} * sizeof(TCodePointList);
    __builtin_prefetch(reinterpret_cast<const void *>(ahead), 1);
    if (!add(i)) return kOutOfRange;
  }
  while (i > 0) {
    --i;
    if (!add(i)) return kOutOfRange;
  }
  if ((tally >> 48) != 0) return "more than seven readings";
  CodePointCount_ = static_cast<int>(tally & 0xFFFFFFFF);
  PolyphoneCount_ = static_cast<int>((tally >> 32) & 0xFFFF);
  return nullptr;
}

void THZPY::BuildLetterIndex() {
  Letters_.fill({});
  for (size_t i = 0; i < Syllables_.size(); ++i) {
    const std::string &s = Syllables_[i].Toneless;
    if (s.empty() || s[0] < 'a' || s[0] > 'z') throw ERangeError("bad syllable spelling");
    TLetterEntry &entry = Letters_[static_cast<size_t>(s[0] - 'a')];
    if (entry.First < 0) entry.First = static_cast<int>(i);
    ++entry.Count;
  }
}

int THZPY::ChangedCount() const {
  int count = 0;
  for (const auto &list : Lists_) count += std::popcount(list.Changed);
  return count;
}

int THZPY::SaveToFile(const std::string &fileName, bool scrambled) {
  int changed = ChangedCount();
  if (changed == 0) return 0;
  std::string target = fileName.empty() ? FileName_ : fileName;
  if (target.empty()) return -1;

  TPinyinFileHeader header = Header_;
  std::copy(std::begin(kPinyinMagic), std::end(kPinyinMagic), header.Magic);
  // A table loaded from the old format, or never loaded, has no current stamp to keep.
  if (OldFormat_ || !IsValidDateStamp(header.FormatStamp) ||
      header.FormatStamp / 100 < kPinyinCurrentFormatStamp / 100) {
    header.FormatStamp = kPinyinCurrentFormatStamp;
  }
  header.SaveStamp = DateStampToday();

  std::vector<TPinyinItem> sorted(Items_.begin(), Items_.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const TPinyinItem &a, const TPinyinItem &b) {
    return CompareReadings(a, b) < 0;
  });

  // Each syllable's flags: the union of the tone masks of its readings.
  std::array<unsigned, 32 * 64> tones_of{};
  for (const auto &item : Items_) {
    tones_of[ReadingInitial(item.Reading) * 64 + ReadingFinal(item.Reading)] |=
        ReadingTones(item.Reading);
  }
  for (auto &syllable : Syllables_) {
    int ini = 0, fin = 0;
    unsigned flags = 0;
    if (SplitSpelling(syllable.Toneless, ini, fin)) flags = tones_of[ini * 64 + fin];
    syllable.Flags = static_cast<int32_t>(flags);
  }
  std::vector<TSyllableRecord> records = EncodeSyllableTable(Syllables_);

  InitCharAttributes();
  std::vector<uint8_t> bitmap(kAttributeBitmapBytes);
  bitmap.resize(static_cast<size_t>(PackAttributeBits(caPinyinListed, bitmap.data())));

  std::vector<uint8_t> file =
      BuildPinyinFile(header, sorted, HighestId_, records, bitmap, scrambled);
  // Never replace a good file with one that would not load again.
  PinyinFileContent check;
  std::string why;
  if (!ParsePinyinFile(file, scrambled, check, why)) return -1;
  if (!platform::WriteFileAtomically(target, file)) return -1;

  Header_ = check.Header;
  OldFormat_ = false;
  FileName_ = target;
  Scrambled_ = scrambled;
  for (auto &list : Lists_) list.Changed = 0;
  ChangeMarks_ = false;
  return changed;
}

int THZPY::GetReadings(uint32_t codePoint, std::vector<TPinyinItem> &items, bool all) const {
  items.clear();
  if (codePoint >= kPinyinCodePointLimit) return 0;
  const TCodePointList &list = Lists_[codePoint];
  for (int i = 0; i < list.Count; ++i) {
    const TPinyinItem &item = Items_[EntryOf(list, i)];
    if (all || (item.Flags & kPinyinValidFlag) != 0) items.push_back(item);
  }
  return static_cast<int>(items.size());
}

std::string THZPY::GetPinyinText(uint32_t codePoint, char32_t separator) const {
  std::vector<TPinyinItem> items;
  GetReadings(codePoint, items, true);
  std::string sep;
  AppendUtf8(sep, separator);
  std::string out;
  for (const auto &item : items) {
    int ini = 0, fin = 0;
    unsigned tones = 0;
    if (!DecodeReading(item.Reading, ini, fin, tones)) continue;
    std::string spelling = std::string(kInitials[ini]) + std::string(kFinals[fin]);
    if (tones == 0) out += spelling + sep;
    for (int t = 1; t <= 5; ++t) {
      if (tones & ToneBit(t)) out += spelling + static_cast<char>('0' + t) + sep;
    }
  }
  if (!out.empty()) out.resize(out.size() - sep.size());
  return out;
}

bool THZPY::FindSyllable(std::string_view text, std::string &spelling, int &tone, bool appendTone,
                         int &index) const {
  if (text.empty()) return false;
  // The letter of the first character, with a tone mark or an umlaut taken off.
  char letter = text[0];
  if (static_cast<unsigned char>(letter) >= 0x80) {
    size_t len = (static_cast<unsigned char>(letter) >= 0xE0) ? 3 : 2;
    std::string base;
    int ignored = 0;
    if (text.size() < len || !StripToneMarks(text.substr(0, len), base, ignored)) return false;
    letter = base[0];
  }
  if (letter < 'a' || letter > 'z' || letter == 'i' || letter == 'u' || letter == 'v') {
    return false;
  }
  const TLetterEntry &entry = Letters_[static_cast<size_t>(letter - 'a')];
  if (entry.First < 0) return false;
  int end = std::min(entry.First + entry.Count, static_cast<int>(Syllables_.size()));
  for (int i = entry.First; i < end; ++i) {
    const TSyllableItem_Normal &s = Syllables_[static_cast<size_t>(i)];
    int found = 0;
    if (s.Toneless == text) {
      found = 5;
    } else {
      for (int t = 1; t <= 4 && found == 0; ++t) {
        if (s.Toned[static_cast<size_t>(t - 1)] == text) found = t;
      }
    }
    if (found != 0) {
      spelling = s.Toneless;
      if (appendTone) spelling += static_cast<char>('0' + found);
      tone = found;
      index = i;
      return true;
    }
  }
  return false;
}

bool THZPY::ValidItem(const TPinyinItem *item) const {
  if (item == nullptr) return false;
  uint32_t cp = item->CodePoint;
  bool cp_ok = (cp < kPinyinCodePointLimit && HasCJKProperty(cp)) ||
               (cp >= 0x80 && cp < kPinyinCodePointLimit && (cp < 0xD800 || cp > 0xDFFF));
  int ini = 0, fin = 0;
  unsigned tones = 0;
  return cp_ok && DecodeReading(item->Reading, ini, fin, tones);
}

int THZPY::CompareReadings(const TPinyinItem &a, const TPinyinItem &b) {
  if (&a == &b) return 0;
  unsigned ka = SyllableKey(a.Reading), kb = SyllableKey(b.Reading);
  if (ka != kb) return ka < kb ? -1 : 1;
  if (a.CodePoint != b.CodePoint) return a.CodePoint < b.CodePoint ? -1 : 1;
  return 0;
}

const TPinyinItem *THZPY::Reading(uint32_t codePoint, int position) const {
  if (codePoint >= kPinyinCodePointLimit) return nullptr;
  const TCodePointList &list = Lists_[codePoint];
  if (position < 0 || position >= list.Count) return nullptr;
  return &Items_[EntryOf(list, position)];
}

int THZPY::ReadingCount(uint32_t codePoint) const {
  return codePoint < kPinyinCodePointLimit ? Lists_[codePoint].Count : 0;
}

const TExceptionSlot *THZPY::ExceptionSlot(uint32_t codePoint) const {
  if (codePoint >= kPinyinCodePointLimit) return nullptr;
  uint16_t slot = ExceptionSlotOf_[codePoint];
  if (slot == 0 || slot >= ExceptionSlots_.size()) return nullptr;
  return &ExceptionSlots_[slot];
}

}  // namespace chardata
