// The lookup window over the character data generated for this build (GLYPHDEX_TEST_DATA
// names the folder that holds morvik6/zi), driven through its controls.
#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "chardata/uChineseFuns.h"
#include "chardata/uHZ_PY.h"
#include "chardata/uLoadProblems.h"
#include "chardata/uPubFuns.h"
#include "lookup/app/mainform.h"
#include "lookup/app/uBitmapButton.h"
#include "lookup/app/uStringGrid.h"

using lookup::app::TBitmapButton;
using lookup::app::TfMain;
using lookup::app::TStringGrid;

namespace {

// One caption-and-text pair as handed to the message sink installed in initTestCase. Tests assert
// that messages_ stays empty, or that it holds exactly the expected pair.
struct Message {
  std::string caption, text;
};

// Finds a control by object name among the form's descendants. A missing name aborts the whole run
// with qFatal instead of failing one test, because every later step would dereference the null
// pointer.
template <typename T>
T *Child(TfMain &form, const char *name) {
  T *child = form.findChild<T *>(QString::fromUtf8(name));
  if (child == nullptr) qFatal("no control %s", name);
  return child;
}

// Shorthand for reading a named QLabel, which is how every test reads the form's result panel.
QString Text(TfMain &form, const char *label) {
  return Child<QLabel>(form, label)->text();
}

// Scrolls the cell into view and clicks it.
void ClickCell(TStringGrid *grid, int col, int row) {
  // CellRect is empty while the cell lies outside the visible area, so the vertical scroll bar is
  // set to the row index. The rect is then read again, and an empty rect fails the test rather
  // than clicking at a meaningless point.
  if (grid->CellRect(col, row).isEmpty()) grid->verticalScrollBar()->setValue(row);
  const QRect rect = grid->CellRect(col, row);
  QVERIFY(!rect.isEmpty());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
}

// WCAG contrast ratio of two colours: (L1 + 0.05) / (L2 + 0.05), L the relative luminance.
double Contrast(const QColor &a, const QColor &b) {
  // Relative luminance works in two steps. Each 0..255 channel is first linearised: values at or
  // below 0.04045 of full scale are divided by 12.92, and the rest go through the 2.4 power. The
  // channels are then weighted 0.2126, 0.7152 and 0.0722. Black gives 0 and white gives 1, so
  // black on white yields (1 + 0.05) / (0 + 0.05) = 21.
  auto luminance = [](const QColor &c) {
    auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
  };
  const double la = luminance(a), lb = luminance(b);
  // The larger luminance always goes on top, so the ratio is at least 1 whichever order a and b
  // are passed in.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The fill of a drawn cell (its most frequent colour) and the colour of its text (the pixel
// farthest from the fill in contrast), with the number of pixels that are not the fill.
struct CellColours {
  QColor Fill, Text;
  int TextPixels = 0;
};
CellColours ColoursOfCell(TStringGrid *grid, int col, int row) {
  // Grabs the viewport exactly as rendered, converted to RGB32 so that each pixel compares as a
  // plain QRgb key.
  const QImage image = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect rect = grid->CellRect(col, row);
  std::map<QRgb, int> counts;
  // QRect's bottom() and right() are inclusive, hence the <= bounds.
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) ++counts[image.pixel(x, y)];
  }
  CellColours out;
  int most = 0;
  // The fill is the colour with the highest count. Only a strictly larger count replaces it, so on
  // a tie the first colour in map order (the lowest QRgb) is kept.
  for (const auto &[rgb, n] : counts) {
    if (n > most) most = n, out.Fill = QColor(rgb);
  }
  double best = 0;
  // Every colour other than the fill adds to TextPixels. The text colour is the one with the
  // greatest contrast against the fill, so grid lines or stray pixels of weaker contrast are not
  // mistaken for the text.
  for (const auto &[rgb, n] : counts) {
    if (QColor(rgb) == out.Fill) continue;
    out.TextPixels += n;
    if (Contrast(QColor(rgb), out.Fill) > best)
      best = Contrast(QColor(rgb), out.Fill), out.Text = QColor(rgb);
  }
  return out;
}

// The first cell of the grid whose text satisfies pred, as (col, row); (-1, -1) when none.
template <typename Pred>
QPoint FindCell(const lookup::TGridCells &cells, Pred pred) {
  // Scans rows top to bottom, then columns from 1. Column 0 holds a row label rather than a
  // character (in the hanzi grid, cell (0, 0) reads "0").
  for (int row = 0; row < cells.RowCount(); ++row) {
    for (int col = 1; col < cells.ColCount(); ++col) {
      if (pred(cells.Cell(col, row))) return QPoint(col, row);
    }
  }
  return QPoint(-1, -1);
}

}  // namespace

// Each test opens its own form. The environment and chardata sinks set in initTestCase are shared
// by all tests, and init empties the captured messages and problems so each test sees only its
// own.
class MainFormTest : public QObject {
  Q_OBJECT

 private:
  // An empty folder used as XDG_DATA_HOME, so the user-data lookup finds nothing there. Its path
  // appears in the expected not-found report.
  QTemporaryDir userDir_;
  // The folder from GLYPHDEX_TEST_DATA. Tests that point MORVIK_COMMON_DATA elsewhere put this
  // value back when they finish.
  QByteArray dataDir_;
  std::vector<Message> messages_;
  std::vector<std::string> problems_;  // data-file reports

  // Waits for the window to be exposed so that geometry, grabs and clicks act on a mapped window.
  // A window that is not exposed only produces a warning.
  std::unique_ptr<TfMain> ShownForm() {
    auto form = std::make_unique<TfMain>(0);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) qWarning("the window was not exposed");
    return form;
  }

 private slots:
  void initTestCase() {
    // Fails at once if the generated data is absent, since every test reads the real tables.
    dataDir_ = qgetenv("GLYPHDEX_TEST_DATA");
    QVERIFY2(!dataDir_.isEmpty(), "GLYPHDEX_TEST_DATA is not set");
    QVERIFY(QFile::exists(QString::fromUtf8(dataDir_ + "/morvik6/zi/hzbs.dat")));
    QVERIFY(userDir_.isValid());
    // Both variables are set before any form exists, because the character tables are located
    // through them when first loaded.
    qputenv("MORVIK_COMMON_DATA", dataDir_);
    qputenv("XDG_DATA_HOME", userDir_.path().toUtf8());
    // Messages and load reports are collected instead of shown, so tests can assert on them. The
    // lambdas capture this, which is why cleanupTestCase clears both sinks.
    chardata::SetMessageSink(
        [this](chardata::TMessageKind, const std::string &caption, const std::string &text) {
          messages_.push_back({caption, text});
        });
    chardata::SetLoadProblemSink(
        [this](const std::string &problem) { problems_.push_back(problem); });
  }
  void init() {
    messages_.clear();
    problems_.clear();
  }
  void cleanupTestCase() {
    chardata::SetMessageSink(nullptr);
    chardata::SetLoadProblemSink(nullptr);
  }

  void showsTheFirstRadicalAtTheBottomRight() {
    auto form = ShownForm();
    QCOMPARE(form->windowTitle(), QStringLiteral("偏旁部首检字"));
    QCOMPARE(form->size(), QSize(571, 413));
    QVERIFY(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(form->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    const QRect screen = form->screen()->geometry();
    const QRect frame = form->frameGeometry();
    // The frame sits flush with the screen's right edge, with its bottom 100 pixels above the
    // screen's bottom.
    QCOMPARE(frame.right(), screen.right());
    QCOMPARE(frame.bottom(), screen.bottom() - 100);

    const lookup::TLookupModel &model = form->Model();
    QCOMPARE(Text(*form, "lblLeft"),
             QStringLiteral("偏旁部首：共%1个").arg(model.RadicalData().Radicals->size()));
    QCOMPARE(QString::fromStdU16String(model.RadicalGrid().Cell(1, 0)), QStringLiteral("一"));
    QVERIFY2(Text(*form, "lblRight").startsWith(QStringLiteral("部首【一】汉字")),
             qPrintable(Text(*form, "lblRight")));
    QCOMPARE(QString::fromStdU16String(model.HanziGrid().Cell(0, 0)), QStringLiteral("0"));
    QVERIFY(messages_.empty());
  }

  void startsWithTheFirstCharactersOwnData() {
    // The panel shows what a click on the first character shows, not the designed samples.
    auto form = ShownForm();
    auto *hanzi = Child<TStringGrid>(*form, "sgHanzi");
    // The initial selection is the first character cell, column 1 of row 0.
    QCOMPARE(hanzi->Col(), 1);
    QCOMPARE(hanzi->Row(), 0);
    QCOMPARE(QString::fromStdU16String(form->Model().HanziGrid().Cell(1, 0)), QStringLiteral("一"));
    QCOMPARE(Text(*form, "lblHZ"), QStringLiteral("一"));
    // The readings come from the same pinyin table the form uses, joined with ';', so the label
    // must match them exactly.
    const QString readings =
        QString::fromStdString(chardata::ChineseChars().HZPY().GetPinyinText(0x4E00, U';'));
    QVERIFY(!readings.isEmpty());
    QCOMPARE(Text(*form, "lblPY"), readings);
    QCOMPARE(Text(*form, "lblCode"), QStringLiteral("4E00(Unicode)"));
    QVERIFY(Child<TBitmapButton>(*form, "btnSearch")->isEnabled());
    QVERIFY(messages_.empty());
  }

  void startsWithoutAPinyinTableAndSaysWhy() {
    // No hzpy.dat: the character and its code, no readings; no message (the table is simply
    // empty), but a report naming the places looked in.
    QTemporaryDir common;
    QVERIFY(common.isValid());
    QVERIFY(QDir().mkpath(common.filePath("morvik6/zi")));
    // Copies every table except hzpy.dat into a fresh common folder.
    for (const char *name : {"hzbs.dat", "hzbh.dat", "hzjf.dat"}) {
      QVERIFY(QFile::copy(QString::fromUtf8(dataDir_ + "/morvik6/zi/" + name),
                          common.filePath(QStringLiteral("morvik6/zi/") + name)));
    }
    qputenv("MORVIK_COMMON_DATA", common.path().toUtf8());
    // Frees the loaded tables so the new form reloads them from the new folder.
    chardata::FreeChineseChars();
    auto form = ShownForm();
    QCOMPARE(Text(*form, "lblHZ"), QStringLiteral("一"));
    QVERIFY2(Text(*form, "lblPY").isEmpty(), qPrintable(Text(*form, "lblPY")));
    QCOMPARE(Text(*form, "lblCode"), QStringLiteral("4E00(Unicode)"));
    QVERIFY(messages_.empty());
    QCOMPARE(problems_.size(), size_t{1});
    // The report lists the user folder first, which does not exist, and then the common folder.
    const std::string looked = "hzpy.dat not found: looked in " + userDir_.path().toStdString() +
                               "/morvik6/zi/ (no such folder) and " + common.path().toStdString() +
                               "/morvik6/zi/";
    QCOMPARE(problems_[0], looked);

    // Restores the shared folder and frees the tables, so later tests load the real ones again.
    qputenv("MORVIK_COMMON_DATA", dataDir_);
    chardata::FreeChineseChars();
  }

  void selectedCellsAreLegible() {
    // Text and fill of the selected cell in both grids, at least 4.5:1 apart. Drawn without
    // antialiasing, so that the text's pixels carry the pen's colour itself.
    auto form = ShownForm();
    for (const char *name : {"sgHanzi", "sgRadical"}) {
      auto *grid = Child<TStringGrid>(*form, name);
      QFont font = grid->font();
      // Without antialiasing, glyph pixels carry the pen colour exactly, so the highest-contrast
      // pixel is the text colour and not a blend.
      font.setStyleStrategy(QFont::NoAntialias);
      grid->setFont(font);
      ClickCell(grid, 1, 0);
      const CellColours colours = ColoursOfCell(grid, grid->Col(), grid->Row());
      QVERIFY2(colours.Fill != QColor(Qt::white), name);  // drawn as the selected cell
      // Requiring at least five non-fill pixels keeps a blank selected cell from passing.
      QVERIFY2(colours.TextPixels >= 5, name);
      QVERIFY2(Contrast(colours.Text, colours.Fill) >= 4.5,
               qPrintable(QStringLiteral("%1: text %2 on %3, contrast %4")
                              .arg(name, colours.Text.name(), colours.Fill.name())
                              .arg(Contrast(colours.Text, colours.Fill))));
    }
  }

  void choosingARadicalShowsItsFirstCharacter() {
    auto form = ShownForm();
    auto *radicals = Child<TStringGrid>(*form, "sgRadical");
    auto *hanzi = Child<TStringGrid>(*form, "sgHanzi");
    const QPoint mouth =
        FindCell(form->Model().RadicalGrid(), [](const std::u16string &t) { return t == u"口"; });
    // A column above 0 means the radical was found, since the search starts at column 1 and a miss
    // returns -1.
    QVERIFY(mouth.x() > 0);
    ClickCell(radicals, mouth.x(), mouth.y());
    QCOMPARE(radicals->Col(), mouth.x());
    QCOMPARE(radicals->Row(), mouth.y());
    QVERIFY(Text(*form, "lblRight").startsWith(QStringLiteral("部首【口】汉字")));
    // Choosing a radical resets the hanzi selection to (1, 0) and fills the panel from that
    // character.
    QCOMPARE(hanzi->Col(), 1);
    QCOMPARE(hanzi->Row(), 0);
    const QString first = QString::fromStdU16String(form->Model().HanziGrid().Cell(1, 0));
    QCOMPARE(Text(*form, "lblHZ"), first);
    // The code label is the first code point in upper-case hex followed by "(Unicode)".
    QCOMPARE(Text(*form, "lblCode"),
             QString::number(first.toUcs4().front(), 16).toUpper() + QStringLiteral("(Unicode)"));
    QVERIFY(!Text(*form, "lblPY").isEmpty());
  }

  void selectingAnEmptyCellIsRefused() {
    auto form = ShownForm();
    auto *hanzi = Child<TStringGrid>(*form, "sgHanzi");
    // Radical 一 lists 一 alone in the row of no remaining strokes.
    ClickCell(hanzi, 1, 0);
    QCOMPARE(Text(*form, "lblHZ"), QStringLiteral("一"));
    const QString code = Text(*form, "lblCode");
    // Cell (5, 0) is empty under radical 一. Clicking it must leave both the selection and the
    // panel unchanged.
    QVERIFY(form->Model().HanziGrid().Cell(5, 0).empty());
    ClickCell(hanzi, 5, 0);
    QCOMPARE(hanzi->Col(), 1);
    QCOMPARE(hanzi->Row(), 0);
    QCOMPARE(Text(*form, "lblHZ"), QStringLiteral("一"));
    QCOMPARE(Text(*form, "lblCode"), code);
  }

  void searchIsDisabledOutsideTheBasicPlane() {
    auto form = ShownForm();
    auto *hanzi = Child<TStringGrid>(*form, "sgHanzi");
    auto *search = Child<TBitmapButton>(*form, "btnSearch");
    auto *close = Child<TBitmapButton>(*form, "btnClose");
    // The character beyond U+FFFF is sought only after chkListAll is checked.
    QTest::mouseClick(Child<QCheckBox>(*form, "chkListAll"), Qt::LeftButton);
    const QPoint wide =
        FindCell(form->Model().HanziGrid(), [](const std::u16string &t) { return t.size() == 2; });
    QVERIFY2(wide.x() > 0, "radical 一 lists no character beyond U+FFFF");
    ClickCell(hanzi, wide.x(), wide.y());
    QCOMPARE(Text(*form, "lblHZ").size(), 2);
    // That code has more than four hex digits, so the label is longer than any four-digit form.
    QVERIFY(Text(*form, "lblCode").size() > QStringLiteral("FFFF(Unicode)").size());
    QVERIFY(!search->isEnabled());
    // Disabled search shows grey text 0x959595. Back on a character at or below U+FFFF it is
    // enabled again and matches the close button's text colour.
    QCOMPARE(search->FontColor(), lookup::app::TColor{0x959595});
    ClickCell(hanzi, 1, 0);
    QVERIFY(search->isEnabled());
    QCOMPARE(search->FontColor(), close->FontColor());
  }

  void listAllAddsWhatTheFontCannotShow() {
    auto form = ShownForm();
    auto count = [&form] {
      int n = 0;
      const lookup::TGridCells &cells = form->Model().HanziGrid();
      for (int row = 0; row < cells.RowCount(); ++row) {
        for (int col = 1; col < cells.ColCount(); ++col) n += !cells.Cell(col, row).empty();
      }
      return n;
    };
    // "部首【一】汉字N个，系统字体支持S个": the grid lists S, then N with the box checked.
    const QString summary = Text(*form, "lblRight");
    // Splitting on runs of non-digits leaves exactly the two counts, N and then S.
    const QStringList numbers = summary.split(QRegularExpression("[^0-9]+"), Qt::SkipEmptyParts);
    QCOMPARE(numbers.size(), 2);
    QCOMPARE(count(), numbers[1].toInt());
    QTest::mouseClick(Child<QCheckBox>(*form, "chkListAll"), Qt::LeftButton);
    QCOMPARE(count(), numbers[0].toInt());
    // The summary keeps both counts whichever way the box is set.
    QCOMPARE(Text(*form, "lblRight"), summary);
  }

  void escapeClosesTheWindow() {
    auto form = ShownForm();
    QTest::keyClick(Child<TStringGrid>(*form, "sgHanzi"),
                    Qt::Key_Escape);  // seen first by the form
    QVERIFY(!form->isVisible());
    // A second form checks that btnClose hides the window too.
    auto other = ShownForm();
    QTest::mouseClick(Child<TBitmapButton>(*other, "btnClose"), Qt::LeftButton);
    QVERIFY(!other->isVisible());
  }

  void unreadableCharacterTablesShowAnErrorAfterAClick() {
    // A stroke file whose last code point lies below its first fails the whole load.
    QTemporaryDir common;
    QVERIFY(common.isValid());
    QVERIFY(QDir().mkpath(common.filePath("morvik6/zi")));
    QVERIFY(QFile::copy(QString::fromUtf8(dataDir_ + "/morvik6/zi/hzbs.dat"),
                        common.filePath("morvik6/zi/hzbs.dat")));
    {
      // Only the bytes at offsets 8 and 12 are non-zero in this stroke file.
      std::vector<char> bytes(0x200000, 0);
      bytes[8] = 100;  // Low
      bytes[12] = 50;  // High
      std::ofstream(common.filePath("morvik6/zi/hzbh.dat").toStdString(), std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    qputenv("MORVIK_COMMON_DATA", common.path().toUtf8());
    chardata::FreeChineseChars();
    auto form = ShownForm();
    auto *hanzi = Child<TStringGrid>(*form, "sgHanzi");

    ClickCell(Child<TStringGrid>(*form, "sgRadical"), 1,
              0);  // errors of a radical choice are dropped
    // Choosing the radical raises no message, even though the load has failed.
    QVERIFY(messages_.empty());
    const QPoint next(2, 1);
    // Cell (2, 1) holds a character. Clicking it asks the tables for that character, which raises
    // the single error message.
    QVERIFY(!form->Model().HanziGrid().Cell(next.x(), next.y()).empty());
    ClickCell(hanzi, next.x(), next.y());
    QCOMPARE(messages_.size(), size_t{1});
    QCOMPARE(messages_[0].caption, std::string("偏旁部首检字"));
    QCOMPARE(messages_[0].text, std::string("装载数据失败..."));
    QVERIFY(Text(*form, "lblHZ").isEmpty());  // cleared before the tables were asked
    QCOMPARE(hanzi->Col(), 1);                // the selection did not move
    QCOMPARE(hanzi->Row(), 0);

    // Restores the real data for the tests that follow.
    qputenv("MORVIK_COMMON_DATA", dataDir_);
    chardata::FreeChineseChars();
  }
};

QTEST_MAIN(MainFormTest)
#include "mainform_test.moc"
