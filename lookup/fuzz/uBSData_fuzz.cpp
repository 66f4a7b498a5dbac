// Feeds arbitrary bytes to the radical index loader and, when a load succeeds, walks
// every lookup the window makes over the record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "chardata/uCommonFuns.h"
#include "chardata/uPubFuns.h"
#include "lookup/uBSData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static lookup::TBSData *bs = [] {
    chardata::SetMessageSink(
        [](chardata::TMessageKind, const std::string &, const std::string &) {});
    return new lookup::TBSData("/nonexistent/hzbs.dat");
  }();
  if (!bs->LoadFromBytes(data, size)) return 0;
  size_t seen = 0;
  for (int strokes = 0; strokes <= lookup::kBSLastRadicalGroup + 1; ++strokes) {
    seen += bs->RadicalsWithStrokes(strokes).size();
  }
  for (const lookup::TBSIndexItem &r : *bs->Data().Radicals) {
    const auto text = chardata::CodePointsToText({static_cast<uint32_t>(r.CodePoint)}, 0, 0);
    for (const auto &group : bs->CharactersOfRadical(text)) seen += group.size();
  }
  return seen == SIZE_MAX ? 1 : 0;
}
