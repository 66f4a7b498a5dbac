// Feeds arbitrary stroke files to the stroke table loader. Inputs are padded with 0x01
// bytes and a final NUL to the smallest accepted size, so short inputs reach the header and
// table checks, and a prefix whose pool holds all strings but the last one loads.
#include <cstddef>
#include <cstdint>

#include "chardata/fuzz/fuzz_file.h"
#include "chardata/uHZ_BH.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > chardata::kHZBHMaxSize + 1) return 0;
  const std::string path =
      chardata_fuzz::MemoryFile(data, size, chardata::kHZBHMinSize, 0x01, true);
  static chardata::THZBH *table = new chardata::THZBH("/nonexistent/hzbh.dat");
  try {
    if (table->LoadFromFile(path, false)) {
      // Every loaded record number must lead to a record.
      for (uint32_t cp = 0; cp < chardata::kCodePointCount; ++cp) {
        const int32_t rec = table->RecordOf(cp);
        if (rec >= static_cast<int32_t>(table->Items().size())) __builtin_trap();
      }
    }
  } catch (const chardata::ECharDataError &) {
  }
  return 0;
}
