/*
 * Draws a read-only text grid over TGridCells it does not own. Rows scroll vertically one whole
 * row per step, and each column has its own width or a shared default. CellRect, CellAt and
 * paintEvent map between rows and pixels from TopRow() with a pitch of rowHeight_ + kLineWidth.
 * Column 0 is the fixed column and is never current. After the source changes size, CellsChanged
 * must be called to clamp the current cell and the scroll range again.
 */
#include "lookup/app/uStringGrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace lookup::app {
namespace {

// The colour of the kLineWidth band drawn under each row.
const QColor kLineColor(0xC0, 0xC0, 0xC0);

}  // namespace

// Only indices 3, 13, 14 and 15 have their own colour; any other index gives black.
QColor SystemColor(int index) {
  // The selected cells draw highlighted text (white) on the inactive caption or the
  // highlight colour: both are dark enough for it to stay readable (contrast 5:1 and more).
  switch (index) {
    case 3:
      return QColor(0x5B, 0x70, 0x8A);
    case 13:
      return QColor(0x00, 0x66, 0xCC);
    case 14:
      return QColor(0xFF, 0xFF, 0xFF);
    case 15:
      return QColor(0xF0, 0xF0, 0xF0);
    default:
      return QColor(0, 0, 0);
  }
}

TStringGrid::TStringGrid(QWidget *parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  // With no horizontal bar, columns past the viewport width are clipped rather than scrolled.
  // Tracking redraws while the bar is dragged.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setTracking(true);
  viewport()->setAutoFillBackground(false);
  setFocusPolicy(Qt::StrongFocus);
}

// Only the pointer is stored and the cells are read on every paint, so they must outlive the grid
// or be replaced first. A nullptr makes the grid empty.
void TStringGrid::SetCells(const lookup::TGridCells *cells) {
  cells_ = cells;
  CellsChanged();
}

void TStringGrid::CellsChanged() {
  // Example: with 5 rows and row_ 9, row_ becomes 4; with no rows it becomes 0. The column is kept
  // at 1 or above, even when only the fixed column exists.
  row_ = std::clamp(row_, 0, std::max(0, RowCount() - 1));
  col_ = std::clamp(col_, 1, std::max(1, ColCount() - 1));
  UpdateScrollRange();
  // The view always returns to the top when the cells change.
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

int TStringGrid::RowCount() const {
  return cells_ != nullptr ? cells_->RowCount() : 0;
}

int TStringGrid::ColCount() const {
  return cells_ != nullptr ? cells_->ColCount() : 0;
}

int TStringGrid::ColWidth(int col) const {
  // A column never set, or set to 0 or less, falls back to the default width.
  if (col >= 0 && col < static_cast<int>(colWidths_.size()) && colWidths_[col] > 0) {
    return colWidths_[col];
  }
  return defaultColWidth_;
}

void TStringGrid::SetColWidth(int col, int width) {
  if (col < 0) return;
  // Growing the vector pads the new entries with 0, which means the default width.
  if (col >= static_cast<int>(colWidths_.size())) colWidths_.resize(col + 1, 0);
  colWidths_[col] = width;
  viewport()->update();
}

void TStringGrid::SetDefaultColWidth(int width) {
  defaultColWidth_ = width;
  viewport()->update();
}

void TStringGrid::SetDefaultRowHeight(int height) {
  rowHeight_ = height;
  UpdateScrollRange();
  viewport()->update();
}

void TStringGrid::SetFixedColor(const QColor &color) {
  fixedColor_ = color;
  viewport()->update();
}

int TStringGrid::VisibleRows() const {
  // Counts only whole rows: a 100-pixel viewport with a 19-pixel pitch shows 5. At least 1 is
  // returned even for a tiny viewport.
  return std::max(1, viewport()->height() / (rowHeight_ + kLineWidth));
}

void TStringGrid::UpdateScrollRange() {
  const int rows = VisibleRows();
  // The largest top row still fills the last page: 20 rows with 5 visible gives a range of 0 to
  // 15.
  verticalScrollBar()->setRange(0, std::max(0, RowCount() - rows));
  verticalScrollBar()->setPageStep(rows);
  verticalScrollBar()->setSingleStep(1);
}

void TStringGrid::ScrollIntoView(int row) {
  QScrollBar *bar = verticalScrollBar();
  // Example: top row 10 with 5 visible. Row 16 sets the top to 12 so it becomes the last visible
  // row; row 8 sets the top to 8.
  if (row < bar->value()) {
    bar->setValue(row);
  } else if (row >= bar->value() + VisibleRows()) {
    bar->setValue(row - VisibleRows() + 1);
  }
}

QRect TStringGrid::CellRect(int col, int row) const {
  const int top = TopRow();
  // An empty rect stands for a cell outside the grid, above the top row, or below the viewport.
  if (col < 0 || col >= ColCount() || row < top || row >= RowCount()) return {};
  int x = 0;
  for (int c = 0; c < col; ++c) x += ColWidth(c);
  const int y = (row - top) * (rowHeight_ + kLineWidth);
  if (y >= viewport()->height()) return {};
  return QRect(x, y, ColWidth(col), rowHeight_);
}

bool TStringGrid::CellAt(const QPoint &point, int &col, int &row) const {
  if (point.x() < 0 || point.y() < 0) return false;
  // A point on the line under a row counts as that row, because the pitch includes the line. A
  // point right of the last column gives false.
  row = TopRow() + point.y() / (rowHeight_ + kLineWidth);
  if (row >= RowCount()) return false;
  int x = 0;
  for (col = 0; col < ColCount(); ++col) {
    x += ColWidth(col);
    if (point.x() < x) return true;
  }
  return false;
}

QString TStringGrid::CellText(int col, int row) const {
  if (cells_ == nullptr) return {};
  return QString::fromStdU16String(cells_->Cell(col, row));
}

void TStringGrid::SetCurrentCell(int col, int row) {
  // The fixed column and cells outside the grid are rejected, and nothing changes.
  if (col < 1 || col >= ColCount() || row < 0 || row >= RowCount()) return;
  col_ = col;
  row_ = row;
  ScrollIntoView(row);
  viewport()->update();
}

bool TStringGrid::FocusCell(int col, int row) {
  if (col < 1 || col >= ColCount() || row < 0 || row >= RowCount()) return false;
  // OnSelectCell can veto the move by returning false.
  if (OnSelectCell && !OnSelectCell(col, row)) return false;
  SetCurrentCell(col, row);
  return true;
}

// Fixed cells use fixedColor_ and are never highlighted. The text is inset 2 pixels from the
// top-left and clipped by the caller.
void TStringGrid::DrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected) {
  QColor brush = Qt::white;
  QColor text = Qt::black;
  if (col == 0) {
    brush = fixedColor_;
  } else if (selected) {
    brush = SystemColor(13);
    text = SystemColor(14);
  }
  painter.fillRect(rect, brush);
  painter.setPen(text);
  painter.setFont(font());
  painter.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   CellText(col, row));
}

void TStringGrid::paintEvent(QPaintEvent *) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), Qt::white);
  int width = 0;
  // The total width of all columns, used for the line under each row.
  for (int c = 0; c < ColCount(); ++c) width += ColWidth(c);
  for (int row = TopRow(); row < RowCount(); ++row) {
    const int y = (row - TopRow()) * (rowHeight_ + kLineWidth);
    if (y >= viewport()->height()) break;
    for (int col = 0; col < ColCount(); ++col) {
      const QRect rect = CellRect(col, row);
      const bool selected = col != 0 && col == col_ && row == row_;
      painter.save();
      painter.setClipRect(rect);
      DrawCell(painter, col, row, rect, selected);
      // OnDrawCell runs after the default drawing, inside the same clip and saved painter state,
      // so it can paint over the cell.
      if (OnDrawCell) OnDrawCell(painter, col, row, rect, selected);
      painter.restore();
    }
    painter.fillRect(QRect(0, y + rowHeight_, width, kLineWidth), kLineColor);
  }
}

void TStringGrid::mousePressEvent(QMouseEvent *event) {
  int col = 0, row = 0;
  if (event->button() == Qt::LeftButton && CellAt(event->position().toPoint(), col, row)) {
    // Clicks in column 0 reach FocusCell, which ignores them.
    FocusCell(col, row);
  }
}

void TStringGrid::keyPressEvent(QKeyEvent *event) {
  int col = col_, row = row_;
  switch (event->key()) {
    case Qt::Key_Up:
      --row;
      break;
    case Qt::Key_Down:
      ++row;
      break;
    case Qt::Key_Left:
      --col;
      break;
    case Qt::Key_Right:
      ++col;
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  // Moves into column 0 or off the grid are dropped by FocusCell, so the cursor stops at the
  // edges.
  FocusCell(col, row);
}

void TStringGrid::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new viewport height changes how many rows fit, and with it the scroll range.
  UpdateScrollRange();
}

void TStringGrid::scrollContentsBy(int, int) {
  viewport()->update();  // whole rows move: draw them again
}

}  // namespace lookup::app
