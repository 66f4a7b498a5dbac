/*
 * In-place editors for the list grid, and the delegate that makes them. Each editor paints itself
 * and then calls the grid's EditorPainted, so the grid can draw over it. createEditor picks the
 * widget from the row's EditStyle and connects its edits to SetEditText, so the cell changes with
 * every keystroke. setModelData therefore stores nothing, and setEditorData writes the cell's text
 * into the editor only when it differs. InplaceText reads the shown text back from any of the
 * three editors.
 */
#include "themetool/app/uListEditor_inplace.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QPainter>

#include "themetool/app/uListEditor.h"

namespace themetool {

TInplaceLineEdit::TInplaceLineEdit(TListEditor *grid, QWidget *parent)
    : QLineEdit(parent), grid_(grid) {
  // Without a frame the editor fills exactly the cell rectangle that updateEditorGeometry gives
  // it.
  setFrame(false);
}

void TInplaceLineEdit::paintEvent(QPaintEvent *event) {
  QLineEdit::paintEvent(event);
  QPainter painter(this);
  // Called after the base paint, so whatever the grid draws lies on top of the editor's own
  // pixels.
  grid_->EditorPainted(this, painter);
}

TInplaceEllipsis::TInplaceEllipsis(TListEditor *grid, QWidget *parent)
    : QWidget(parent), edit_(new TInplaceLineEdit(grid, this)), button_(new QToolButton(this)) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(edit_, 1);
  layout->addWidget(button_);
  button_->setText(QStringLiteral("…"));
  // Clicking the button leaves the focus, and the cursor, in the line edit.
  button_->setFocusPolicy(Qt::NoFocus);
  // Focusing the composite widget focuses its line edit.
  setFocusProxy(edit_);
  connect(button_, &QToolButton::clicked, grid, &TListEditor::EditButtonClicked);
}

TInplacePickList::TInplacePickList(TListEditor *grid, QWidget *parent)
    : QComboBox(parent), grid_(grid) {
  setFrame(false);
}

void TInplacePickList::paintEvent(QPaintEvent *event) {
  QComboBox::paintEvent(event);
  QPainter painter(this);
  grid_->EditorPainted(this, painter);
}

QString InplaceText(const QWidget *editor) {
  if (auto *edit = qobject_cast<const QLineEdit *>(editor)) return edit->text();
  if (auto *ellipsis = qobject_cast<const TInplaceEllipsis *>(editor)) {
    return ellipsis->Edit()->text();
  }
  if (auto *pick = qobject_cast<const QComboBox *>(editor)) {
    // A read-only list showing a value that is not one of its items has index -1, and
    // setEditorData put that value in the placeholder. For example, "Foo" among "A" and "B" gives
    // index -1 and returns placeholder "Foo".
    return pick->currentIndex() < 0 && !pick->isEditable() ? pick->placeholderText()
                                                           : pick->currentText();
  }
  return {};
}

TListEditorDelegate::TListEditorDelegate(TListEditor *grid)
    : QStyledItemDelegate(grid), grid_(grid) {}

QWidget *TListEditorDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                           const QModelIndex &index) const {
  // Editor settings come from the row's properties; the column only goes to SetEditText.
  const int row = index.row(), col = index.column();
  const TListEditor::TItemProp &prop = grid_->ItemProps(row);
  auto setUp = [&](QLineEdit *edit) {
    edit->setReadOnly(prop.ReadOnly);
    // A MaxLength of zero or less keeps QLineEdit's own limit.
    if (prop.MaxLength > 0) edit->setMaxLength(prop.MaxLength);
    QObject::connect(
        edit, &QLineEdit::textEdited, grid_,
        [grid = grid_, col, row](const QString &text) { grid->SetEditText(col, row, text); });
  };
  switch (prop.EditStyle) {
    case TListEditor::esEllipsis: {
      auto *editor = new TInplaceEllipsis(grid_, parent);
      setUp(editor->Edit());
      return editor;
    }
    case TListEditor::esPickList: {
      auto *editor = new TInplacePickList(grid_, parent);
      editor->addItems(prop.PickList);
      editor->setEditable(!prop.ReadOnly);
      // Only an editable list has a line edit. A read-only one reports changes through activated
      // alone.
      if (editor->isEditable()) setUp(editor->lineEdit());
      // activated fires on a user's choice only, so setCurrentIndex in setEditorData writes
      // nothing back.
      QObject::connect(editor, &QComboBox::activated, grid_, [grid = grid_, editor, col, row] {
        grid->SetEditText(col, row, editor->currentText());
      });
      return editor;
    }
    case TListEditor::esSimple:
      break;
  }
  // esSimple, and any style not handled above, gets a plain line edit.
  auto *editor = new TInplaceLineEdit(grid_, parent);
  setUp(editor);
  return editor;
}

void TListEditorDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const {
  const QString text = index.data(Qt::EditRole).toString();
  // While the user types, the cell already holds the editor's text; setting it again
  // would move the cursor.
  if (InplaceText(editor) == text && !text.isEmpty()) return;
  if (auto *ellipsis = qobject_cast<TInplaceEllipsis *>(editor)) {
    ellipsis->Edit()->setText(text);
  } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
    edit->setText(text);
  } else if (auto *pick = qobject_cast<QComboBox *>(editor)) {
    // MatchFixedString compares without case; no match gives -1.
    const int item = pick->findText(text, Qt::MatchFixedString);
    if (pick->isEditable()) {
      pick->setEditText(text);
    } else {
      // A value that is not one of the items is still shown.
      pick->setCurrentIndex(item);
      // The placeholder shows only while the index is -1; it is cleared when an item matches.
      pick->setPlaceholderText(item < 0 ? text : QString());
    }
  }
}

void TListEditorDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const {
  // Every change was stored as it happened (TListEditor::SetEditText).
}

void TListEditorDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &) const {
  editor->setGeometry(option.rect);
}

void TListEditorDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const {
  QStyledItemDelegate::paint(painter, option, index);
  if (grid_->OnDrawCell) {
    // Saving and restoring keeps OnDrawCell's pen, brush and font changes from reaching the next
    // cell.
    painter->save();
    grid_->OnDrawCell(*painter, index.column(), index.row(), option.rect);
    painter->restore();
  }
}

}  // namespace themetool
