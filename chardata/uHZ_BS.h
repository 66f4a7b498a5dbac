// The radical table in the character-table family. The radical data itself is read by
// the lookup tool's radical loader; this table only remembers which file it is bound to.
// Threading: the thread that owns the character tables.
#pragma once

#include <string>

#include "chardata/uClasses_CC.h"

namespace chardata {

inline constexpr char kHZBSRelativeName[] = "morvik6/zi/hzbs.dat";

class THZBS : public TObject_CC {
 public:
  using TObject_CC::TObject_CC;

  // Records both arguments and returns true without opening anything.
  bool LoadFromFile(const std::string &fileName, bool scrambled) override;
  // The shared load pattern over "morvik6/zi/hzbs.dat".
  bool Load(const std::string &fileName, bool scrambled) override;
  // Writes nothing.
  int SaveToFile(const std::string &fileName, bool scrambled) override;
};

}  // namespace chardata
