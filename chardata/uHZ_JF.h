// The simplified/traditional table: reads hzjf.dat, a list of (simplified, traditional)
// pairs of signed 32-bit little-endian code points, records each pair in both directions
// in the relation store, and marks attribute bits 2 (simplified), 3 (traditional) and
// 4 (CJK, neither form).
//
// Threading: the thread that owns the character tables.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "chardata/uClasses_CC.h"

namespace chardata {

inline constexpr char kHZJFRelativeName[] = "morvik6/zi/hzjf.dat";
inline constexpr uint32_t kHZJFMinSize = 0x4000;
inline constexpr uint32_t kHZJFMaxSize = 0x10000;

// Built-in lists, derived from Unihan at build time (see tools/hzjf_gen).
std::span<const uint32_t> BuiltInSimplifiedForms();   // attribute bit 2
std::span<const uint32_t> BuiltInTraditionalForms();  // attribute bit 3
std::span<const uint32_t> BuiltInBothForms();         // attribute bits 2 and 3
std::span<const uint32_t> BuiltInBig5Characters();    // attribute bit 3

class THZJF : public TObject_CC {
 public:
  // Stores the arguments and loads at once; the result of that load is ignored (an
  // unloaded table simply marks nothing). Errors of a bad file propagate.
  explicit THZJF(const std::string &fileName = {}, bool scrambled = false);

  // False, changing nothing, unless the file exists with a size in 0x4000..0x10000. A
  // code point outside U+0000..U+2FFFF throws ERangeError after the pairs before it were
  // recorded. On success also applies the built-in lists and marks bit 4.
  bool LoadFromFile(const std::string &fileName, bool scrambled) override;
  // The shared load pattern over "morvik6/zi/hzjf.dat".
  bool Load(const std::string &fileName, bool scrambled) override;
  // Writes nothing.
  int SaveToFile(const std::string &fileName, bool scrambled) override;
};

}  // namespace chardata
