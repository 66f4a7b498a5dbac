#include "themetool/app/uListEditor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "themetool/app/uListEditor_inplace.h"

namespace themetool {

namespace {
constexpr int kValueCol = 1;
constexpr int kWheelStep = 120;  // one notch of a mouse wheel
// Room above and below a row's line of text.
constexpr int kRowMargin = 2;
}  // namespace

TListEditor::TListEditor(QWidget *parent) : QTableWidget(0, 2, parent) {
  setItemDelegate(new TListEditorDelegate(this));
  horizontalHeader()->hide();
  verticalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::NoEditTriggers);  // the current cell's editor stays open
  FitRowsToFont();
  // Leaving the grid altogether also ends the edit of the current cell.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
    const bool wasInside = old && (old == this || isAncestorOf(old));
    const bool isInside = now && (now == this || isAncestorOf(now));
    if (wasInside && !isInside && Row() >= 0) LeaveCell(kValueCol, Row());
  });
}

TListEditor::~TListEditor() = default;

int TListEditor::RowHeightForFont() const {
  return fontMetrics().height() + 2 * kRowMargin;
}

void TListEditor::FitRowsToFont() {
  const int height = RowHeightForFont();
  // The header's own minimum follows its style's font and may be larger than a line.
  verticalHeader()->setMinimumSectionSize(height);
  verticalHeader()->setDefaultSectionSize(height);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  for (int row = 0; row < rowCount(); ++row) setRowHeight(row, height);
}

void TListEditor::changeEvent(QEvent *event) {
  QTableWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitRowsToFont();
}

int TListEditor::AppendRow(const QString &key, const QString &value) {
  const int row = rowCount();
  insertRow(row);
  auto *keyItem = new QTableWidgetItem(key);
  keyItem->setFlags(Qt::ItemIsEnabled);  // the fixed key column, in the edit background
  setItem(row, 0, keyItem);
  auto *valueItem = new QTableWidgetItem(value);
  valueItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  setItem(row, kValueCol, valueItem);
  props_.emplace_back();
  return row;
}

QString TListEditor::Keys(int row) const {
  return Cells(0, row);
}

QString TListEditor::Cells(int col, int row) const {
  const QTableWidgetItem *cell = item(row, col);
  return cell ? cell->text() : QString();
}

void TListEditor::SetCells(int col, int row, const QString &text) {
  if (QTableWidgetItem *cell = item(row, col)) cell->setText(text);  // the open editor follows
}

TListEditor::TItemProp &TListEditor::ItemProps(int row) {
  return props_.at(static_cast<size_t>(row));
}

int TListEditor::Row() const {
  return currentIndex().isValid() ? currentIndex().row() : -1;
}

int TListEditor::Col() const {
  return currentIndex().isValid() ? currentIndex().column() : -1;
}

bool TListEditor::CanSelect(int col, int row) const {
  if (col != kValueCol || row < 0 || row >= rowCount()) return false;
  return !OnSelectCell || OnSelectCell(col, row);
}

bool TListEditor::SelectCell(int col, int row) {
  if (Row() == row && Col() == col) return true;
  if (!CanSelect(col, row)) return false;
  setCurrentCell(row, col);
  return true;
}

QWidget *TListEditor::InplaceEditor() const {
  return editor_;
}

bool TListEditor::PickListDropped() const {
  auto *pick = qobject_cast<TInplacePickList *>(editor_.data());
  return pick && pick->view()->isVisible();
}

int TListEditor::PickListIndex() const {
  auto *pick = qobject_cast<TInplacePickList *>(editor_.data());
  return pick ? pick->view()->currentIndex().row() : -1;
}

void TListEditor::SetEditText(int col, int row, const QString &value) {
  QTableWidgetItem *cell = item(row, col);
  if (!cell) return;
  const QString old = cell->text();
  cell->setText(value);
  edited_ = true;
  if (OnCellChange && old.compare(value, Qt::CaseInsensitive) != 0) {
    OnCellChange(this, col, row, value);
  }
}

void TListEditor::EditorPainted(QWidget *editor, QPainter &painter) {
  if (!OnDrawEditor || Row() < 0) return;
  // The same coordinates as the cells: the viewport's.
  painter.translate(-editor->mapTo(viewport(), QPoint(0, 0)));
  OnDrawEditor(editor, painter, Col(), Row(), visualRect(currentIndex()));
}

void TListEditor::EditButtonClicked() {
  if (OnEditButtonClick && Row() >= 0) OnEditButtonClick(Col(), Row());
}

void TListEditor::OpenEditor() {
  const QModelIndex index = currentIndex();
  if (!index.isValid() || index.column() != kValueCol) return;
  openPersistentEditor(item(index.row(), kValueCol));
  editor_ = indexWidget(index);
  if (!editor_) return;
  if (auto *pick = qobject_cast<TInplacePickList *>(editor_.data())) {
    pick->installEventFilter(this);
    pick->view()->viewport()->installEventFilter(this);
  }
  if (hasFocus()) editor_->setFocus();
}

void TListEditor::LeaveCell(int col, int row) {
  if (!edited_) return;
  edited_ = false;
  if (!OnValidate || col != kValueCol) return;
  const QString before = Cells(col, row);
  QString value = before;
  OnValidate(col, row, Keys(row), value);
  if (value != before) SetCells(col, row, value);
}

void TListEditor::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  if (previous.isValid() && previous.column() == kValueCol) {
    LeaveCell(previous.column(), previous.row());
    // An editor closed while it holds the focus hands the focus on as a Tab would, which
    // moves the current cell one row further; the grid takes the focus back first, and the
    // new cell's editor gets it from the grid.
    QWidget *focus = QApplication::focusWidget();
    if (editor_ && focus && (focus == editor_ || editor_->isAncestorOf(focus))) {
      setFocus(Qt::OtherFocusReason);
    }
    if (QTableWidgetItem *cell = item(previous.row(), kValueCol)) closePersistentEditor(cell);
  }
  edited_ = false;
  editor_ = nullptr;
  QTableWidget::currentChanged(current, previous);
  OpenEditor();
}

void TListEditor::mousePressEvent(QMouseEvent *event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid() && !SelectCell(index.column(), index.row())) {
    setFocus(Qt::MouseFocusReason);
    event->accept();  // the key column and refused cells keep the current cell
    return;
  }
  QTableWidget::mousePressEvent(event);
  if (editor_) editor_->setFocus(Qt::MouseFocusReason);
}

QModelIndex TListEditor::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex target = QTableWidget::moveCursor(action, modifiers);
  if (!target.isValid()) return currentIndex();
  const int row = target.row();
  if (CanSelect(kValueCol, row)) return model()->index(row, kValueCol);
  // Keys step over a row that refuses to become current, as the wheel does.
  const int step = row > Row() ? 1 : row < Row() ? -1 : 0;
  if (step != 0 && CanSelect(kValueCol, row + step)) return model()->index(row + step, kValueCol);
  return currentIndex();
}

bool TListEditor::StepRows(int step) {
  const int from = Row();
  const int to = from < 0 ? 0 : from + step;
  if (to >= 0 && to < rowCount()) SelectCell(kValueCol, to);
  return true;
}

bool TListEditor::StepPickList(int step) {
  auto *pick = qobject_cast<TInplacePickList *>(editor_.data());
  if (!pick) return false;
  const int next = pick->view()->currentIndex().row() + step;
  if (next >= 0 && next < pick->count()) {
    pick->view()->setCurrentIndex(pick->model()->index(next, pick->modelColumn()));
  }
  return true;
}

bool TListEditor::DoMouseWheelDown() {
  if (PickListDropped()) return StepPickList(1);
  const int before = Row();
  const bool handled = StepRows(1);
  if (before >= 0 && Row() == before && before + 2 < rowCount()) {
    SelectCell(kValueCol, before + 2);
    return true;
  }
  return handled;
}

bool TListEditor::DoMouseWheelUp() {
  if (PickListDropped()) return StepPickList(-1);
  const int before = Row();
  const bool handled = StepRows(-1);
  if (before > 1 && Row() == before) {
    SelectCell(kValueCol, before - 2);
    return true;
  }
  return handled;
}

void TListEditor::wheelEvent(QWheelEvent *event) {
  wheelRest_ += event->angleDelta().y();
  while (wheelRest_ >= kWheelStep) {
    wheelRest_ -= kWheelStep;
    DoMouseWheelUp();
  }
  while (wheelRest_ <= -kWheelStep) {
    wheelRest_ += kWheelStep;
    DoMouseWheelDown();
  }
  event->accept();
}

bool TListEditor::eventFilter(QObject *watched, QEvent *event) {
  // Installed on pick lists and their drop-down lists: the wheel there, open or closed,
  // follows the grid's rules instead of scrolling or changing the value.
  if (event->type() == QEvent::Wheel) {
    wheelEvent(static_cast<QWheelEvent *>(event));
    return true;
  }
  return QTableWidget::eventFilter(watched, event);
}

}  // namespace themetool
