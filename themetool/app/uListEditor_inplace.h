// The in-place editors of TListEditor: a line edit, a line edit with an ellipsis button,
// and a pick list. Each paints itself and then lets the grid draw over it (OnDrawEditor),
// and hands every change of its text to the grid at once, as a grid's in-place editor
// stores its text keystroke by keystroke.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QWidget>

namespace themetool {

class TListEditor;

// A line edit that reports its paints to the grid.
class TInplaceLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  TInplaceLineEdit(TListEditor *grid, QWidget *parent);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  TListEditor *grid_;
};

// A line edit with an ellipsis button at its right end.
class TInplaceEllipsis : public QWidget {
  Q_OBJECT
 public:
  TInplaceEllipsis(TListEditor *grid, QWidget *parent);
  TInplaceLineEdit *Edit() const { return edit_; }
  QToolButton *Button() const { return button_; }

 private:
  TInplaceLineEdit *edit_;
  QToolButton *button_;
};

// A pick list: read-only lists offer only their items.
class TInplacePickList : public QComboBox {
  Q_OBJECT
 public:
  TInplacePickList(TListEditor *grid, QWidget *parent);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  TListEditor *grid_;
};

// Makes the editor each row's properties ask for, and draws cells through the grid's
// OnDrawCell.
class TListEditorDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TListEditorDelegate(TListEditor *grid);

  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const override;
  void setEditorData(QWidget *editor, const QModelIndex &index) const override;
  void setModelData(QWidget *editor, QAbstractItemModel *model,
                    const QModelIndex &index) const override;
  void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const override;
  void paint(QPainter *painter, const QStyleOptionViewItem &option,
             const QModelIndex &index) const override;

 private:
  TListEditor *grid_;
};

// The text shown by any of the three editors.
QString InplaceText(const QWidget *editor);

}  // namespace themetool
