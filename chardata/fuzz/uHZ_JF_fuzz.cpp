// Feeds arbitrary pair files to the simplified/traditional loader. Inputs are padded with
// zero bytes (pairs of U+0000) to the smallest accepted size.
#include <cstddef>
#include <cstdint>

#include "chardata/fuzz/fuzz_file.h"
#include "chardata/uHZ_JF.h"
#include "chardata/uRalation_CC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > chardata::kHZJFMaxSize + 1) return 0;
  const std::string path = chardata_fuzz::MemoryFile(data, size, chardata::kHZJFMinSize, 0);
  static chardata::THZJF *table = new chardata::THZJF("/nonexistent/hzjf.dat");
  try {
    table->LoadFromFile(path, false);
  } catch (const chardata::ECharDataError &) {
  }
  if (chardata::RalationCC().Count() > chardata::TRalationCC::kMaxRelations) __builtin_trap();
  return 0;
}
