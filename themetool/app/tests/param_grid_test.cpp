// The parameter grid driven through its cells on the offscreen platform: which cells may
// become current, the hints, validation of integer rows, the theme name that does not
// apply, the colour and image pickers through the recording dialogs, the swatches, and
// every row reaching its field of the configuration record.
#include <QInputMethodEvent>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <optional>

#include "themetool/app/tests/support/param_grid_fixture.h"
#include "themetool/uConfig.h"

using namespace themetool;
using themetool::testing::TGridWindow;

namespace {

constexpr int kRowAuthor = 1;
constexpr int kRowStatusButtonTop = 14;
constexpr int kRowPinyinColor = 25;
constexpr int kRowTextLeft = 41;  // 输入栏文字左边界
constexpr int kRowBackImage = 9;  // 输入栏背景图

int32_t RecordInt(TParamGrid &params, int offset) {
  return RecordIntAt(params.Record(), static_cast<std::size_t>(offset));
}

QString RecordText(TParamGrid &params, int offset) {
  return QString::fromStdString(SlotToString(RecordSlotAt(params.Record(), offset)));
}

QColor CellPixel(TGridWindow &w, int row, int x) {
  w.grid->scrollTo(w.grid->model()->index(row, 1));
  const QRect cell = w.grid->visualRect(w.grid->model()->index(row, 1));
  return w.grid->viewport()->grab().toImage().pixelColor(x, cell.center().y());
}

}  // namespace

class ParamGridTest : public QObject {
  Q_OBJECT

 private slots:
  void gridHoldsTheEightyRowsWithTheirEditors() {
    TGridWindow w;
    QCOMPARE(w.grid->RowCount(), 80);
    QCOMPARE(w.grid->Keys(0), QStringLiteral("主题名称"));
    QCOMPARE(w.grid->Keys(79), QStringLiteral("双拼提示边框颜色"));
    const struct {
      int row;
      TListEditor::TEditStyle style;
      bool readOnly;
      int maxLength;
      QStringList picks;  // empty: not checked
    } cases[] = {
        {0, TListEditor::esSimple, false, 100, {}},
        {14, TListEditor::esSimple, false, 4, {}},
        {25, TListEditor::esEllipsis, false, 8, {}},
        {9, TListEditor::esEllipsis, false, 0, {}},
        {17, TListEditor::esPickList, true, 0, {QStringLiteral("平铺"), QStringLiteral("拉伸")}},
        {55, TListEditor::esPickList, true, 0, {QStringLiteral("是"), QStringLiteral("否")}},
        {22, TListEditor::esPickList, true, 0, {}},
        {6, TListEditor::esSimple, true, 0, {}},
    };
    for (const auto &c : cases) {
      const TListEditor::TItemProp &prop = w.grid->ItemProps(c.row);
      QCOMPARE(prop.EditStyle, c.style);
      QCOMPARE(prop.ReadOnly, c.readOnly);
      QCOMPARE(prop.MaxLength, c.maxLength);
      if (!c.picks.isEmpty()) QCOMPARE(prop.PickList, c.picks);
    }
    const QStringList sizes = w.grid->ItemProps(24).PickList;
    QCOMPARE(sizes.size(), 21);
    QCOMPARE(sizes.first(), QStringLiteral("12"));
    QCOMPARE(sizes.last(), QStringLiteral("32"));
    // The installed families, for both font rows.
    QVERIFY(w.grid->ItemProps(22).PickList.contains(QStringLiteral("DejaVu Sans")));
    QCOMPARE(w.grid->ItemProps(23).PickList, w.grid->ItemProps(22).PickList);
  }

  void headingRowsAndTheKeyColumnAreNeverCurrent() {
    TGridWindow w;
    QVERIFY(w.grid->SelectCell(1, 12));
    for (int heading : {6, 13, 21, 32, 54, 77}) QVERIFY(!w.grid->SelectCell(1, heading));
    QVERIFY(!w.grid->SelectCell(0, 15));
    QCOMPARE(w.grid->Row(), 12);
    // Clicks on a heading or on a key change nothing.
    w.grid->scrollTo(w.grid->model()->index(13, 1));
    QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      w.grid->visualRect(w.grid->model()->index(13, 1)).center());
    QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      w.grid->visualRect(w.grid->model()->index(15, 0)).center());
    QCOMPARE(w.grid->Row(), 12);
    QCOMPARE(w.grid->Col(), 1);
    // The wheel steps over the heading below.
    QVERIFY(w.grid->DoMouseWheelDown());
    QCOMPARE(w.grid->Row(), 14);
  }

  void theCurrentRowSetsTheHint() {
    TGridWindow w;
    QVERIFY(w.grid->SelectCell(1, kRowStatusButtonTop));
    QCOMPARE(w.grid->toolTip(), QStringLiteral("-1表示居中显示"));
    QCOMPARE(w.grid->viewport()->toolTip(), QStringLiteral("-1表示居中显示"));
    QVERIFY(w.grid->SelectCell(1, 15));
    QCOMPARE(w.grid->toolTip(), QString());
  }

  // Moving to a cell ends the input method's composition in the editor being left; a
  // refused cell leaves it composing.
  void movingToACellCancelsTheComposition() {
    TGridWindow w;
    QVERIFY(w.grid->SelectCell(1, 2));
    QLineEdit *edit = w.Edit();
    edit->setFocus();
    struct Watch : QObject {
      QStringList preedits;
      bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::InputMethod) {
          preedits << static_cast<QInputMethodEvent *>(event)->preeditString();
        }
        return false;
      }
    } watch;
    edit->installEventFilter(&watch);
    QInputMethodEvent composing(QStringLiteral("zhu"), {});
    QCoreApplication::sendEvent(edit, &composing);
    QVERIFY(!w.grid->SelectCell(1, 6));  // a heading
    QCOMPARE(watch.preedits, QStringList{QStringLiteral("zhu")});
    QVERIFY(w.grid->SelectCell(1, 3));
    QCOMPARE(watch.preedits, (QStringList{QStringLiteral("zhu"), QString()}));
    QCOMPARE(w.grid->Cells(1, 2), QString());  // cancelled, not committed
  }

  void firstFocusMakesTheAuthorCurrentOnce() {
    TGridWindow w(false);
    QCOMPARE(w.grid->Row(), -1);
    w.grid->setFocus();
    QCOMPARE(w.grid->Row(), kRowAuthor);
    QCOMPARE(w.grid->Col(), 1);
    QVERIFY(w.grid->SelectCell(1, 20));
    w.other->setFocus();
    w.grid->setFocus();
    QCOMPARE(w.grid->Row(), 20);
  }

  void integerRowsKeepOnlyIntegers_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("record");
    QTest::newRow("letters after digits") << QStringLiteral("12a") << QString() << 6;
    QTest::newRow("negative") << QStringLiteral("-7") << QStringLiteral("-7") << -7;
    QTest::newRow("hexadecimal") << QStringLiteral("$1F") << QStringLiteral("$1F") << 31;
    QTest::newRow("prefix alone") << QStringLiteral("0x") << QString() << 6;
    QTest::newRow("four characters at most")
        << QStringLiteral("12345") << QStringLiteral("1234") << 1234;
    QTest::newRow("emptied") << QString() << QString() << 6;
  }
  void integerRowsKeepOnlyIntegers() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(int, record);
    TGridWindow w;
    w.Fill({{kRowTextLeft, QStringLiteral("9")}});
    QVERIFY(w.Type(kRowTextLeft, typed));
    QVERIFY(w.grid->SelectCell(1, kRowTextLeft + 1));  // leave the cell
    QCOMPARE(w.grid->Cells(1, kRowTextLeft), kept);
    QCOMPARE(RecordInt(*w.params, 38260), record);
    QCOMPARE(TGridWindow::IntAt(w.Dump(), 38260), record);  // what the module drew from
  }

  void editingTheThemeNameAppliesNothing() {
    TGridWindow w;
    QVERIFY(w.RemoveDump());
    QVERIFY(w.Type(0, QStringLiteral("新主题")));
    QCOMPARE(w.grid->Cells(1, 0), QStringLiteral("新主题"));
    QVERIFY(!QFile::exists(w.DumpPath()));  // nothing was drawn
    QCOMPARE(RecordText(*w.params, 34640), QString());
    // The next apply takes the name along.
    QVERIFY(w.Type(kRowAuthor, QStringLiteral("某人")));
    QCOMPARE(RecordText(*w.params, 34640), QStringLiteral("新主题"));
    QVERIFY(QFile::exists(w.DumpPath()));
    // While the window fills the grid, edits apply nothing either.
    QVERIFY(w.RemoveDump());
    w.params->Loading = true;
    QVERIFY(w.Type(kRowTextLeft, QStringLiteral("30")));
    w.params->Loading = false;
    QVERIFY(!QFile::exists(w.DumpPath()));
    QCOMPARE(RecordInt(*w.params, 38260), 6);
  }

  void colourPickerWritesUpperCaseHexAndApplies() {
    TGridWindow w;
    w.Fill({{kRowPinyinColor, QStringLiteral("0x0080ff")}});
    w.params->GridToConfig();
    QCOMPARE(RecordInt(*w.params, 38408), 0x00FF8000);
    QVERIFY(w.grid->SelectCell(1, kRowPinyinColor));
    auto *ellipsis = qobject_cast<TInplaceEllipsis *>(w.grid->InplaceEditor());
    QVERIFY(ellipsis);

    // Cancelled: nothing changes and nothing is drawn.
    QVERIFY(w.RemoveDump());
    w.dialogs.ColorAnswers = {std::nullopt};
    QTest::mouseClick(ellipsis->Button(), Qt::LeftButton);
    QCOMPARE(w.dialogs.ColorDialogs.size(), size_t(1));
    QCOMPARE(w.dialogs.ColorDialogs[0].colour, 0x00FF8000);  // the cell's colour
    QCOMPARE(w.grid->Cells(1, kRowPinyinColor), QStringLiteral("0x0080ff"));
    QVERIFY(!QFile::exists(w.DumpPath()));

    // Confirmed: "0x" and six upper-case digits, red first; applied and drawn.
    w.dialogs.ColorAnswers = {0x00C4B3A2};  // blue 0xC4, green 0xB3, red 0xA2
    QTest::mouseClick(ellipsis->Button(), Qt::LeftButton);
    QCOMPARE(w.grid->Cells(1, kRowPinyinColor), QStringLiteral("0xA2B3C4"));
    QCOMPARE(ellipsis->Edit()->text(), QStringLiteral("0xA2B3C4"));
    QCOMPARE(RecordInt(*w.params, 38408), 0x00C4B3A2);
    QCOMPARE(TGridWindow::IntAt(w.Dump(), 38408), 0x00C4B3A2);

    // The same colour again (another letter case) is no change: nothing is drawn.
    w.Fill({{kRowPinyinColor, QStringLiteral("0xa2b3c4")}});
    QVERIFY(w.RemoveDump());
    w.dialogs.ColorAnswers = {0x00C4B3A2};
    QTest::mouseClick(ellipsis->Button(), Qt::LeftButton);
    QCOMPARE(w.grid->Cells(1, kRowPinyinColor), QStringLiteral("0xa2b3c4"));
    QVERIFY(!QFile::exists(w.DumpPath()));

    // A text that is no colour starts the dialog from no colour.
    w.Fill({{kRowPinyinColor, QStringLiteral("red")}});
    w.dialogs.ColorAnswers = {0x00000000};
    QTest::mouseClick(ellipsis->Button(), Qt::LeftButton);
    QCOMPARE(w.dialogs.ColorDialogs.back().colour, kNoColor);
    QCOMPARE(w.grid->Cells(1, kRowPinyinColor), QStringLiteral("0x000000"));
    QCOMPARE(w.dialogs.ColorDialogs.back().owner, &w.window);
  }

  void swatchesShowEachColourText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("swatch");   // invalid: no swatch
    QTest::addColumn<bool>("shortText");  // the text ends well before x = 260
    QTest::newRow("hexadecimal") << QStringLiteral("0x12C456") << QColor(0x12, 0xC4, 0x56) << false;
    QTest::newRow("dollar") << QStringLiteral("$FF0000") << QColor(0xFF, 0, 0) << false;
    QTest::newRow("decimal") << QStringLiteral("255") << QColor(0, 0, 0xFF) << true;
    QTest::newRow("empty") << QString() << QColor() << true;
    QTest::newRow("not a number") << QStringLiteral("0xZZ") << QColor() << true;
  }
  void swatchesShowEachColourText() {
    QFETCH(QString, text);
    QFETCH(QColor, swatch);
    QFETCH(bool, shortText);
    TGridWindow w;
    const int row = 27;
    QVERIFY(w.grid->SelectCell(1, 28));  // a neighbour is current: the cell draws itself
    w.Fill({{row, text}});
    // The swatch: from x = 260, or further right after a text that reaches near it (the
    // window's test checks that it never covers the text), five times as wide as it is
    // high (the row less 6 pixels).
    const int height = w.grid->visualRect(w.grid->model()->index(row, 1)).height() - 6;
    int left = 260;
    if (swatch.isValid()) {
      while (left < 400 && CellPixel(w, row, left) != swatch) ++left;
      QVERIFY2(shortText ? left == 260 : left >= 260 && left < 400,
               qPrintable(QString::number(left)));
    }
    const int end = left + 5 * height;
    for (const int x : {left, left + 40, end - 1}) {
      const QColor blank = CellPixel(w, 26, x);  // an empty colour row: no swatch
      QCOMPARE(CellPixel(w, row, x), swatch.isValid() ? swatch : blank);
    }
    if (swatch.isValid()) QVERIFY(CellPixel(w, row, left - 1) != swatch);
    QCOMPARE(CellPixel(w, row, end + 1), CellPixel(w, 26, end + 1));
    // The same swatch over the cell's editor, framed.
    QVERIFY(w.grid->SelectCell(1, row));
    QWidget *editor = w.grid->InplaceEditor();
    QVERIFY(editor);
    const QImage shot = w.Edit()->grab().toImage();
    const int x = left + 10 - w.Edit()->mapTo(w.grid->viewport(), QPoint(0, 0)).x();
    if (swatch.isValid()) QCOMPARE(shot.pixelColor(x, shot.height() / 2), swatch);
    QCOMPARE(shot.pixelColor(0, shot.height() / 2), QColor(0x85, 0xA9, 0xFF));
  }

  void headingsSpanBothColumns() {
    TGridWindow w;
    const int row = 13;
    w.grid->scrollTo(w.grid->model()->index(row, 1));
    const QRect key = w.grid->visualRect(w.grid->model()->index(row, 0));
    const QRect value = w.grid->visualRect(w.grid->model()->index(row, 1));
    const QImage shot = w.grid->viewport()->grab().toImage();
    // The fixed colour is the window colour of the grid: the edit background, not the
    // grey of dialogs.
    const QColor fixed = w.grid->palette().color(QPalette::Base);
    QVERIFY(fixed != w.grid->palette().color(QPalette::Window));
    // Filled with the fixed colour from the left edge across the value column, over the
    // key the cell drew at its left; the key's text in the middle instead.
    QCOMPARE(shot.pixelColor(2, key.top() + 2), fixed);
    QCOMPARE(shot.pixelColor(value.left() + 150, value.top() + 2), fixed);
    auto ink = [&](int from, int to) {
      int dark = 0;
      for (int y = key.top(); y <= key.bottom(); ++y) {
        for (int x = from; x < to; ++x) dark += shot.pixelColor(x, y).lightness() < 128;
      }
      return dark;
    };
    const int middle = (w.grid->width() - 30) / 2;
    QCOMPARE(ink(0, middle - 60), 0);
    QVERIFY(ink(middle - 40, middle + 40) > 0);
  }

  void theKeyColumnHasTheFixedColour() {
    TGridWindow w;
    const QColor fixed = w.grid->palette().color(QPalette::Base);
    QVERIFY(fixed != w.grid->palette().color(QPalette::Window));
    for (const int row : {0, kRowAuthor, kRowPinyinColor}) {
      w.grid->scrollTo(w.grid->model()->index(row, 0));
      const QRect key = w.grid->visualRect(w.grid->model()->index(row, 0));
      const QImage shot = w.grid->viewport()->grab().toImage();
      // Right of the key's text, inside the cell's lines.
      QCOMPARE(shot.pixelColor(key.right() - 3, key.top() + 3), fixed);
    }
  }

  void imagePickerStartsFromTheValueAndTakesThePath() {
    TGridWindow w;
    w.Fill({{kRowBackImage, QStringLiteral("bg.png")}});
    QVERIFY(w.grid->SelectCell(1, kRowBackImage));
    auto *ellipsis = qobject_cast<TInplaceEllipsis *>(w.grid->InplaceEditor());
    QVERIFY(ellipsis);
    w.dialogs.FileAnswers = {std::nullopt, QStringLiteral("/pictures/Back.png"),
                             QStringLiteral("/pictures/back.png")};
    QTest::mouseClick(ellipsis->Button(), Qt::LeftButton);  // cancelled
    QCOMPARE(w.grid->Cells(1, kRowBackImage), QStringLiteral("bg.png"));
    QCOMPARE(w.dialogs.FileDialogs.size(), size_t(1));
    const auto &call = w.dialogs.FileDialogs[0];
    QCOMPARE(call.fileName, QStringLiteral("bg.png"));
    QCOMPARE(call.defaultExt, QStringLiteral("png"));
    QCOMPARE(call.filter, QStringLiteral("PNG便携式网络图像(*.png)|*.png"));
    QCOMPARE(call.title, QStringLiteral("选择图像文件"));
    QVERIFY(call.mustExist && call.open && !call.overwritePrompt);

    QTest::mouseClick(ellipsis->Button(), Qt::LeftButton);
    QCOMPARE(w.grid->Cells(1, kRowBackImage), QStringLiteral("/pictures/Back.png"));
    QCOMPARE(RecordText(*w.params, 36180), QStringLiteral("/pictures/Back.png"));
    // A name that differs in case only is another file here: it is taken too.
    QTest::mouseClick(ellipsis->Button(), Qt::LeftButton);
    QCOMPARE(w.dialogs.FileDialogs.back().fileName, QStringLiteral("/pictures/Back.png"));
    QCOMPARE(RecordText(*w.params, 36180), QStringLiteral("/pictures/back.png"));
  }

  void bareImageNamesFollowTheCurrentFile() {
    TGridWindow w;
    w.Fill({{kRowBackImage, QStringLiteral("bg.png")}, {10, QStringLiteral("/abs/v.png")}});
    w.params->GridToConfig();
    QCOMPARE(RecordText(*w.params, 36180), QStringLiteral("bg.png"));
    w.params->CurrentFile = "/themes/mine/theme.ini";
    w.params->GridToConfig();
    QCOMPARE(RecordText(*w.params, 36180), QStringLiteral("/themes/mine/bg.png"));
    QCOMPARE(RecordText(*w.params, 36692), QStringLiteral("/abs/v.png"));
  }

  // Every row against the record field it fills. Integers and colours carry a value of
  // their own; draw modes are set one at a time to 平铺 (all others 拉伸), so a field that
  // took another row's value shows.
  void everyRowReachesItsRecordField() {
    TGridWindow w;
    const struct {
      int row;
      const char *text;
      int offset;
      int32_t value;
    } ints[] = {
        {14, "-1", 16584, -1},
        {15, "115", 38376, 115},
        {16, "116", 38380, 116},
        {18, "118", 38388, 118},
        {19, "119", 38392, 119},
        {20, "120", 38396, 120},
        {24, "25", 36176, 25},
        {25, "0x0080FF", 38408, 0x00FF8000},
        {26, "0x112233", 38416, 0x332211},
        {27, "0x445566", 38424, 0x665544},
        {28, "0x778899", 38420, 0x998877},
        {29, "0xAABBCC", 38428, 0xCCBBAA},
        {30, "0xDDEEFF", 38412, 0xFFEEDD},
        {31, "0x010203", 38432, 0x030201},
        {33, "133", 16544, 133},
        {34, "134", 16548, 134},
        {35, "135", 16568, 135},
        {36, "136", 16572, 136},
        {37, "137", 38228, 137},
        {38, "138", 38232, 138},
        {39, "139", 38236, 139},
        {40, "140", 38240, 140},
        {41, "141", 38260, 141},
        {42, "142", 38264, 142},
        {43, "143", 38268, 143},
        {44, "144", 38272, 144},
        {45, "145", 38276, 145},
        {47, "147", 38308, 147},
        {48, "148", 38312, 148},
        {52, "152", 38280, 152},
        {53, "153", 17204, 153},
        {55, "否", 38372, 0},
        {56, "156", 16552, 156},
        {57, "157", 16556, 157},
        {58, "158", 16576, 158},
        {59, "159", 16580, 159},
        {60, "160", 38244, 160},
        {61, "161", 38248, 161},
        {62, "162", 38252, 162},
        {63, "163", 38256, 163},
        {64, "164", 38284, 164},
        {65, "165", 38288, 165},
        {66, "166", 38292, 166},
        {67, "167", 38296, 167},
        {68, "168", 38300, 168},
        {70, "170", 38316, 170},
        {71, "171", 38320, 171},
        {75, "175", 38304, 175},
        {76, "176", 17208, 176},
        {78, "0x040506", 38440, 0x060504},
        {79, "0x070809", 38436, 0x090807},
    };
    const struct {
      int row;
      const char *text;
      int offset;
      const char *value;
    } texts[] = {
        {0, "我的主题", 34640, "我的主题"},
        {7, "s7.png", 38448, "/themes/mine/s7.png"},
        {8, "s8.png", 38960, "/themes/mine/s8.png"},
        {9, "s9.png", 36180, "/themes/mine/s9.png"},
        {10, "s10.png", 36692, "/themes/mine/s10.png"},
        {11, "s11.png", 37204, "/themes/mine/s11.png"},
        {12, "s12.png", 37716, "/themes/mine/s12.png"},
        {22, "文泉驿微米黑", 35152, "文泉驿微米黑"},
        {23, "DejaVu Sans", 35664, "DejaVu Sans"},
    };
    const struct {
      int row, offset;
    } modes[] = {{17, 38384}, {46, 38352}, {49, 38344}, {50, 38348}, {51, 38340},
                 {69, 38368}, {72, 38360}, {73, 38364}, {74, 38356}};

    std::memset(&w.params->Record(), 0x5A, sizeof(TIMConfigRecord));
    std::vector<std::pair<int, QString>> values;
    for (const auto &c : ints) values.push_back({c.row, QString::fromUtf8(c.text)});
    for (const auto &c : texts) values.push_back({c.row, QString::fromUtf8(c.text)});
    w.params->CurrentFile = "/themes/mine/theme.ini";
    for (const auto &tiled : modes) {
      for (const auto &m : modes) {
        values.push_back({m.row, QString::fromUtf8(m.row == tiled.row ? "平铺" : "拉伸")});
      }
      w.Fill(values);
      // One user edit applies it all.
      QVERIFY(w.Type(kRowAuthor, QStringLiteral("x%1").arg(tiled.row)));
      for (const auto &m : modes) {
        QCOMPARE(RecordInt(*w.params, m.offset), m.row == tiled.row ? 0 : 1);
      }
      values.resize(values.size() - std::size(modes));
    }
    for (const auto &c : ints) {
      if (RecordInt(*w.params, c.offset) != c.value) {
        QFAIL(qPrintable(QStringLiteral("row %1 at +%2: %3")
                             .arg(c.row)
                             .arg(c.offset)
                             .arg(RecordInt(*w.params, c.offset))));
      }
    }
    for (const auto &c : texts) QCOMPARE(RecordText(*w.params, c.offset), QString(c.value));
    // Set on every apply; the expand option follows.
    QCOMPARE(RecordInt(*w.params, 16588), 1);
    QCOMPARE(RecordInt(*w.params, 16592), 1);
    QCOMPARE(RecordInt(*w.params, 16596), 1);
    QCOMPARE(RecordInt(*w.params, 28), 0);
    QVERIFY(w.example->rbExpand->isEnabled());
    // The module received exactly this record.
    const QByteArray dump = w.Dump();
    QCOMPARE(dump.size(), 39500);
    QVERIFY(std::memcmp(dump.constData(), &w.params->Record(), 39488) == 0);
  }
};

QTEST_MAIN(ParamGridTest)
#include "param_grid_test.moc"
