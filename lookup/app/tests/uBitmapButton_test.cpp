// The bitmap button: which face it paints in which state, its size rules, latching and its
// accelerator. Faces are solid colours, so a rendered pixel tells which one was drawn.
#include <QTest>
#include <QWidget>

#include "lookup/app/uBitmapButton.h"

using lookup::app::clNone;
using lookup::app::TBitmapButton;

namespace {

// Four distinct face colours and a magenta background, so any sampled pixel maps back to exactly
// one face, or to none.
const QColor kNormal(200, 0, 0), kActive(0, 200, 0), kDown(0, 0, 200), kDisabled(90, 90, 90);
const QColor kBackground(255, 0, 255);
constexpr lookup::app::TColor kBorder = 0x00FFFF;  // yellow, as 0xBBGGRR

// A solid face with a white corner pixel (the transparent colour the window uses).
QImage Face(const QColor &color, int w = 40, int h = 20) {
  // Every face is solid apart from its top-left pixel, which is white.
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  image.setPixelColor(0, 0, Qt::white);
  return image;
}

void GiveFaces(TBitmapButton &button) {
  button.SetNormalBitmap(Face(kNormal));
  button.SetActiveBitmap(Face(kActive));
  button.SetDownBitmap(Face(kDown));
  button.SetDisableBitmap(Face(kDisabled));
  // White is the transparent colour for every face, so pixel (0, 0) shows the background whenever
  // transparency is on.
  button.SetNormalTransparentColor(0xFFFFFF);
  button.SetActiveTransparentColor(0xFFFFFF);
  button.SetDownTransparentColor(0xFFFFFF);
  button.SetDisableTransParentColor(0xFFFFFF);
}

// The button as painted over a magenta background.
QImage Painted(TBitmapButton &button) {
  // Filled with the background first, so pixels the button leaves unpainted read as magenta.
  QImage image(button.size(), QImage::Format_RGB32);
  image.fill(kBackground);
  button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Unknown colours come back as their #rrggbb name, so a failed comparison shows what was actually
// drawn.
QString FaceName(const QColor &c) {
  if (c == kNormal) return "normal";
  if (c == kActive) return "active";
  if (c == kDown) return "down";
  if (c == kDisabled) return "disabled";
  if (c == kBackground) return "none";
  return c.name();
}

// Which face shows, and whether the right column carries the border.
struct Look {
  QString face;
  bool border;
};
Look LookOf(TBitmapButton &button) {
  const QImage image = Painted(button);
  // (5, 10) lies inside the face, clear of the white corner. The last column is where a right
  // border would be drawn.
  const QColor face = image.pixelColor(5, 10);
  const QColor right = image.pixelColor(image.width() - 1, 10);
  return {FaceName(face), right == lookup::app::ToQColor(kBorder)};
}

}  // namespace

class BitmapButtonTest : public QObject {
  Q_OBJECT

 private:
  // Both are recreated in init and deleted in cleanup. The button is a child of window_, so
  // deleting the window deletes it as well.
  QWidget *window_ = nullptr;
  TBitmapButton *button_ = nullptr;

  // Moves the mouse onto the button (hot) or away from it.
  void Hover(bool on) {
    // The button takes its 40x20 normal bitmap's size at (10, 10), covering up to (49, 29). (150,
    // 90) is inside the window but off the button.
    QTest::mouseMove(window_, on ? button_->geometry().center() : QPoint(150, 90));
    // QTRY_COMPARE polls, because the hot state follows enter and leave events rather than the
    // move call itself.
    QTRY_COMPARE(button_->Hot(), on);
  }

 private slots:
  void init() {
    window_ = new QWidget;
    window_->resize(200, 100);
    button_ = new TBitmapButton(window_);
    button_->move(10, 10);
    GiveFaces(*button_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
  }
  void cleanup() {
    // The next window opens under the mouse: leave it away from the button.
    QTest::mouseMove(window_, QPoint(150, 90));
    delete window_;
  }

  void sizeFollowsTheNormalBitmap() {
    // With AutoSize and no bitmap, the width is the caption's advance plus 10 and the height stays
    // 28.
    TBitmapButton captionOnly;
    captionOnly.SetCaption(QStringLiteral("退出"));
    captionOnly.SetAutoSize(true);  // no bitmap to take the height from: it stays visible
    QCOMPARE(
        captionOnly.size(),
        QSize(QFontMetrics(captionOnly.Font()).horizontalAdvance(QStringLiteral("退出")) + 10, 28));

    TBitmapButton bare;
    // Without a normal bitmap the size is fixed at 83x28, and resize is ignored.
    QCOMPARE(bare.size(), QSize(83, 28));
    bare.resize(200, 50);
    QCOMPARE(bare.size(), QSize(83, 28));
    bare.SetDownBitmap(Face(kDown, 30, 30));  // only the normal bitmap decides
    QCOMPARE(bare.size(), QSize(83, 28));
    // A 66x24 normal bitmap sets the size. With a caption and AutoSize, the width then follows the
    // caption while the height keeps the bitmap's 24.
    bare.SetNormalBitmap(Face(kNormal, 66, 24));
    QCOMPARE(bare.size(), QSize(66, 24));
    bare.resize(10, 10);
    QCOMPARE(bare.size(), QSize(66, 24));
    bare.SetCaption(QStringLiteral("生字解析"));
    bare.SetAutoSize(true);
    QCOMPARE(
        bare.size(),
        QSize(QFontMetrics(bare.Font()).horizontalAdvance(QStringLiteral("生字解析")) + 10, 24));
  }

  void transparentColourIsNotDrawn() {
    // The white corner is skipped, so the background shows through. With transparency off, the
    // corner paints white.
    QCOMPARE(Painted(*button_).pixelColor(0, 0), kBackground);
    button_->SetNormalTransparent(false);
    QCOMPARE(Painted(*button_).pixelColor(0, 0), QColor(Qt::white));
    button_->SetNormalTransparent(true);
    button_->SetNormalTransparentColor(lookup::app::FromQColor(kNormal));  // now the face goes
    QCOMPARE(Painted(*button_).pixelColor(5, 10), kBackground);
    QCOMPARE(Painted(*button_).pixelColor(0, 0), QColor(Qt::white));
  }

  void downNeedsLatching() {
    // While latching is off, neither SetDown nor a click makes Down true.
    button_->SetDown(true);
    QVERIFY(!button_->Down());
    QTest::mouseClick(button_, Qt::LeftButton);
    QVERIFY(!button_->Down());

    button_->SetLatching(true);
    QTest::mouseClick(button_, Qt::LeftButton);
    QVERIFY(button_->Down());
    // The mouse is moved away so the sample shows the latched down face, not a hot one.
    Hover(false);
    QCOMPARE(LookOf(*button_).face, QString("down"));  // latched down, mouse away
    QTest::mouseClick(button_, Qt::LeftButton);
    QVERIFY(!button_->Down());

    button_->SetDown(true);
    QVERIFY(button_->Down());
    button_->SetLatching(false);  // releases the latch
    QVERIFY(!button_->Down());
  }

  void pressedShowsDownUntilReleased() {
    Hover(true);
    // The down face shows while the button is held. Released over the button, it returns to active
    // because it is still hot.
    QTest::mousePress(button_, Qt::LeftButton);
    QVERIFY(button_->Pressed());
    QCOMPARE(LookOf(*button_).face, QString("down"));
    QTest::mouseRelease(button_, Qt::LeftButton);
    QVERIFY(!button_->Pressed());
    QCOMPARE(LookOf(*button_).face, QString("active"));
  }

  void facesAndRightBorder_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hot");
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("hotTrack");
    QTest::addColumn<bool>("withBorder");
    QTest::addColumn<QString>("face");
    QTest::addColumn<bool>("border");
    // Each row gives the state (enabled, hot, down, hot tracking, border colour set), then the
    // expected face and right border. The border appears only on an enabled button that is down,
    // or hot with hot tracking, and only when a border colour is set.
    QTest::newRow("normal") << true << false << false << true << true << "normal" << false;
    QTest::newRow("hot") << true << true << false << true << true << "active" << true;
    QTest::newRow("down") << true << false << true << true << true << "down" << true;
    QTest::newRow("down and hot") << true << true << true << true << true << "down" << true;
    QTest::newRow("hot without hot tracking")
        << true << true << false << false << true << "normal" << false;
    QTest::newRow("down, no border colour")
        << true << false << true << true << false << "down" << false;
    QTest::newRow("disabled") << false << false << false << true << true << "disabled" << false;
    QTest::newRow("disabled, hot") << false << true << false << true << true << "disabled" << false;
    QTest::newRow("disabled, down")
        << false << false << true << true << true << "disabled" << false;
  }
  void facesAndRightBorder() {
    QFETCH(bool, enabled);
    QFETCH(bool, hot);
    QFETCH(bool, down);
    QFETCH(bool, hotTrack);
    QFETCH(bool, withBorder);
    QFETCH(QString, face);
    QFETCH(bool, border);
    // clNone stands for no border colour.
    button_->SetRightBorderColor(withBorder ? kBorder : clNone);
    button_->SetHotTrack(hotTrack);
    // Latching is switched on first, so SetDown(down) takes effect.
    button_->SetLatching(true);
    button_->SetDown(down);
    Hover(hot);
    // Enabled is set after hovering, so a disabled button is still hot and must still paint the
    // disabled face.
    button_->setEnabled(enabled);
    QCOMPARE(button_->Hot(), hot);  // hot even where it does not show
    const Look look = LookOf(*button_);
    QCOMPARE(look.face, face);
    QCOMPARE(look.border, border);
  }

  void clickFiresOnlyWhenReleasedOver() {
    int clicks = 0;
    button_->OnClick = [&clicks] { ++clicks; };
    QTest::mouseClick(button_, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    QTest::mousePress(button_, Qt::LeftButton);
    // x = 200 is past the button's 40-pixel width, so the release lands off the button.
    QTest::mouseRelease(button_, Qt::LeftButton, {}, QPoint(200, 5));  // dragged off
    QCOMPARE(clicks, 1);
    // A right click does not fire OnClick either.
    QTest::mouseClick(button_, Qt::RightButton);
    QCOMPARE(clicks, 1);
  }

  void acceleratorClicksOnlyWhenEnabled() {
    int clicks = 0;
    button_->SetCaption(QStringLiteral("&Copy"));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    QTest::keyClick(window_, Qt::Key_C, Qt::AltModifier);  // no handler yet: nothing happens
    button_->OnClick = [&clicks] { ++clicks; };
    QTest::keyClick(window_, Qt::Key_C, Qt::AltModifier);
    QCOMPARE(clicks, 1);
    button_->setEnabled(false);
    QTest::keyClick(window_, Qt::Key_C, Qt::AltModifier);
    QCOMPARE(clicks, 1);
    button_->setEnabled(true);
    button_->SetCaption(QStringLiteral("Copy"));  // no accelerator any more
    QTest::keyClick(window_, Qt::Key_C, Qt::AltModifier);
    QCOMPARE(clicks, 1);
  }

  void enterAndLeaveEvents() {
    int enters = 0, leaves = 0;
    button_->OnMouseEnter = [&enters] { ++enters; };
    button_->OnMouseLeave = [&leaves] { ++leaves; };
    Hover(true);
    Hover(false);
    // Each crossing fires its handler once.
    QCOMPARE(enters, 1);
    QCOMPARE(leaves, 1);
  }
};

QTEST_MAIN(BitmapButtonTest)
#include "uBitmapButton_test.moc"
