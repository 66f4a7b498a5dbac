// The radical index file hzbs.dat, read whole into memory once, and the two lookups the
// lookup window makes over it: radicals by stroke count, and the characters of a radical
// grouped by their remaining strokes.
//
// Layout (little-endian, no padding): a header of five signed 32-bit values (not
// interpreted, character count M, radical count K, Low, High); K radical records of 13
// bytes; a per-code-point index of High-Low+1 signed 32-bit values; M character records of
// 11 bytes.
//
// Threading: the lookup window's thread. BSData() may be first called from any one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lookup {

// Radical record (13 bytes in the file).
struct TBSIndexItem {
  int32_t CodePoint = 0;  // the radical's code point
  int32_t First = 0;      // index of its first character record
  int32_t Count = 0;      // number of its character records
  uint8_t Strokes = 0;    // the radical's stroke count
};

// Character record (11 bytes in the file).
struct TBSDataItem {
  int32_t CodePoint = 0;
  uint16_t Reserved4 = 0;
  uint8_t RemainingStrokes = 0;  // strokes beyond the radical
  uint8_t Reserved7 = 0;
  int16_t Reserved8 = 0;
  uint8_t Reserved10 = 0;
};

inline constexpr size_t kBSHeaderSize = 20;
inline constexpr size_t kBSIndexItemSize = 13;
inline constexpr size_t kBSDataItemSize = 11;

using TBSIndexArray = std::vector<TBSIndexItem>;
using TBSHzIndexArray = std::vector<int32_t>;
using TBSDataItems = std::vector<TBSDataItem>;

// The file in memory. Copies share the three arrays.
struct TBSFile {
  int32_t Reserved = 0;
  int32_t CharCount = 0;     // M
  int32_t RadicalCount = 0;  // K
  int32_t Low = 0;
  int32_t High = 0;
  std::shared_ptr<const TBSIndexArray> Radicals = std::make_shared<TBSIndexArray>();
  std::shared_ptr<const TBSHzIndexArray> HzIndex = std::make_shared<TBSHzIndexArray>();
  std::shared_ptr<const TBSDataItems> Items = std::make_shared<TBSDataItems>();
};

// Messages (UTF-8), shown through chardata's message sink.
inline constexpr char kBSCaption[] = "偏旁部首检字";
inline constexpr char kBSFileNotFound[] = "未找到数据文件！";
inline constexpr char kBSReadFailed[] = "读取汉字偏旁部首数据失败！";
inline constexpr char kBSRelativeName[] = "morvik6/zi/hzbs.dat";

// Stroke-count groups of the window.
inline constexpr int kBSLastRadicalGroup = 14;    // 14 strokes or more
inline constexpr int kBSLastRemainingGroup = 35;  // 35 remaining strokes or more

class TBSData {
 public:
  // Constructs and immediately runs Load(fileName).
  explicit TBSData(const std::string &fileName);
  TBSData(const TBSData &) = delete;
  TBSData &operator=(const TBSData &) = delete;

  // Uses fileName when it names an existing file, else the per-user then the common data
  // folder's morvik6/zi/hzbs.dat. Neither present: "未找到数据文件！" and the record stays
  // as it was; the folders looked in are reported (chardata::ReportDataFileNotFound).
  void Load(const std::string &fileName);
  // Reads path into the record. Any fault (unreadable, short, counts or extents that do
  // not fit the file, a radical whose characters lie outside the records) shows
  // "读取汉字偏旁部首数据失败！", returns false and leaves the record unchanged; the file
  // and why are reported (chardata::ReportFileDoesNotLoad).
  bool LoadFromFile(const std::string &path);
  // The same over bytes already in memory (no message; false on any fault, with why, when
  // asked for, in *why).
  bool LoadFromBytes(const uint8_t *data, size_t size, std::string *why = nullptr);

  void GetData(TBSFile &data) const { data = File_; }
  const TBSFile &Data() const { return File_; }

  // Radicals in file order with exactly `strokes` strokes; group 14 takes 14 and more.
  std::vector<TBSIndexItem> RadicalsWithStrokes(int strokes) const;
  // The characters of the first radical whose code point, as text, equals radicalText,
  // grouped by remaining strokes 0..35 (group 35 takes 35 and more). All groups are empty
  // when no radical matches.
  std::array<std::vector<uint32_t>, kBSLastRemainingGroup + 1> CharactersOfRadical(
      const std::u16string &radicalText) const;

 private:
  TBSFile File_;
};

// The process-wide instance, created (and loaded from the default folders) on first call;
// it lives until the process ends.
TBSData &BSData();

}  // namespace lookup
