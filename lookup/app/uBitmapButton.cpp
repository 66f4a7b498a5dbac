/*
 * Paints and drives a skinned push button. Each setter stores the caption, font, colours or one of
 * four state bitmaps, then calls UpdateSize and update() so the next paintEvent redraws. The mouse
 * handlers keep the pressed_, hot_ and down_ flags, which paintEvent uses to pick a face, and they
 * fire the optional std::function callbacks. A caption with a single-ampersand mnemonic grabs a
 * window-wide shortcut, and the shortcut event clicks the button. Colours travel as 0xBBGGRR
 * integers through ToQColor and FromQColor, and one keyed colour per face is made see-through at
 * paint time.
 */
#include "lookup/app/uBitmapButton.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>

#include "chardata/uVistaFuns.h"

namespace lookup::app {
namespace {

// The bitmap with every pixel of the transparent colour made see-through.
QImage WithTransparency(const QImage &bitmap, TColor transparentColor) {
  // ARGB32 gives one 32-bit word per pixel, so scanlines can be edited in place. The alpha byte is
  // masked off on both sides of the comparison, so only RGB has to match.
  QImage out = bitmap.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = ToQColor(transparentColor).rgb() & 0xFFFFFF;
  for (int y = 0; y < out.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      // A matching pixel becomes 0, fully transparent. For example, with the default key 0xFF00FF
      // every pixel of red 255, green 0, blue 255 vanishes, whatever its alpha was.
      if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
  }
  return out;
}

// The caption as drawn: "&&" is an ampersand, a single "&" marks the next character.
QString ShownCaption(const QString &caption) {
  QString out;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // Example: "Save && &Quit" becomes "Save & Quit". A lone trailing "&" has no next character
    // and is kept.
    if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

}  // namespace

// The low byte is red, so 0x0080FF gives red 255, green 128, blue 0. Bits above 24 are dropped,
// which makes clNone convert to white; paintEvent checks for clNone before converting.
QColor ToQColor(TColor color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

// The inverse of ToQColor. Alpha is dropped, so a round trip keeps only RGB.
TColor FromQColor(const QColor &color) {
  return static_cast<TColor>(color.red()) | (static_cast<TColor>(color.green()) << 8) |
         (static_cast<TColor>(color.blue()) << 16);
}

TBitmapButton::TBitmapButton(QWidget *parent) : QWidget(parent) {
  font_ = QFont(QString::fromStdString(chardata::PickByVista("微软雅黑", "宋体")));
  // UpdateSize measures the caption with this font, so the font must be set before that call.
  font_.setPointSize(9);
  setMouseTracking(true);  // hot as soon as the mouse moves over it
  UpdateSize();
}

void TBitmapButton::SetCaption(const QString &caption) {
  caption_ = caption;
  // The shortcut is rebuilt first, then the size, because with AutoSize the width depends on the
  // caption's shown text.
  UpdateAccelerator();
  UpdateSize();
  update();
}

void TBitmapButton::SetFont(const QFont &font) {
  font_ = font;
  UpdateSize();
  update();
}

void TBitmapButton::SetFontColor(TColor color) {
  fontColor_ = color;
  update();
}

void TBitmapButton::SetBitmap(Face &face, const QImage &bitmap) {
  // The image is copied and Transparent is forced on. A transparent flag turned off before this
  // call is therefore undone and must be set again afterwards.
  face.Bitmap = bitmap.copy();
  face.Transparent = true;
  UpdateSize();
  update();
}

void TBitmapButton::SetAutoSize(bool on) {
  autoSize_ = on;
  UpdateSize();
}

void TBitmapButton::SetRightBorderColor(TColor color) {
  rightBorderColor_ = color;
  update();
}

void TBitmapButton::SetDown(bool down) {
  // Without latching the request is ignored and Down stays false.
  down_ = latching_ && down;
  update();
}

void TBitmapButton::SetLatching(bool on) {
  latching_ = on;
  if (!on) {
    down_ = false;
    update();
  }
}

void TBitmapButton::Click() {
  if (OnClick) OnClick();
}

void TBitmapButton::UpdateSize() {
  // Example: with AutoSize and caption "&OK", "OK" is measured. If it is 14 pixels wide, the
  // button becomes 24 wide and as tall as the normal bitmap, or 28 without one. setFixedSize pins
  // both the minimum and the maximum.
  QSize size(kDefaultWidth, kDefaultHeight);
  const QImage &normal = normalFace_.Bitmap;
  if (autoSize_) {
    if (caption_.isEmpty()) {
      // Nothing to measure: the size stays as it was set.
      setMinimumSize(0, 0);
      setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      return;
    }
    // Without a normal bitmap the default height keeps the button visible.
    size = QSize(QFontMetrics(font_).horizontalAdvance(ShownCaption(caption_)) + 10,
                 normal.isNull() ? kDefaultHeight : normal.height());
  } else if (!normal.isNull() && normal.width() > 0 && normal.height() > 0) {
    size = normal.size();
  }
  setFixedSize(size);
}

void TBitmapButton::UpdateAccelerator() {
  // Any earlier grab is released first so the old key stops working. An id of 0 means no shortcut
  // is held.
  if (shortcutId_ != 0) releaseShortcut(shortcutId_);
  shortcutId_ = 0;
  const QKeySequence key = QKeySequence::mnemonic(caption_);
  if (!key.isEmpty()) shortcutId_ = grabShortcut(key, Qt::WindowShortcut);
}

// Only the shortcut this button grabbed is handled; when disabled or without OnClick, the event
// passes to QWidget. Unlike a mouse click, this does not toggle Down.
bool TBitmapButton::event(QEvent *event) {
  if (event->type() == QEvent::Shortcut &&
      static_cast<QShortcutEvent *>(event)->shortcutId() == shortcutId_) {
    if (isEnabled() && OnClick) {
      OnClick();
      return true;
    }
  }
  return QWidget::event(event);
}

void TBitmapButton::DrawFace(QPainter &painter, const Face &face) {
  if (face.Bitmap.isNull()) return;
  // Transparency is recomputed from the stored bitmap on every paint.
  painter.drawImage(
      0, 0, face.Transparent ? WithTransparency(face.Bitmap, face.TransparentColor) : face.Bitmap);
}

void TBitmapButton::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  bool border = false;
  // Disabled wins, then pressed or latched down, then hot with hot tracking, else normal. Only the
  // down and active faces get the right-edge column.
  if (isEnabled()) {
    if (pressed_ || down_) {
      DrawFace(painter, downFace_);
      border = true;
    } else if (hot_ && hotTrack_) {
      DrawFace(painter, activeFace_);
      border = true;
    } else {
      DrawFace(painter, normalFace_);
    }
  } else {
    DrawFace(painter, disableFace_);
  }
  if (border && rightBorderColor_ != clNone) {
    painter.fillRect(QRect(width() - 1, 0, 1, height()), ToQColor(rightBorderColor_));
  }
  if (!caption_.isEmpty()) {
    painter.setFont(font_);
    painter.setPen(QPen(ToQColor(fontColor_), 1));
    painter.setBrush(Qt::NoBrush);
    // TextShowMnemonic draws "&&" as "&" and underlines the mnemonic character, which matches the
    // text ShownCaption measured.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, caption_);
  }
}

void TBitmapButton::mousePressEvent(QMouseEvent *event) {
  // Any mouse button sets pressed_.
  if (!pressed_) {
    pressed_ = true;
    update();
  }
  if (OnMouseDown) OnMouseDown(event->button(), event->position().toPoint());
}

void TBitmapButton::mouseReleaseEvent(QMouseEvent *event) {
  // A left click that ends over the button clicks it, before the latch moves.
  if (event->button() == Qt::LeftButton && pressed_ &&
      rect().contains(event->position().toPoint())) {
    Click();
  }
  pressed_ = false;
  // The toggle happens on the release of any button, wherever the mouse ends. With latching off,
  // down_ is simply cleared.
  down_ = latching_ ? !down_ : false;
  update();
  if (OnMouseUp) OnMouseUp(event->button(), event->position().toPoint());
}

void TBitmapButton::mouseMoveEvent(QMouseEvent *event) {
  // A move can make the button hot before enterEvent arrives. enterEvent then returns early, and
  // OnMouseEnter is not fired for that entry.
  if (!hot_) {
    hot_ = true;
    update();
  }
  if (OnMouseMove) OnMouseMove(event->position().toPoint());
}

void TBitmapButton::enterEvent(QEnterEvent *) {
  if (hot_) return;
  hot_ = true;
  update();
  if (OnMouseEnter) OnMouseEnter();
}

void TBitmapButton::leaveEvent(QEvent *) {
  if (!hot_) return;
  hot_ = false;
  update();
  if (OnMouseLeave) OnMouseLeave();
}

}  // namespace lookup::app
