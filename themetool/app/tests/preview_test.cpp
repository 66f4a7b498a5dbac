// The preview drawn by the input method module (our stand-in, for real) as the grid
// changes: the pictures follow colours, borders, images and the preview options; the
// record the module received (its dump) holds the new values; the two pictures sit where
// the window puts them; the preview area takes 主题背景色 and shows what the window shows
// beneath it.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <climits>

#include "standins/imemodule/morvik6ime.h"
#include "themetool/app/tests/support/param_grid_fixture.h"
#include "themetool/uConfig.h"

using namespace themetool;
using themetool::testing::TGridWindow;

namespace {

constexpr int kRowPinyinColor = 25;
constexpr int kRowTextLeft = 41;  // 输入栏文字左边界
constexpr int kRowInputMinWidth = 33;
constexpr int kRowAnchorX = 35;  // 输入栏锚点位置-X
constexpr int kRowStatusMinWidth = 20;
constexpr int kRowBackImage = 9;  // 输入栏背景图
constexpr int kRowThemeBack = 5;  // 主题背景色

// Leftmost column holding the pixel, or INT_MAX.
int LeftmostOf(const QImage &picture, QRgb pixel) {
  int left = INT_MAX;
  for (int y = 0; y < picture.height(); ++y) {
    const QRgb *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
    for (int x = 0; x < std::min(left, picture.width()); ++x) {
      if (line[x] == pixel) left = x;
    }
  }
  return left;
}

// What the window shows (Qt's own pixels of it, as last painted and flushed, not a new
// rendering) inside the preview's scroll box.
QImage ShownInScrollBox(TGridWindow &w) {
  QCoreApplication::processEvents();
  const QWidget *port = w.example->scrlbxImage->viewport();
  const QRect box(port->mapTo(&w.window, QPoint()), port->size());
  return w.window.screen()
      ->grabWindow(w.window.winId())
      .toImage()
      .copy(box)
      .convertToFormat(QImage::Format_RGB32);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

struct Flags {
  int32_t expand, vertical, guides;
};
Flags DumpFlags(const QByteArray &dump) {
  return {TGridWindow::IntAt(dump, 39488), TGridWindow::IntAt(dump, 39492),
          TGridWindow::IntAt(dump, 39496)};
}

}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void previewFollowsColoursBordersAndOptions() {
    TGridWindow w;
    w.params->GridToConfig();  // an empty grid: the defaults
    const QImage defaults = w.example->imgComposite->Picture().copy();
    QCOMPARE(DumpFlags(w.Dump()).guides, 1);  // the guide box starts checked

    QVERIFY(w.Type(kRowPinyinColor, QStringLiteral("0x12C456")));
    // The hourglass is gone and the pictures repaint again.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(w.example->imgComposite->updatesEnabled() && w.example->imgStatus->updatesEnabled());
    const QImage coloured = w.example->imgComposite->Picture().copy();
    QVERIFY(coloured != defaults);
    const QRgb pinyin = qRgb(0x12, 0xC4, 0x56);
    QVERIFY(LeftmostOf(coloured, pinyin) != INT_MAX);
    QVERIFY(LeftmostOf(defaults, pinyin) == INT_MAX);
    QCOMPARE(TGridWindow::IntAt(w.Dump(), 38408), 0x0056C412);

    // The text border moves the pinyin right by the difference (6 by default).
    QVERIFY(w.Type(kRowTextLeft, QStringLiteral("30")));
    QCOMPARE(TGridWindow::IntAt(w.Dump(), 38260), 30);
    QCOMPARE(LeftmostOf(w.example->imgComposite->Picture(), pinyin),
             LeftmostOf(coloured, pinyin) + 24);

    QVERIFY(w.Type(kRowStatusMinWidth, QStringLiteral("300")));
    QCOMPARE(w.example->imgStatus->width(), 300);

    // The options redraw at once and reach the module.
    const QImage withGuides = w.example->imgComposite->Picture().copy();
    w.example->chkAssistLine->click();
    QCOMPARE(DumpFlags(w.Dump()).guides, 0);
    QVERIFY(w.example->imgComposite->Picture() != withGuides);
    const int horizontalHeight = w.example->imgComposite->height();
    w.example->rbVertical->click();
    QCOMPARE(DumpFlags(w.Dump()).vertical, 1);
    QCOMPARE(DumpFlags(w.Dump()).expand, 0);
    QVERIFY(w.example->imgComposite->height() > horizontalHeight);
    w.example->rbExpand->click();
    QCOMPARE(DumpFlags(w.Dump()).expand, 1);
  }

  // The composition picture lies 10 pixels below the status picture, both at the designed
  // left edge, and is 10 pixels wider and higher than the module's drawing (room for the
  // scroll bars).
  void picturesSitTenPixelsApart_data() {
    QTest::addColumn<int>("option");  // 0 horizontal, 1 vertical, 2 expanded
    QTest::newRow("horizontal") << 0;
    QTest::newRow("vertical") << 1;
    QTest::newRow("expanded") << 2;
  }
  void picturesSitTenPixelsApart() {
    QFETCH(int, option);
    TGridWindow w;
    QRadioButton *buttons[] = {w.example->rbHorizontal, w.example->rbVertical, w.example->rbExpand};
    buttons[option]->setChecked(true);
    QVERIFY(w.Type(kRowInputMinWidth, QStringLiteral("200")));
    // The module's own answer for the same record.
    TIMConfigRecord copy = w.params->Record();
    int32_t sw = 0, sh = 0, cw = 0, ch = 0;
    PaintDemoWindow(&copy, nullptr, nullptr, &sw, &sh, &cw, &ch, option == 2, option == 1, 1);
    QVERIFY(sw > 0 && sh > 0 && cw > 0 && ch > 0);
    QCOMPARE(w.example->imgStatus->geometry(), QRect(10, 10, sw, sh));
    QCOMPARE(w.example->imgComposite->geometry(), QRect(10, 10 + sh + 10, cw + 10, ch + 10));
  }

  // Each drawing shows on a clear picture: a window that shrank leaves nothing behind, one
  // that grew far past the last drawing is drawn whole.
  void eachDrawingShowsWholeOnAClearPicture() {
    TGridWindow w;
    QVERIFY(w.Type(kRowInputMinWidth, QStringLiteral("900")));
    QCOMPARE(w.example->imgComposite->width(), 910);
    QCOMPARE(w.example->imgComposite->Picture().pixel(850, 5), qRgb(255, 255, 255));
    QVERIFY(w.Type(kRowInputMinWidth, QStringLiteral("0")));
    QVERIFY(w.example->imgComposite->width() < 850);
    QCOMPARE(w.example->imgComposite->Picture().pixel(850, 5), qRgba(0, 0, 0, 0));
    QVERIFY(w.Type(kRowInputMinWidth, QStringLiteral("990")));
    QCOMPARE(w.example->imgComposite->width(), 1000);
    QCOMPARE(w.example->imgComposite->Picture().pixel(980, 5), qRgb(255, 255, 255));
    QCOMPARE(w.example->imgComposite->Picture().pixel(989, 5), qRgb(0x90, 0x90, 0x90));  // frame
    QCOMPARE(w.example->imgComposite->Picture().pixel(995, 5), qRgba(0, 0, 0, 0));
  }

  // What a drawing put outside its own window (the anchor guide far right of it) is gone
  // after the next drawing too, though the window no longer reaches there.
  void strayPixelsGoWithTheNextDrawing() {
    TGridWindow w;
    QVERIFY(w.Type(kRowInputMinWidth, QStringLiteral("900")));
    QVERIFY(w.Type(kRowAnchorX, QStringLiteral("800")));
    QVERIFY(w.Type(kRowInputMinWidth, QStringLiteral("0")));
    QVERIFY(w.example->imgComposite->width() < 700);
    QCOMPARE(w.example->imgComposite->Picture().pixel(800, 0), qRgb(255, 0, 0));  // the anchor
    QVERIFY(w.Type(kRowPinyinColor, QStringLiteral("0x123456")));
    QCOMPARE(w.example->imgComposite->Picture().pixel(800, 0), qRgba(0, 0, 0, 0));
  }

  void bareImageNamesComeFromTheCurrentFilesFolder() {
    TGridWindow w;
    QVERIFY(QDir(w.dir.path()).mkdir(QStringLiteral("mine")));
    QImage back(40, 40, QImage::Format_ARGB32);
    back.fill(qRgb(0x10, 0xE0, 0x10));
    QVERIFY(back.save(w.Path(QStringLiteral("mine/bg.png"))));
    w.Fill({{kRowBackImage, QStringLiteral("bg.png")}});

    // No current file: the bare name goes to the module as it is (which finds nothing).
    w.params->GridToConfig();
    QCOMPARE(QString::fromStdString(SlotToString(w.params->Record().InputBackImage)),
             QStringLiteral("bg.png"));
    QVERIFY(w.example->imgComposite->Picture().pixel(1, 1) != qRgb(0x10, 0xE0, 0x10));

    w.params->CurrentFile = w.Path(QStringLiteral("mine/theme.ini")).toStdString();
    w.params->GridToConfig();
    QCOMPARE(QString::fromStdString(SlotToString(w.params->Record().InputBackImage)),
             w.Path(QStringLiteral("mine/bg.png")));
    QCOMPARE(w.example->imgComposite->Picture().pixel(1, 1), qRgb(0x10, 0xE0, 0x10));
  }

  void previewAreaTakesTheThemeBackground_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");  // invalid: the group's own background
    QTest::newRow("empty") << QString() << QColor();
    QTest::newRow("black") << QStringLiteral("0x000000") << QColor(Qt::black);
    QTest::newRow("red, in red-green-blue order") << QStringLiteral("0xFF0000") << QColor(Qt::red);
    QTest::newRow("no colour") << QStringLiteral("0x1FFFFFFF") << QColor();
    QTest::newRow("not a number") << QStringLiteral("black") << QColor();
  }
  void previewAreaTakesTheThemeBackground() {
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    TGridWindow w;
    // Another colour first, so going back to the group's background shows too.
    w.Fill({{kRowThemeBack, QStringLiteral("0x00FF00")}});
    w.params->GridToConfig();
    w.Fill({{kRowThemeBack, text}});
    w.params->GridToConfig();
    QCOMPARE(w.example->ParentBackground(), !colour.isValid());
    const QImage shot = w.example->grab().toImage();
    const QColor group = shot.pixelColor(40, 240);  // below the check box, beside the scroll box
    // Inside the scroll box, right of both pictures.
    const QPoint inside = w.example->scrlbxImage->geometry().topLeft() + QPoint(420, 60);
    QVERIFY(!w.example->imgStatus->geometry().contains(QPoint(420, 60)));
    QVERIFY(!w.example->imgComposite->geometry().contains(QPoint(420, 60)));
    QCOMPARE(shot.pixelColor(inside), colour.isValid() ? colour : group);
  }

  // With the group's background, the scroll box shows the pictures over exactly what the
  // window and the group paint beneath it (the reference: the same window with those
  // widgets painting through the scroll box), also after the window's colours change or the
  // group moves.
  void groupBackgroundShowsAsTheWidgetsBeneathPaintIt_data() {
    QTest::addColumn<int>("change");  // 0 none, 1 the window's colours, 2 the group moves
    QTest::newRow("as opened") << 0;
    QTest::newRow("window colours changed") << 1;
    QTest::newRow("group moved") << 2;
  }
  void groupBackgroundShowsAsTheWidgetsBeneathPaintIt() {
    QFETCH(int, change);
    TGridWindow w;
    // A window background that differs from place to place (a tiled picture), so a copy of
    // it taken at another place would show.
    QImage tile(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < tile.height(); ++y) {
      for (int x = 0; x < tile.width(); ++x) tile.setPixel(x, y, qRgb(x * 30, y * 50, 0x80));
    }
    QPalette shaded = w.window.palette();
    shaded.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(tile)));
    w.window.setPalette(shaded);
    w.params->GridToConfig();
    QVERIFY(w.example->ParentBackground());
    const QImage before = ShownInScrollBox(w);
    if (change == 1) {
      QPalette palette = w.window.palette();
      palette.setColor(QPalette::Window, QColor(0x30, 0x60, 0x90));
      w.window.setPalette(palette);
    } else if (change == 2) {
      w.example->move(w.example->pos() + QPoint(3, 5));
    }
    // A keystroke: only the pictures are repainted.
    QVERIFY(w.Type(kRowPinyinColor, QStringLiteral("0x12C456")));
    const QImage shown = ShownInScrollBox(w);
    QVERIFY(LeftmostOf(shown, qRgb(0x12, 0xC4, 0x56)) != INT_MAX);
    const QRgb right = shown.pixel(shown.width() - 1, shown.height() / 2);  // beside the pictures
    if (change == 1) QVERIFY(right != before.pixel(before.width() - 1, before.height() / 2));

    QWidget *port = w.example->scrlbxImage->viewport();
    port->setAttribute(Qt::WA_OpaquePaintEvent, false);
    w.window.repaint();
    QCOMPARE(shown, ShownInScrollBox(w));
  }

  // A keystroke repaints the pictures, not the group or the window beneath them.
  void keystrokeRepaintsThePicturesOnly_data() {
    QTest::addColumn<QString>("background");
    QTest::newRow("the group's") << QString();
    QTest::newRow("a colour of its own") << QStringLiteral("0x000000");
  }
  void keystrokeRepaintsThePicturesOnly() {
    QFETCH(QString, background);
    TGridWindow w;
    w.Fill({{kRowThemeBack, background}});
    w.params->GridToConfig();
    QCoreApplication::processEvents();
    PaintCounter group(w.example), picture(w.example->imgComposite);
    QVERIFY(w.Type(kRowPinyinColor, QStringLiteral("0x12C456")));
    QCoreApplication::processEvents();
    QVERIFY(picture.paints > 0);
    QCOMPARE(group.paints, 0);
  }
};

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
