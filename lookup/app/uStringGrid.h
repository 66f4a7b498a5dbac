// TStringGrid: a flat grid of text cells over a lookup::TGridCells, as the lookup window
// shows its radicals and characters: one fixed column on the left, fixed-size cells with a
// line under each row, no vertical lines, a current cell that is always drawn selected, and
// a select-cell handler that may refuse a cell before it becomes current. It scrolls by
// rows.
//
// Threading: the GUI thread.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QScrollBar>
#include <functional>
#include <vector>

#include "lookup/uLookupModel.h"

namespace lookup::app {

// Display colour n of the desktop scheme the window is drawn with: 3 inactive caption, 13
// highlight, 14 highlighted text, 15 button face; black for any other. Highlighted text
// keeps a contrast of at least 4.5:1 on both the inactive caption and the highlight.
QColor SystemColor(int index);

class TStringGrid : public QAbstractScrollArea {
 public:
  static constexpr int kLineWidth = 1;  // the line under each row

  explicit TStringGrid(QWidget *parent = nullptr);

  // The cells shown (not owned; they outlive the grid). Call CellsChanged after they change.
  void SetCells(const lookup::TGridCells *cells);
  const lookup::TGridCells *Cells() const { return cells_; }
  // Takes in new cells: the current row stays within the rows, the view back at the top.
  void CellsChanged();

  int ColWidth(int col) const;
  void SetColWidth(int col, int width);
  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int width);
  int DefaultRowHeight() const { return rowHeight_; }
  void SetDefaultRowHeight(int height);
  QColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(const QColor &color);

  // The current cell; column 0 is fixed and never current.
  int Col() const { return col_; }
  int Row() const { return row_; }
  int TopRow() const { return verticalScrollBar()->value(); }
  // Makes (col, row) current when OnSelectCell allows it; true when it is current then.
  bool FocusCell(int col, int row);
  // Makes (col, row) current without asking OnSelectCell.
  void SetCurrentCell(int col, int row);
  // The rectangle of a cell in the viewport; empty when it is scrolled out of view.
  QRect CellRect(int col, int row) const;
  // The cell under a viewport point, or false.
  bool CellAt(const QPoint &point, int &col, int &row) const;
  QString CellText(int col, int row) const;

  // Asked before a cell becomes current; false refuses it.
  std::function<bool(int col, int row)> OnSelectCell;
  // Called after the grid has drawn a cell its own way.
  std::function<void(QPainter &, int col, int row, const QRect &rect, bool selected)> OnDrawCell;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  int RowCount() const;
  int ColCount() const;
  int VisibleRows() const;
  void UpdateScrollRange();
  void ScrollIntoView(int row);
  void DrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected);

  const lookup::TGridCells *cells_ = nullptr;
  std::vector<int> colWidths_;
  int defaultColWidth_ = 64;
  int rowHeight_ = 24;
  QColor fixedColor_ = QColor(0xF0, 0xF0, 0xF0);
  int col_ = 1;
  int row_ = 0;
};

}  // namespace lookup::app
