// TListEditor: the key/value grid of the theme editor. A fixed key column and a value
// column; each row's value is edited in place with a line edit, a line edit with an
// ellipsis button, or a pick list, as the row's properties say. Beyond a plain table it
// raises OnCellChange whenever the user's text differs from the cell's (letter case
// aside), lets the window draw over the in-place editor (OnDrawEditor), lets the window
// refuse cells (OnSelectCell), and turns the mouse wheel into row steps that hop over a
// row that refuses to become current, or into pick-list steps while a list is open.
//
// Window thread only, like every widget.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QTableWidget>
#include <functional>
#include <vector>

namespace themetool {

class TListEditor : public QTableWidget {
  Q_OBJECT
 public:
  enum TEditStyle { esSimple, esEllipsis, esPickList };
  struct TItemProp {
    TEditStyle EditStyle = esSimple;
    bool ReadOnly = false;
    int MaxLength = 0;  // 0: no limit
    QStringList PickList;
  };

  explicit TListEditor(QWidget *parent = nullptr);
  ~TListEditor() override;

  // Appends a row; returns its index.
  int AppendRow(const QString &key, const QString &value);
  int RowCount() const { return rowCount(); }
  QString Keys(int row) const;
  // The text of a cell (column 0 key, 1 value); setting it by program raises nothing.
  QString Cells(int col, int row) const;
  void SetCells(int col, int row, const QString &text);
  TItemProp &ItemProps(int row);

  // The current cell; -1 when there is none.
  int Row() const;
  int Col() const;
  // Makes the cell current when it may become so (the key column never may, and
  // OnSelectCell may refuse others). Returns whether the cell is current afterwards.
  bool SelectCell(int col, int row);

  // The wheel rules; true when the turn was used.
  bool DoMouseWheelDown();
  bool DoMouseWheelUp();

  // The in-place editor of the current cell, when one is open.
  QWidget *InplaceEditor() const;
  // The pick list of the current cell is dropped down; its highlighted item.
  bool PickListDropped() const;
  int PickListIndex() const;

  // Raised when the user's text was stored into a cell and differs from what the cell
  // held (ignoring case).
  std::function<void(TListEditor *grid, int col, int row, const QString &value)> OnCellChange;
  // Raised after the in-place editor painted itself; painter draws on the editor, rect is
  // the editor's area in its own coordinates.
  std::function<void(QWidget *editor, QPainter &painter, int col, int row, const QRect &rect)>
      OnDrawEditor;
  // Asked before a value cell becomes current; false keeps the current cell.
  std::function<bool(int col, int row)> OnSelectCell;
  // Raised when the current cell is left after its text was edited; may change value.
  std::function<void(int col, int row, const QString &key, QString &value)> OnValidate;
  // The ellipsis button of the current cell was pressed.
  std::function<void(int col, int row)> OnEditButtonClick;
  // Raised after a cell was drawn.
  std::function<void(QPainter &painter, int col, int row, const QRect &rect)> OnDrawCell;

  // Each row is as high as a line of the grid's font and a small margin; the rows follow
  // a change of the font.
  int RowHeightForFont() const;

  // Used by the in-place editors.
  void SetEditText(int col, int row, const QString &value);
  void EditorPainted(QWidget *editor, QPainter &painter);
  void EditButtonClicked();

 protected:
  void wheelEvent(QWheelEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
  void changeEvent(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  bool CanSelect(int col, int row) const;
  void LeaveCell(int col, int row);
  void OpenEditor();
  bool StepRows(int step);
  bool StepPickList(int step);
  void FitRowsToFont();

  std::vector<TItemProp> props_;
  QPointer<QWidget> editor_;
  bool edited_ = false;  // the current cell's text was edited since it became current
  int wheelRest_ = 0;    // wheel angle not yet turned into steps
};

}  // namespace themetool
