/*
 * Binds the radical table to a file name without reading it: LoadFromFile only records the name
 * and flag, Load defers to the shared LoadByPattern, and SaveToFile does nothing.
 */
#include "chardata/uHZ_BS.h"

namespace chardata {

bool THZBS::LoadFromFile(const std::string &fileName, bool scrambled) {
  FileName_ = fileName;
  Scrambled_ = scrambled;
  return true;
}

bool THZBS::Load(const std::string &fileName, bool scrambled) {
  return LoadByPattern(fileName, scrambled, kHZBSRelativeName);
}

int THZBS::SaveToFile(const std::string &, bool) {
  return 0;
}

}  // namespace chardata
