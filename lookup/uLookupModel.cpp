/*
 * Builds the lookup window's cells and texts: TGridCells keeps one grid's strings row after row,
 * and TLookupModel fills its radical grid by stroke count and its character grid from one
 * radical's run of items, filtered by the font coverage. ListRadicalChars searches the radical
 * data that FillRadicalGrid copies in, so the radical grid is filled first. Both layouts grow
 * their grid one row at a time through EnsureRow and carry a full row onto a new one whose column
 * 0 is empty or blank.
 */
#include "lookup/uLookupModel.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "chardata/uChineseFuns.h"
#include "chardata/uCommonFuns.h"
#include "chardata/uHZ_PY.h"

namespace lookup {
namespace {

// Starting height of the radical grid; EnsureRow adds any rows the layout needs past it.
constexpr int kInitialRadicalRows = 17;

// Column 0 of a group's first row: the count, the last group with a "+".
std::u16string GroupLabel(int group, int lastGroup) {
  // With lastGroup 14, group 14 gives "14+" and group 3 gives "3".
  std::string label = std::to_string(group);
  if (group == lastGroup) label += '+';
  return chardata::Utf8ToText(label);
}

// Makes row exist, growing the grid by as many rows as it takes.
void EnsureRow(TGridCells &grid, int row) {
  // Only grows the grid, so rows already written keep their cells.
  if (row >= grid.RowCount()) grid.SetRowCount(row + 1);
}

std::u16string CharacterText(int32_t codePoint) {
  // A negative code point gives an empty cell.
  if (codePoint < 0) return {};
  return chardata::CodePointsToText({static_cast<uint32_t>(codePoint)}, 0, 0);
}

}  // namespace

// ---- TGridCells -----------------------------------------------------------------------

TGridCells::TGridCells(int colCount, int rowCount)
    : colCount_(colCount < 1 ? 1 : colCount), rowCount_(rowCount < 1 ? 1 : rowCount) {
  // Ten columns by 36 rows gives 360 cells; cell (col, row) sits at row * colCount_ + col.
  cells_.resize(static_cast<size_t>(colCount_) * static_cast<size_t>(rowCount_));
}

void TGridCells::SetRowCount(int rowCount) {
  rowCount_ = rowCount < 1 ? 1 : rowCount;
  // Because storage is row after row, resizing keeps the cells of the remaining rows in place and
  // drops only the trailing rows.
  cells_.resize(static_cast<size_t>(colCount_) * static_cast<size_t>(rowCount_));
}

const std::u16string &TGridCells::Cell(int col, int row) const {
  static const std::u16string kEmpty;
  // Reading outside the grid gives a shared empty string instead of throwing, unlike SetCell.
  if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_) return kEmpty;
  return cells_[static_cast<size_t>(row) * static_cast<size_t>(colCount_) +
                static_cast<size_t>(col)];
}

void TGridCells::SetCell(int col, int row, std::u16string text) {
  if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_) {
    throw std::out_of_range("grid cell outside the grid");
  }
  cells_[static_cast<size_t>(row) * static_cast<size_t>(colCount_) + static_cast<size_t>(col)] =
      std::move(text);
}

void TGridCells::Clear() {
  for (std::u16string &cell : cells_) cell.clear();
}

// ---- Texts --------------------------------------------------------------------------

std::u16string TrimText(const std::u16string &text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return text.substr(begin, end - begin);
}

TCharInfo CharInfoOf(const std::u16string &text) {
  TCharInfo info;
  uint32_t cp = 0;
  if (!chardata::CodePointAt(text, 1, cp)) return info;
  // Checked before the pinyin lookup, because the tables go no higher than kCoveredCodePoints.
  if (cp >= kCoveredCodePoints) throw std::out_of_range("Range check error");
  const std::string readings = chardata::ChineseChars().HZPY().GetPinyinText(cp, U';');
  info.HZ = text;
  info.PY = chardata::Utf8ToText(readings);
  char code[16];
  // U+4E00 gives "4E00", which becomes "4E00(Unicode)".
  std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(cp));
  info.Code = chardata::Utf8ToText(std::string(code) + "(Unicode)");
  return info;
}

bool CanSearch(const std::u16string &text) {
  // A character outside the BMP takes two units, so it cannot be searched.
  return text.size() == 1;
}

// ---- TLookupModel -------------------------------------------------------------------

TLookupModel::TLookupModel(TCMapDataDecoder coverage)
    : coverage_(std::move(coverage)),
      radicalGrid_(kRadicalCols, kRadicalRows),
      hanziGrid_(kHanziCols, kHanziRows) {}

std::u16string TLookupModel::FillRadicalGrid(const TBSData &source) {
  source.GetData(radicalData_);
  radicalGrid_.Clear();
  radicalGrid_.SetRowCount(kInitialRadicalRows);
  const int lastCol = radicalGrid_.ColCount() - 1;
  int row = -1;
  for (int strokes = 1; strokes <= kBSLastRadicalGroup; ++strokes) {
    EnsureRow(radicalGrid_, ++row);
    radicalGrid_.SetCell(0, row, GroupLabel(strokes, kBSLastRadicalGroup));
    int col = 0;
    for (const TBSIndexItem &radical : *radicalData_.Radicals) {
      // The last group takes every radical with at least that many strokes, so a 17-stroke radical
      // lands in "14+".
      const bool inGroup =
          strokes == kBSLastRadicalGroup ? radical.Strokes >= strokes : radical.Strokes == strokes;
      if (!inGroup) continue;
      // col counts the cells used on the current row; the radical that would pass the last column
      // starts a new row at column 1 and leaves column 0 empty.
      if (++col > lastCol) {
        EnsureRow(radicalGrid_, ++row);
        col = 1;
      }
      radicalGrid_.SetCell(col, row, CharacterText(radical.CodePoint));
    }
  }
  return chardata::Utf8ToText("偏旁部首：共" + std::to_string(radicalData_.Radicals->size()) +
                              "个");
}

void TLookupModel::ClearHanziGrid() {
  hanziGrid_.Clear();
  hanziGrid_.SetRowCount(kHanziRows);
}

std::optional<std::u16string> TLookupModel::ListRadicalChars(const std::u16string &radicalText,
                                                             bool listAll) {
  ClearHanziGrid();
  const int lastCol = hanziGrid_.ColCount() - 1;
  const TBSIndexItem *radical = nullptr;
  for (const TBSIndexItem &r : *radicalData_.Radicals) {
    if (CharacterText(r.CodePoint) == radicalText) {
      radical = &r;
      break;
    }
  }
  if (radical == nullptr) return std::nullopt;
  const TBSDataItems &items = *radicalData_.Items;
  const int64_t first = radical->First;
  const int64_t end = first + radical->Count;
  // The radical's run has to lie inside the item table before any item in it is indexed.
  if (first < 0 || radical->Count < 0 || end > static_cast<int64_t>(items.size())) {
    throw std::out_of_range("Range check error");
  }

  // Starts at the full count and loses one for each character the font cannot show.
  int supported = radical->Count;
  int row = -1;
  // Every group scans the radical's whole run, so items land in their group whatever their order
  // in the file.
  for (int group = 0; group <= kBSLastRemainingGroup; ++group) {
    EnsureRow(hanziGrid_, ++row);
    hanziGrid_.SetCell(0, row, GroupLabel(group, kBSLastRemainingGroup));
    int col = 0;
    for (int64_t i = first; i < end; ++i) {
      const TBSDataItem &item = items[static_cast<size_t>(i)];
      const int itemGroup = item.RemainingStrokes < kBSLastRemainingGroup ? item.RemainingStrokes
                                                                          : kBSLastRemainingGroup;
      if (itemGroup != group) continue;
      // A negative code point reads as one far above the coverage: a range error.
      if (!coverage_.IsCovered(static_cast<uint32_t>(item.CodePoint))) {
        --supported;
        if (!listAll) continue;
      }
      if (++col > lastCol) {
        EnsureRow(hanziGrid_, ++row);
        // A single blank marks a continuation row, where the radical grid leaves column 0 empty.
        hanziGrid_.SetCell(0, row, u" ");
        col = 1;
      }
      hanziGrid_.SetCell(col, row, CharacterText(item.CodePoint));
    }
    if (col == 0) {
      // Nothing shown for this count: the row goes again, label and all.
      hanziGrid_.SetCell(0, row, std::u16string());
      --row;
      // The empty group's row is always the last one, so shrinking by one removes it, and the next
      // group reuses the same row index.
      if (hanziGrid_.RowCount() > 1) hanziGrid_.SetRowCount(hanziGrid_.RowCount() - 1);
    }
  }
  // A radical with 254 characters, four of them not covered, gives "部首【一】汉字254个，系统字体支持250个".
  return chardata::Utf8ToText("部首【" + chardata::TextToUtf8(radicalText) + "】汉字" +
                              std::to_string(radical->Count) + "个，系统字体支持" +
                              std::to_string(supported) + "个");
}

}  // namespace lookup
