/*
 * Keeps relations in a fixed array of slots filled in order by AddRelation, with a per-code-point
 * list of slot numbers; FindRelation walks that short list to the slot of the wanted kind.
 */
#include "chardata/uRalation_CC.h"

#include <algorithm>

#include "chardata/uClasses_CC.h"

namespace chardata {

// Relations_ gets one slot beyond kMaxRelations, and Index_ is sized by kCodePointCount so a code
// point indexes it directly.
TRalationCC::TRalationCC() : Relations_(kMaxRelations + 1), Index_(kCodePointCount) {}

bool TRalationCC::AddRelation(uint8_t kind, uint32_t from, uint32_t to) {
  if (kind == rkNone || from > kMaxTableCodePoint || to > kMaxTableCodePoint) return false;
  // A further target of a kind the code point already has joins that slot, so each code point
  // holds at most one slot per kind.
  for (int32_t slot : Index_[from].Relations) {
    TRalationItem &item = Relations_[static_cast<size_t>(slot)];
    if (item.Kind != kind) continue;
    if (std::find(item.Targets.begin(), item.Targets.end(), to) != item.Targets.end()) {
      return false;
    }
    item.Targets.push_back(to);
    return true;
  }
  // Checked only when a new slot is needed; targets can still be added to existing slots once the
  // store is full.
  if (Count_ >= kMaxRelations) return false;
  Relations_[static_cast<size_t>(Count_)] = TRalationItem{kind, {to}};
  Index_[from].Relations.push_back(Count_);
  ++Count_;
  return true;
}

const TRalationCC::TRalationItem *TRalationCC::FindRelation(uint32_t codePoint,
                                                            uint8_t kind) const {
  if (codePoint > kMaxTableCodePoint) return nullptr;
  for (int32_t slot : Index_[codePoint].Relations) {
    const TRalationItem &item = Relations_[static_cast<size_t>(slot)];
    if (item.Kind == kind) return &item;
  }
  return nullptr;
}

TRalationCC &RalationCC() {
  static TRalationCC store;
  return store;
}

}  // namespace chardata
