// The relation store: which characters a character maps to, by kind (simplified to
// traditional, traditional to simplified). Filled by the simplified/traditional table.
//
// Threading: the thread that owns the character tables; not guarded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace chardata {

class TRalationCC {
 public:
  enum : uint8_t { rkNone = 0, rkToTraditional = 1, rkToSimplified = 2 };
  static constexpr int kMaxRelations = 32767;

  struct TRalationItem {
    uint8_t Kind = rkNone;
    std::vector<uint32_t> Targets;  // no duplicates, in the order added
  };
  struct TIndexItem_Ralation {
    std::vector<int32_t> Relations;  // slots of this code point's relations, one per kind
  };

  TRalationCC();
  TRalationCC(const TRalationCC &) = delete;
  TRalationCC &operator=(const TRalationCC &) = delete;

  // False when kind is 0, a code point is above U+2FFFF, `to` is already a target of
  // from's relation of this kind, or a new relation is needed and 32,767 exist already.
  bool AddRelation(uint8_t kind, uint32_t from, uint32_t to);
  // The code point's relation of that kind, or null.
  const TRalationItem *FindRelation(uint32_t codePoint, uint8_t kind) const;
  int Count() const { return Count_; }

 private:
  int Count_ = 0;
  std::vector<TRalationItem> Relations_;    // kMaxRelations + 1 slots
  std::vector<TIndexItem_Ralation> Index_;  // one per code point U+0000..U+2FFFF
};

// The process-wide store, created on first call.
TRalationCC &RalationCC();

}  // namespace chardata
