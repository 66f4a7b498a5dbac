// THZPY: the pinyin readings of every character the input method knows. Loads hzpy.dat
// (current and old format), indexes the readings per code point, answers lookups, edits
// readings, saves them, and keeps the polyphone exceptions imported after every load.
//
// Threading: a THZPY belongs to the thread that created it (the user-interface thread in the
// programs); no method is guarded. It also writes the process-wide attribute bit 0.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chardata/uClasses_CC.h"
#include "chardata/uHZ_PY_format.h"
#include "chardata/uHZ_PY_syllables.h"

namespace chardata {

// Answers whether an add or delete may go ahead, given the record and its state.
using TConfirmItemEvent = std::function<bool(const TPinyinItem &item, int state)>;

// One word of a polyphone exception list.
struct TExceptionWord {
  std::string Word;   // UTF-8, without the "^" and "$" markers
  uint8_t Flags = 0;  // see kWordAtStart, kWordAtEnd, kWordHasUnknown
};
inline constexpr uint8_t kWordAtStart = 0x01;
inline constexpr uint8_t kWordAtEnd = 0x02;
inline constexpr uint8_t kWordHasUnknown = 0x80;

using TExceptionWordList = std::vector<TExceptionWord>;

// The exceptions of one polyphone character; bit r (1..7) of the sets stands for the
// character's reading at position r of its reading list.
struct TExceptionSlot {
  std::array<std::optional<TExceptionWordList>, kMaxReadingsPerChar> WordLists;
  uint8_t ReadingCount = 0;
  uint8_t EntrySet = 0;
  uint8_t ASet = 0;
  uint8_t XSet = 0;
};

class THZPY : public TObject_CC {
 public:
  using TSyllableItem_Normal = chardata::TSyllableItem_Normal;
  // A reading record's index and the spelling of its reading word (empty when it does not
  // decode); the text lives in the spelling table (ReadingSpellingView).
  struct TItem_HZ_PY {
    int Record = -1;
    std::string_view Spelling;
  };
  // The spelling entry of reading record `record` (0 .. ItemCount() - 1). Entries follow the
  // records, so they are made on demand rather than rebuilt with every load.
  TItem_HZ_PY SpellingEntry(int record) const {
    return {record, ReadingSpellingView(Items_[static_cast<size_t>(record)].Reading)};
  }

  // FindItem states.
  enum : int { fsValid = 0, fsNotValid = 1, fsOther = 2, fsInvalid = 3 };
  // AddItem states.
  enum : int { asNew = 0, asMerge = 1, asPresent = 2, asFull = 3, asInvalid = 4 };
  // DeleteItem states.
  enum : int { dsCleared = 0, dsTonesRemoved = 1, dsNoReading = 2, dsInvalid = 3, dsLastTone = 4 };

  // Loads at once (see Load); a failed load leaves an empty table. Errors while building
  // the indexes after a load propagate.
  explicit THZPY(const std::string &fileName = {}, bool scrambled = false);
  ~THZPY() override;

  // Reads hzpy.dat. On any failed check returns false and changes nothing.
  bool LoadFromFile(const std::string &fileName, bool scrambled) override;
  // The shared load pattern with "morvik6/zi/hzpy.dat", then the exception import.
  bool Load(const std::string &fileName, bool scrambled) override;
  // Number of changed readings written; 0 when nothing changed (nothing written); -1 when
  // the file cannot be written or would not load again (nothing written then either).
  int SaveToFile(const std::string &fileName, bool scrambled) override;

  bool AddItem(const TPinyinItem &item, int &state, const TConfirmItemEvent &confirm = {});
  // `item` may point at a record of this table (see Reading) or at any other record.
  bool DeleteItem(const TPinyinItem *item, int &state, const TConfirmItemEvent &confirm = {});
  // Reports in `found` (when given) the table record that `item` relates to, or null.
  bool FindItem(const TPinyinItem *item, int &state, const TPinyinItem **found = nullptr) const;

  int GetReadings(uint32_t codePoint, std::vector<TPinyinItem> &items, bool all) const;
  // UTF-8, e.g. "xing2;hang2" for separator ';'.
  std::string GetPinyinText(uint32_t codePoint, char32_t separator) const;
  bool FindSyllable(std::string_view text, std::string &spelling, int &tone, bool appendTone,
                    int &index) const;
  bool ValidItem(const TPinyinItem *item) const;
  // 0 for the same record; else by initial * 256 + final, then code point.
  static int CompareReadings(const TPinyinItem &a, const TPinyinItem &b);

  // Empties the table and takes the built-in syllable table, to build a table from scratch.
  void ResetToBuiltin();

  void BuildReadingLists();
  void BuildLetterIndex();

  // Polyphone exceptions. `source` null: SyExEx.txt beside the program when it exists with
  // at most 256 KB, else the built-in text. A non-empty source is copied; an empty one
  // reuses the text of the previous import.
  void ImportExceptions(const std::vector<std::string> *source);
  // The same with an explicit exception file in place of the one beside the program.
  void ImportExceptionsFromFile(const std::string &path);
  void ClearExceptionLists();
  bool AllHaveReadings(std::string_view text) const;

  // Read access.
  int ItemCount() const { return static_cast<int>(Items_.size()); }
  const TPinyinItem &Item(int index) const { return Items_.at(static_cast<size_t>(index)); }
  // The record at 0-based `position` of a code point's reading list, or null.
  const TPinyinItem *Reading(uint32_t codePoint, int position) const;
  int ReadingCount(uint32_t codePoint) const;
  int CodePointCount() const { return CodePointCount_; }
  uint16_t HighestId() const { return HighestId_; }
  const std::vector<TSyllableItem_Normal> &Syllables() const { return Syllables_; }
  const TPinyinFileHeader &Header() const { return Header_; }
  bool LoadedOldFormat() const { return OldFormat_; }
  int ChangedCount() const;
  const std::vector<std::string> &ExceptionText() const { return ExceptionText_; }
  // The exception slot of a code point, or null.
  const TExceptionSlot *ExceptionSlot(uint32_t codePoint) const;
  size_t ExceptionSlotCount() const { return ExceptionSlots_.size(); }

  static std::string ExceptionFilePath();
  static constexpr size_t kMaxExceptionFileSize = 262144;

 private:
  // A code point's readings: the record of the first, and through Next_ the others, in
  // record order. Four bytes, so that the lists of the characters a file holds stay in the
  // processor's cache while a load builds them in the records' order, which jumps from
  // character to character.
  struct TCodePointList {
    uint16_t First = 0;   // record of the first reading (when Count > 0)
    uint8_t Count = 0;    // 0..7
    uint8_t Changed = 0;  // bits 1..7: positions changed since the last save
  };
  static_assert(sizeof(TCodePointList) == 4, "a list is read and written as one word");
  // Record of the reading at 0-based `position` (below list.Count) of a list.
  uint16_t EntryOf(const TCodePointList &list, int position) const {
    uint16_t record = list.First;
    for (int i = 0; i < position; ++i) record = Next_[record];
    return record;
  }
  // Appends `record`, the last record of the table, to a list that holds fewer than seven
  // readings.
  void AppendEntry(TCodePointList &list, uint16_t record) {
    if (Next_.size() <= record) Next_.resize(size_t{record} + 1);
    if (list.Count > 0) Next_[EntryOf(list, list.Count - 1)] = record;
    list.First = list.Count == 0 ? record : list.First;
    ++list.Count;
  }
  struct TLetterEntry {
    int First = -1;
    int Count = 0;
  };

  // False when the table is full (65,535 records).
  bool AddNewItem(const TPinyinItem &item);
  void SetTones(int record, unsigned tones);
  void SetValid(int record, bool valid);
  void MarkChanged(int record);
  int PositionOf(int record) const;
  void ImportExceptionLines(const std::vector<std::string> &lines);
  // The lists of `items` (the records as Items_ holds or will hold them), built afresh. When a
  // code point is out of range or has more than seven readings, says which, with the lists
  // half built; else null. Leaves the exception slots alone.
  const char *BuildListsFrom(const std::vector<TPinyinItem> &items);

  std::vector<std::string> ExceptionText_;
  TPinyinFileHeader Header_;
  int CodePointCount_ = 0;
  uint16_t HighestId_ = 0;
  std::vector<TPinyinItem> Items_;  // capacity kPinyinMaxItems, so record addresses hold
  // The records of the load before the last, kept to parse the next load into: its memory is
  // in use already, so a load copies the record block once. Capacity kPinyinMaxItems.
  std::vector<TPinyinItem> SpareItems_;
  std::vector<TSyllableItem_Normal> Syllables_;
  // The syllables of the load before the last, for the same reason.
  std::vector<TSyllableItem_Normal> SpareSyllables_;
  std::vector<TCodePointList> Lists_;
  // Per record, the record of the next reading of the same code point (when there is one).
  // Capacity kPinyinMaxItems.
  std::vector<uint16_t> Next_;
  // Whether any list holds change marks (set with every mark, cleared with all of them).
  bool ChangeMarks_ = false;
  // Per code point, the index of its exception slot (0: none); set only for SlotOwners_.
  std::vector<uint16_t> ExceptionSlotOf_;
  // Lists_ in blocks of kListBlock code points: a block that is not marked holds only empty
  // lists, so a rebuild clears the marked blocks (one run of memory each) and no others.
  static constexpr uint32_t kListBlock = 64;
  std::vector<uint8_t> ListBlockUsed_;
  void MarkListUsed(uint32_t codePoint) { ListBlockUsed_[codePoint / kListBlock] = 1; }
  std::array<TLetterEntry, 26> Letters_{};
  std::vector<TExceptionSlot> ExceptionSlots_;
  std::vector<uint32_t> SlotOwners_;  // code points whose slot index is set
  int PolyphoneCount_ = 0;            // code points with two or more readings
  bool OldFormat_ = false;
};

}  // namespace chardata
