// Reader for TrueType and OpenType font files, single fonts and collections ("ttcf"): the
// full names under which each font can be asked for ('name' table) and the code ranges it
// maps ('cmap' table). Nothing else of the file is read.
//
// Every count, offset and length taken from the file is checked against the table that
// holds it and against the file size: a malformed font loses the names or ranges that do
// not check out, and nothing is read outside what was read from the file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lookup {

// A run of code points, first <= last.
struct TRange_cmap {
  std::uint32_t First = 0;
  std::uint32_t Last = 0;
  bool operator==(const TRange_cmap &) const = default;
};
using TRanges_cmap = std::vector<TRange_cmap>;

// One font of a file that has accepted names: its index within the file and its names
// (UTF-8, sorted and unique with case ignored).
struct TItem_FontName {
  std::uint16_t FontIndex = 0;
  std::vector<std::string> Names;
};
using TFontNames = std::vector<TItem_FontName>;

// What is known of one font.
struct TCMap_SingleOTF {
  std::string FileName;
  int NameCount = 0;
  TItem_FontName Font;
  TRanges_cmap Ranges;
};

// Raised when a font file cannot be opened. SystemError() is the errno of the failed open
// (0 when the file opened but is not a regular file).
class EFontFileError : public std::runtime_error {
 public:
  explicit EFontFileError(const std::string &what, int systemError = 0)
      : std::runtime_error(what), systemError_(systemError) {}
  int SystemError() const { return systemError_; }

 private:
  int systemError_;
};

// Case-insensitive ordering of face names: ASCII letters fold, other bytes compare as they
// are (names are UTF-8). Result < 0, 0 or > 0.
int CompareFaceNames(std::string_view a, std::string_view b);

// One font file, open for reading. Not thread-safe: one thread uses an instance at a time.
class TOpenTypeFontFile {
 public:
  // Opens the file and reads its table directories and every font's names. Throws
  // EFontFileError("Failed on Create OTFF: CreateFile") when the file cannot be opened.
  explicit TOpenTypeFontFile(const std::string &fileName);
  ~TOpenTypeFontFile();
  TOpenTypeFontFile(const TOpenTypeFontFile &) = delete;
  TOpenTypeFontFile &operator=(const TOpenTypeFontFile &) = delete;

  const std::string &FileName() const { return fileName_; }
  // 1 for a single font, the collection's count for a collection (0 when the collection
  // header does not fit in the file).
  int FontCount() const { return static_cast<int>(directories_.size()); }
  int NamedFontCount() const { return static_cast<int>(named_.size()); }
  bool IsCollection() const { return collection_; }
  // What is wrong with the file's structure, as far as the directories tell: not a font at
  // all, a collection header or table directory cut short, a table that runs past the end
  // of the file. Empty for a sound file. The reader goes on with what checks out either way.
  const std::string &Problem() const { return problem_; }

  // The fonts that have at least one accepted name, in font order.
  TFontNames GetFontNames() const { return named_; }

  // Position (in GetFontNames order) of the first named font with a name equal to face,
  // case ignored.
  bool FindFace(std::string_view face, int *position) const;

  // Fills info for the font named face and returns its number of ranges; 0 (info untouched)
  // when no font has that name.
  int GetFontInfo(std::string_view face, TCMap_SingleOTF &info);

  // The code ranges of the Windows cmap subtables (formats 4 and 12) of a named font,
  // appended subtable by subtable. Returns their number; 0 for a font without names.
  int ReadCMapRanges(int fontIndex, TRanges_cmap &ranges);

 private:
  struct TableRecord {
    char Tag[4];
    std::uint32_t Checksum;
    std::uint32_t Offset;
    std::uint32_t Length;
  };
  using Directory = std::vector<TableRecord>;

  void ReadDirectories();
  void CollectNamedFonts();
  std::vector<std::string> ReadFaceNames(int fontIndex);
  const TableRecord *FindTable(int fontIndex, const char (&tag)[5]) const;
  // Reads a whole table into tableBuffer_; false when it does not lie inside the file.
  bool ReadTable(const TableRecord &table);
  bool ReadAt(std::uint64_t offset, std::size_t length, void *out) const;
  // Keeps the first problem found.
  void NoteProblem(std::string problem);

  int fd_ = -1;
  std::uint64_t fileSize_ = 0;
  std::string fileName_;
  bool collection_ = false;
  std::string problem_;
  std::vector<Directory> directories_;
  TFontNames named_;
  std::vector<std::uint8_t> tableBuffer_;  // reused for every table read
  bool buffered_ = false;                  // tableBuffer_ holds the table at bufferedOffset_
  std::uint32_t bufferedOffset_ = 0;
};

}  // namespace lookup
