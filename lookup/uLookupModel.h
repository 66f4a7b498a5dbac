// The lookup window's data model: the radical grid, the character grid of the chosen
// radical and what the window shows for one character, built over the radical index
// (TBSData), the character tables (ChineseChars) and the coverage of the character grid's
// font. The window only draws the cells and texts kept here.
//
// Threading: the lookup window's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lookup/uBSData.h"
#include "lookup/uCMapDecoder.h"

namespace lookup {

// The cells of one string grid, addressed (column, row) as the window's grids address them.
class TGridCells {
 public:
  TGridCells(int colCount, int rowCount);

  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  // At least one row; new rows are empty, rows removed lose their cells.
  void SetRowCount(int rowCount);
  // The text of a cell; empty outside the grid.
  const std::u16string &Cell(int col, int row) const;
  // Throws std::out_of_range outside the grid.
  void SetCell(int col, int row, std::u16string text);
  // Empties every cell; the counts stay.
  void Clear();

 private:
  int colCount_;
  int rowCount_;
  std::vector<std::u16string> cells_;  // row after row
};

// text without the units up to U+0020 at either end.
std::u16string TrimText(const std::u16string &text);

// The texts shown for one character.
struct TCharInfo {
  std::u16string HZ;    // the character itself
  std::u16string PY;    // its readings, "yi1;yi2"; empty when the pinyin table has none
  std::u16string Code;  // its code point, "4E00(Unicode)"
};

// What the window shows for text (trimmed, not empty): the character, its readings from the
// pinyin table of chardata::ChineseChars() and its code. All fields stay empty when text does
// not start with a whole code point. The first call loads every character table; when they
// do not load it throws chardata::EChineseCharsError ("装载数据失败..."). A code point above
// U+2FFFF throws std::out_of_range: the tables stop there.
TCharInfo CharInfoOf(const std::u16string &text);

// Whether the web search takes this (trimmed) text: exactly one UTF-16 unit.
bool CanSearch(const std::u16string &text);

class TLookupModel {
 public:
  static constexpr int kRadicalCols = 10;  // stroke count, then nine radicals
  static constexpr int kRadicalRows = 36;
  static constexpr int kHanziCols = 14;  // remaining strokes, then thirteen characters
  static constexpr int kHanziRows = 2;

  // coverage answers which characters the character grid's font can show.
  explicit TLookupModel(TCMapDataDecoder coverage);

  const TGridCells &RadicalGrid() const { return radicalGrid_; }
  const TGridCells &HanziGrid() const { return hanziGrid_; }
  const TCMapDataDecoder &Coverage() const { return coverage_; }
  const TBSFile &RadicalData() const { return radicalData_; }

  // Takes a copy of source's radical data and lays the radicals out by stroke count: a row
  // for each count 1..14 ("14+" takes 14 and more) with the count in column 0 and the
  // radicals in file order in columns 1..9, continuing on rows whose column 0 stays empty.
  // Returns the radical count text, "偏旁部首：共214个".
  std::u16string FillRadicalGrid(const TBSData &source);

  // Empties every cell of the character grid and leaves it two rows.
  void ClearHanziGrid();

  // Lists the characters of the first radical whose character is radicalText: a row for
  // each remaining stroke count 0..35 ("35+" takes 35 and more) that has characters to
  // show, thirteen a row, continuing on rows whose column 0 is a single blank. Characters
  // the font cannot show are left out unless listAll. Returns the summary text
  // "部首【一】汉字254个，系统字体支持250个" (every character, then those the font
  // shows), or nothing when no radical matches (the grid stays empty). A character whose
  // code point the coverage cannot answer (outside U+0000..U+2FFFF) throws
  // std::out_of_range and ends the listing where it stands.
  std::optional<std::u16string> ListRadicalChars(const std::u16string &radicalText, bool listAll);

 private:
  TCMapDataDecoder coverage_;
  TBSFile radicalData_;
  TGridCells radicalGrid_;
  TGridCells hanziGrid_;
};

}  // namespace lookup
