// TListEditor on the offscreen platform: the change and paint events, refused cells, and
// the wheel rules over heading rows and open pick lists.
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "themetool/app/uListEditor.h"
#include "themetool/app/uListEditor_inplace.h"

using themetool::TListEditor;

// Each test builds its own grid and sets the On… callbacks it checks before driving the grid
// through keys, clicks, wheel events or direct calls.
class ListEditorTest : public QObject {
  Q_OBJECT

 private:
  // Rows 0..7: "k0".."k7"; rows 3 and 6 are headings that refuse to become current.
  std::unique_ptr<TListEditor> MakeGrid() {
    auto grid = std::make_unique<TListEditor>();
    // The grid is sized and shown so that visualRect, mouse clicks and grab work on a real
    // viewport.
    grid->resize(400, 300);
    for (int i = 0; i < 8; ++i) grid->AppendRow(QStringLiteral("k%1").arg(i), QString());
    // The callback ignores the column, so the refusal of column 0 seen in the tests comes from
    // TListEditor itself.
    grid->OnSelectCell = [](int, int row) { return row != 3 && row != 6; };
    grid->show();
    return grid;
  }

  static void Wheel(QWidget *target, int delta) {
    // The angle delta carries the notch size: 120 is one notch, and a positive value scrolls up.
    // sendEvent delivers the event at once, so the row can be checked right after.
    QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
  }

  static QLineEdit *LineEdit(TListEditor &grid) {
    // The editor is a TInplaceEllipsis wrapping a line edit, a bare QLineEdit, or something else
    // such as a combo box, in which case this returns null.
    QWidget *editor = grid.InplaceEditor();
    if (auto *ellipsis = qobject_cast<themetool::TInplaceEllipsis *>(editor)) {
      return ellipsis->Edit();
    }
    return qobject_cast<QLineEdit *>(editor);
  }

 private slots:
  void cellChangeFollowsTheUsersText() {
    auto grid = MakeGrid();
    grid->SetCells(1, 1, QStringLiteral("abc"));
    struct Change {
      int col, row;
      QString value;
    };
    QList<Change> changes;
    // OnCellChange records every call, so the counts below show exactly which edits raised one.
    grid->OnCellChange = [&](TListEditor *, int col, int row, const QString &value) {
      changes.append({col, row, value});
    };
    QVERIFY(grid->SelectCell(1, 1));
    QLineEdit *edit = LineEdit(*grid);
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("abc"));
    edit->setFocus();
    // End puts the cursor after "abc", so the typed "d" appends and gives "abcd".
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QStringLiteral("d"));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0].col, 1);
    QCOMPARE(changes[0].row, 1);
    QCOMPARE(changes[0].value, QStringLiteral("abcd"));
    QCOMPARE(grid->Cells(1, 1), QStringLiteral("abcd"));
    // A change of letter case alone raises nothing, but the cell takes the text.
    grid->SetEditText(1, 1, QStringLiteral("ABCD"));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(grid->Cells(1, 1), QStringLiteral("ABCD"));
    // The editor now holds "ABCD", so Backspace leaves "ABC", which is a real change and the
    // second event.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes[1].value, QStringLiteral("ABC"));
    // Setting a value by program raises nothing, and the open editor shows it.
    const int before = changes.size();
    grid->SetCells(1, 1, QStringLiteral("set"));
    QCOMPARE(changes.size(), before);
    QCOMPARE(LineEdit(*grid)->text(), QStringLiteral("set"));
  }

  void drawEditorPaintsOverTheEditor() {
    auto grid = MakeGrid();
    int calls = 0, col = -1, row = -1;
    QRect rect;
    // The callback receives the cell's rectangle in viewport coordinates and paints a 6-pixel red
    // band at its left edge.
    grid->OnDrawEditor = [&](QWidget *, QPainter &painter, int c, int r, const QRect &cell) {
      ++calls;
      col = c;
      row = r;
      rect = cell;
      painter.fillRect(QRect(cell.left(), cell.top(), 6, cell.height()), Qt::red);
    };
    QVERIFY(grid->SelectCell(1, 2));
    QLineEdit *edit = LineEdit(*grid);
    QVERIFY(edit);
    // grab() forces the editor to paint, which is what runs OnDrawEditor.
    const QImage picture = edit->grab().toImage();
    QVERIFY(calls > 0);
    QCOMPARE(col, 1);
    QCOMPARE(row, 2);
    QCOMPARE(rect, grid->visualRect(grid->model()->index(2, 1)));
    // The painter works in the cells' coordinates: the red band is at the editor's left.
    QCOMPARE(picture.pixelColor(2, picture.height() / 2), QColor(Qt::red));
    QVERIFY(picture.pixelColor(picture.width() - 2, picture.height() / 2) != QColor(Qt::red));
  }

  void keyColumnAndRefusedRowsKeepTheCurrentCell() {
    auto grid = MakeGrid();
    QVERIFY(grid->SelectCell(1, 2));
    // Column 0 is refused even though the callback allows row 4.
    QVERIFY(!grid->SelectCell(0, 4));
    QVERIFY(!grid->SelectCell(1, 3));
    QCOMPARE(grid->Row(), 2);
    // A click on a key cell and a click on a heading both leave row 2 current. A click on the
    // value cell of row 5 moves there.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(grid->model()->index(5, 0)).center());
    QCOMPARE(grid->Row(), 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(grid->model()->index(3, 1)).center());
    QCOMPARE(grid->Row(), 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(grid->model()->index(5, 1)).center());
    QCOMPARE(grid->Row(), 5);
    QCOMPARE(grid->Col(), 1);
    // Keys hop over a refused row.
    grid->setFocus();
    // Down from row 5 skips heading 6 and lands on 7. Up from 7 skips it again and returns to 5.
    QTest::keyClick(grid.get(), Qt::Key_Down);
    QCOMPARE(grid->Row(), 7);
    QTest::keyClick(grid.get(), Qt::Key_Up);
    QCOMPARE(grid->Row(), 5);
  }

  // Rows 3 and 6 are headings. The first and last rows hold the current row in place. -240 moves
  // two rows, while -60, under one notch, moves none.
  void wheelStepsOverHeadings_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("to");
    QTest::newRow("down") << 0 << -120 << 1;
    QTest::newRow("down onto a heading hops it") << 2 << -120 << 4;
    QTest::newRow("down over a heading two below") << 5 << -120 << 7;
    QTest::newRow("down from the last row") << 7 << -120 << 7;
    QTest::newRow("up") << 2 << 120 << 1;
    QTest::newRow("up onto a heading hops it") << 4 << 120 << 2;
    QTest::newRow("up from the first row") << 0 << 120 << 0;
    QTest::newRow("two notches") << 0 << -240 << 2;
    QTest::newRow("half a notch") << 0 << -60 << 0;
  }
  void wheelStepsOverHeadings() {
    QFETCH(int, from);
    QFETCH(int, delta);
    QFETCH(int, to);
    auto grid = MakeGrid();
    QVERIFY(grid->SelectCell(1, from));
    Wheel(grid->viewport(), delta);
    QCOMPARE(grid->Row(), to);
  }

  // With row 0 refused there is nowhere to go up from row 1. DoMouseWheelUp still returns true and
  // the row stays 1.
  void wheelAboveARefusedFirstRowStays() {
    auto grid = MakeGrid();
    grid->OnSelectCell = [](int, int row) { return row != 0; };
    QVERIFY(grid->SelectCell(1, 1));
    QVERIFY(grid->DoMouseWheelUp());
    QCOMPARE(grid->Row(), 1);
  }

  // A read-only pick list becomes a non-editable QComboBox that starts at the cell's item, index
  // 1. While the popup is open, the wheel over its list moves the index, clamped to 0..2, and the
  // current row stays 4.
  void wheelMovesAnOpenPickList() {
    auto grid = MakeGrid();
    TListEditor::TItemProp &prop = grid->ItemProps(4);
    prop.EditStyle = TListEditor::esPickList;
    prop.ReadOnly = true;
    prop.PickList = {QStringLiteral("平铺"), QStringLiteral("拉伸"), QStringLiteral("其他")};
    grid->SetCells(1, 4, QStringLiteral("拉伸"));
    QVERIFY(grid->SelectCell(1, 4));
    auto *pick = qobject_cast<QComboBox *>(grid->InplaceEditor());
    QVERIFY(pick);
    QVERIFY(!pick->isEditable());
    QCOMPARE(pick->currentText(), QStringLiteral("拉伸"));
    pick->showPopup();
    QVERIFY(grid->PickListDropped());
    QCOMPARE(grid->PickListIndex(), 1);
    QWidget *list = pick->view()->viewport();
    for (const auto &[delta, index] :
         {std::pair{-120, 2}, {-120, 2}, {120, 1}, {120, 0}, {120, 0}}) {
      Wheel(list, delta);
      QCOMPARE(grid->PickListIndex(), index);
      QCOMPARE(grid->Row(), 4);
    }
    pick->hidePopup();
    QVERIFY(!grid->PickListDropped());
    // Closed, the wheel over the list moves rows and leaves the value alone.
    Wheel(pick, -120);
    QCOMPARE(grid->Row(), 5);
    QCOMPARE(grid->Cells(1, 4), QStringLiteral("拉伸"));
  }

  void pickListChoiceIsACellChange() {
    auto grid = MakeGrid();
    TListEditor::TItemProp &prop = grid->ItemProps(1);
    prop.EditStyle = TListEditor::esPickList;
    prop.ReadOnly = true;
    prop.PickList = {QStringLiteral("是"), QStringLiteral("否")};
    QString changed;
    grid->OnCellChange = [&](TListEditor *, int, int, const QString &value) { changed = value; };
    grid->SetCells(1, 1, QStringLiteral("不在列表"));
    QVERIFY(grid->SelectCell(1, 1));
    auto *pick = qobject_cast<QComboBox *>(grid->InplaceEditor());
    QVERIFY(pick);
    // A value missing from the pick list is still shown as the combo's text.
    QCOMPARE(themetool::InplaceText(pick), QStringLiteral("不在列表"));  // shown as it is
    pick->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, the user-choice signal the grid reacts to, so
    // it is emitted here.
    emit pick->activated(1);
    QCOMPARE(changed, QStringLiteral("否"));
    QCOMPARE(grid->Cells(1, 1), QStringLiteral("否"));
  }

  void editorPropertiesAndTheEllipsis() {
    auto grid = MakeGrid();
    // MaxLength 4 cuts the typed "123456" to "1234". On an ellipsis row the length goes to its
    // inner line edit. The ellipsis button reports its row, and ReadOnly yields a read-only edit.
    grid->ItemProps(1).MaxLength = 4;
    grid->ItemProps(2).EditStyle = TListEditor::esEllipsis;
    grid->ItemProps(2).MaxLength = 8;
    grid->ItemProps(4).ReadOnly = true;
    QList<int> clicked;
    grid->OnEditButtonClick = [&](int, int row) { clicked.append(row); };

    QVERIFY(grid->SelectCell(1, 1));
    QLineEdit *edit = LineEdit(*grid);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("123456"));
    QCOMPARE(grid->Cells(1, 1), QStringLiteral("1234"));

    QVERIFY(grid->SelectCell(1, 2));
    auto *ellipsis = qobject_cast<themetool::TInplaceEllipsis *>(grid->InplaceEditor());
    QVERIFY(ellipsis);
    QCOMPARE(ellipsis->Edit()->maxLength(), 8);
    QTest::mouseClick(ellipsis->Button(), Qt::LeftButton);
    QCOMPARE(clicked, QList<int>{2});

    QVERIFY(grid->SelectCell(1, 4));
    QVERIFY(LineEdit(*grid)->isReadOnly());
  }

  void validateOnLeavingAnEditedCell() {
    auto grid = MakeGrid();
    QList<int> validated;
    // OnValidate gets the row's key and the value by reference. Clearing the value here is what
    // makes the grid store an empty cell.
    grid->OnValidate = [&](int, int row, const QString &key, QString &value) {
      validated.append(row);
      QCOMPARE(key, QStringLiteral("k%1").arg(row));
      bool ok = false;
      value.toInt(&ok);
      if (!ok) value.clear();
    };
    QVERIFY(grid->SelectCell(1, 1));
    QVERIFY(grid->SelectCell(1, 2));
    // Passing through row 1 without typing calls no validation.
    QVERIFY(validated.isEmpty());  // nothing was edited
    QLineEdit *edit = LineEdit(*grid);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("12a"));
    // Leaving the edited row 2 validates it alone. "12a" does not parse as an integer, so the
    // stored value is cleared.
    QVERIFY(grid->SelectCell(1, 4));
    QCOMPARE(validated, QList<int>{2});
    QCOMPARE(grid->Cells(1, 2), QString());
    edit = LineEdit(*grid);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("42"));
    // "42" parses, so row 4 keeps it.
    QVERIFY(grid->SelectCell(1, 5));
    QCOMPARE(grid->Cells(1, 4), QStringLiteral("42"));
  }
};

QTEST_MAIN(ListEditorTest)
#include "list_editor_test.moc"
