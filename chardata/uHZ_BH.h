// The stroke table: reads hzbh.dat and marks attribute bit 1 for every code point whose
// stroke record is flagged. File layout (little-endian): a 32-byte header (R records,
// -, Low, High, E index entries, 12 bytes -), E index entries, High-Low+1 per-code-point
// entries, R records of 16 bytes, then a pool of exactly R NUL-terminated strings. Every
// entry is a file offset (0 = none), turned into a record number when loaded.
//
// Threading: the thread that owns the character tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chardata/uClasses_CC.h"

namespace chardata {

inline constexpr char kHZBHRelativeName[] = "morvik6/zi/hzbh.dat";
inline constexpr uint32_t kHZBHMinSize = 0x200000;
inline constexpr uint32_t kHZBHMaxSize = 0x400000;

struct TStrokeFileHeader {
  int32_t RecordCount = 0;  // R
  int32_t Reserved4 = 0;
  int32_t Low = 0;
  int32_t High = 0;
  int32_t IndexCount = 0;  // E
  int32_t Reserved20[3] = {0, 0, 0};
};

class THZBH : public TObject_CC {
 public:
  struct TItem_HZBH {
    uint8_t Head[6] = {};
    uint8_t Flags = 0;  // bit 1: the code point pointing here has stroke data
    uint8_t Reserved7 = 0;
    int32_t StringIndex = -1;  // start of the record's string in Pool, -1 = none
    int32_t Link = -1;         // record number of a linked record, -1 = none
  };
  using TArray_Item_HZBH = std::vector<TItem_HZBH>;

  // Stores the file name and loads at once, unscrambled whatever `scrambled` says; the
  // result of that load is ignored. Errors of a bad file propagate.
  explicit THZBH(const std::string &fileName = {}, bool scrambled = false);

  // False, changing nothing, when the file is missing, outside 0x200000..0x400000 bytes,
  // or its parts do not fit the file or the pool does not hold exactly R strings. Throws
  // EOverflowError for a header whose counts are out of bounds (High below Low, E or R too
  // large) and ERangeError for an offset or code point outside its table.
  bool LoadFromFile(const std::string &fileName, bool scrambled) override;
  // The shared load pattern over "morvik6/zi/hzbh.dat".
  bool Load(const std::string &fileName, bool scrambled) override;
  // Writes nothing; a non-empty name becomes the table's FileName.
  int SaveToFile(const std::string &fileName, bool scrambled) override;

  const TStrokeFileHeader &Header() const { return Header_; }
  int MarkedCount() const { return MarkedCount_; }
  // Record number of a code point's stroke record, -1 when none (or out of the table).
  int32_t RecordOf(uint32_t codePoint) const;
  const std::vector<int32_t> &Index() const { return Index_; }
  const TArray_Item_HZBH &Items() const { return Items_; }
  const std::vector<uint8_t> &Pool() const { return Pool_; }

 private:
  TStrokeFileHeader Header_;
  int MarkedCount_ = 0;
  std::vector<int32_t> CodePoints_ = std::vector<int32_t>(kCodePointCount, -1);
  std::vector<int32_t> Index_;
  TArray_Item_HZBH Items_;
  std::vector<uint8_t> Pool_;
};

}  // namespace chardata
