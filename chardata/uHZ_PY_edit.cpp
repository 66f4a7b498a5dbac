// Editing the pinyin table: find, add and delete readings, with change tracking per
// code point so that a save knows what changed.
#include <limits>

#include "chardata/uHZ_PY.h"

namespace chardata {
namespace {

// Edits the per-character reading lists. Records live in Items_, and each code point's list in
// Lists_ holds indices into it. An edit that changes a record sets the bit for that record's
// 1-based list position in the list's Changed byte and raises ChangeMarks_. AddItem and DeleteItem
// both start from FindItem, then merge or strip tones through SetTones, append through AddNewItem,
// or withdraw a record through SetValid. Readings compare by initial and final only, so tones are
// ignored.
bool SameSyllable(uint16_t a, uint16_t b) {
  return ReadingInitial(a) == ReadingInitial(b) && ReadingFinal(a) == ReadingFinal(b);
}

}  // namespace

// Position 0 means the record is not in its list, since real positions start at 1.
int THZPY::PositionOf(int record) const {
  const TCodePointList &list = Lists_[Items_[static_cast<size_t>(record)].CodePoint];
  for (int i = 0; i < list.Count; ++i) {
    if (EntryOf(list, i) == record) return i + 1;
  }
  return 0;
}

// Bit n of Changed marks list position n, so bit 0 is never set here; a record missing from its
// list marks nothing.
void THZPY::MarkChanged(int record) {
  int position = PositionOf(record);
  if (position > 0) {
    Lists_[Items_[static_cast<size_t>(record)].CodePoint].Changed |=
        static_cast<uint8_t>(1u << position);
    ChangeMarks_ = true;
  }
}

// An unchanged word returns before marking, so a no-op edit leaves no change mark.
void THZPY::SetTones(int record, unsigned tones) {
  TPinyinItem &item = Items_[static_cast<size_t>(record)];
  uint16_t word = MakeReadingWord(ReadingInitial(item.Reading), ReadingFinal(item.Reading), tones);
  if (word == item.Reading) return;
  item.Reading = word;
  MarkChanged(record);
}

void THZPY::SetValid(int record, bool valid) {
  TPinyinItem &item = Items_[static_cast<size_t>(record)];
  uint32_t flags = valid ? (item.Flags | kPinyinValidFlag) : (item.Flags & ~kPinyinValidFlag);
  if (flags == item.Flags) return;
  item.Flags = flags;
  MarkChanged(record);
}

// Returns false only for an invalid item; otherwise it returns true even when nothing matches,
// with state fsOther and *found null. The first list entry that is the item itself (same address)
// gives fsValid or fsNotValid. An entry that merely shares its syllable is reported through
// *found, with state left at fsOther.
bool THZPY::FindItem(const TPinyinItem *item, int &state, const TPinyinItem **found) const {
  if (found != nullptr) *found = nullptr;
  if (!ValidItem(item)) {
    state = fsInvalid;
    return false;
  }
  state = fsOther;
  const TCodePointList &list = Lists_[item->CodePoint];
  for (int i = 0; i < list.Count; ++i) {
    const TPinyinItem &reading = Items_[EntryOf(list, i)];
    if (&reading == item) {
      state = (reading.Flags & kPinyinValidFlag) != 0 ? fsValid : fsNotValid;
      if (found != nullptr) *found = &reading;
      return true;
    }
    if (SameSyllable(reading.Reading, item->Reading)) {
      if (found != nullptr) *found = &reading;
      return true;
    }
  }
  return true;
}

// Example: with a record holding tones {1, 3}, adding tone 3 gives asPresent and does nothing,
// while adding tone 2 gives asMerge and SetTones writes {1, 2, 3}. With no record of that syllable
// the state stays asNew, or becomes asFull when the list already holds seven readings; confirm,
// when set, can still refuse.
bool THZPY::AddItem(const TPinyinItem &item, int &state, const TConfirmItemEvent &confirm) {
  int found_state = 0;
  int merge_into = -1;
  state = asInvalid;
  if (FindItem(&item, found_state)) {
    state = asNew;
    const TCodePointList &list = Lists_[item.CodePoint];
    for (int i = 0; i < list.Count; ++i) {
      int record = EntryOf(list, i);
      const TPinyinItem &reading = Items_[static_cast<size_t>(record)];
      if (!SameSyllable(reading.Reading, item.Reading)) continue;
      unsigned have = ReadingTones(reading.Reading), want = ReadingTones(item.Reading);
      if ((have & want) == want) {
        state = asPresent;
      } else {
        state = asMerge;
        merge_into = record;
      }
      break;
    }
    if (state == asNew && list.Count >= kMaxReadingsPerChar) state = asFull;
  }
  if (state == asPresent || state == asFull || state == asInvalid) return false;
  if (confirm && !confirm(item, state)) return false;
  if (state == asNew) {
    // A full table refuses the record; saying so keeps the caller from believing it added.
    if (!AddNewItem(item)) return false;
  } else {
    const TPinyinItem &reading = Items_[static_cast<size_t>(merge_into)];
    SetTones(merge_into, ReadingTones(reading.Reading) | ReadingTones(item.Reading));
  }
  return true;
}

// A table one short of kPinyinMaxItems refuses with false; exhausted identifiers and a full list
// throw instead.
bool THZPY::AddNewItem(const TPinyinItem &item) {
  if (Items_.size() >= static_cast<size_t>(kPinyinMaxItems) - 1) return false;
  if (HighestId_ == std::numeric_limits<uint16_t>::max()) {
    throw EOverflowError("reading identifiers exhausted");
  }
  TCodePointList &list = Lists_[item.CodePoint];
  if (list.Count >= kMaxReadingsPerChar) throw ERangeError("more than seven readings");
  int record = static_cast<int>(Items_.size());
  Items_.push_back(item);
  Items_.back().Id = ++HighestId_;
  // The code point is counted on its first reading, and as a polyphone when a second reading joins
  // a list of one.
  if (list.Count == 0) ++CodePointCount_;
  MarkListUsed(item.CodePoint);
  if (list.Count == 1) ++PolyphoneCount_;
  AppendEntry(list, static_cast<uint16_t>(record));
  // After AppendEntry, Count is the new record's position, the number PositionOf returns: a list
  // of two appends at position 3 and sets bit 3.
  list.Changed |= static_cast<uint8_t>(1u << list.Count);
  ChangeMarks_ = true;
  Items_.back().Flags |= kPinyinValidFlag;
  return true;
}

bool THZPY::DeleteItem(const TPinyinItem *item, int &state, const TConfirmItemEvent &confirm) {
  const TPinyinItem *found = nullptr;
  int found_state = 0;
  if (!FindItem(item, found_state, &found)) {
    state = dsInvalid;
    return false;
  }
  if (found == nullptr) {
    state = dsNoReading;
    return false;
  }
  // found points into Items_, so the pointer difference is the record index SetTones and SetValid
  // take.
  int record = static_cast<int>(found - Items_.data());
  // Example: tones {2, 4} minus {4} leave {2}, and the record stays offered with the rest.
  unsigned left = ReadingTones(found->Reading) & ~ReadingTones(item->Reading);
  if (left != 0) {
    SetTones(record, left);
    state = dsTonesRemoved;
    return true;
  }
  state = dsLastTone;
  // The record stays in the table; it is only no longer offered.
  if (!confirm || confirm(*found, state)) {
    SetValid(record, false);
    state = dsCleared;
  }
  // A refused confirm leaves state at dsLastTone and the record unchanged, yet the call still
  // returns true.
  return true;
}

}  // namespace chardata
