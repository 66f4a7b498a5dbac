#include "themetool/app/uPreviewScrollBox.h"

#include <QEvent>
#include <QList>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QRegion>

namespace themetool {

namespace {

// Whether every pixel the window paints is opaque: it fills its background with an opaque
// brush before anything is drawn over it, unless it is translucent.
bool WindowPaintsOpaque(const QWidget *window) {
  return !window->testAttribute(Qt::WA_TranslucentBackground) &&
         window->palette().brush(QPalette::Window).isOpaque();
}

bool AllOpaque(const QImage &image) {
  for (int y = 0; y < image.height(); ++y) {
    const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) != 255) return false;
    }
  }
  return true;
}

}  // namespace

TPreviewScrollBox::TPreviewScrollBox(QWidget *parent) : QScrollArea(parent) {}

void TPreviewScrollBox::SetBackground(const std::optional<QColor> &colour) {
  colour_ = colour;
  QWidget *port = viewport();
  backdrop_ = QImage();
  backdropTaken_ = false;
  if (colour) {
    QPalette palette = port->palette();
    palette.setColor(QPalette::Window, *colour);
    port->setPalette(palette);
    port->setBackgroundRole(QPalette::Window);
    port->setAutoFillBackground(true);
    port->setAttribute(Qt::WA_OpaquePaintEvent, false);
  } else {
    port->setAutoFillBackground(false);
    port->setPalette(QPalette());  // the parents' again, so their changes reach it
    // Opaque from now on, so the widgets beneath are not repainted with the pictures; the
    // copy is taken when the viewport first paints.
    port->setAttribute(Qt::WA_OpaquePaintEvent, WindowPaintsOpaque(window()));
  }
  port->update();
}

bool TPreviewScrollBox::PaintsBackdrop() const {
  return !colour_ && viewport()->testAttribute(Qt::WA_OpaquePaintEvent);
}

QPoint TPreviewScrollBox::ViewportInWindow() const {
  const QWidget *port = viewport();
  return port->isWindow() ? QPoint() : port->mapTo(port->window(), QPoint());
}

bool TPreviewScrollBox::BackdropCurrent() const {
  const QWidget *port = viewport();
  return backdropTaken_ && backdropSize_ == port->size() && backdropAt_ == ViewportInWindow() &&
         backdropRatio_ == port->devicePixelRatioF();
}

void TPreviewScrollBox::TakeBackdrop() {
  QWidget *port = viewport();
  backdropTaken_ = true;
  backdropSize_ = port->size();
  backdropAt_ = ViewportInWindow();
  backdropRatio_ = port->devicePixelRatioF();
  QImage image(backdropSize_ * backdropRatio_, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(backdropRatio_);
  image.fill(Qt::transparent);

  // What Qt paints beneath the viewport, bottom-most first: the window with its background,
  // each ancestor below it, and before each the children stacked under the next ancestor.
  const QRect under(backdropAt_, backdropSize_);  // in the window
  auto renderPart = [&](QWidget *widget, QWidget::RenderFlags flags) {
    const QPoint origin = widget->isWindow() ? QPoint() : widget->mapTo(widget->window(), QPoint());
    const QRect part = under.translated(-origin) & widget->rect();
    if (part.isEmpty()) return;
    widget->render(&image, part.topLeft() + origin - backdropAt_, QRegion(part), flags);
  };
  QList<QWidget *> ancestors;
  for (QWidget *w = port->isWindow() ? nullptr : port->parentWidget(); w;
       w = w->isWindow() ? nullptr : w->parentWidget()) {
    ancestors.prepend(w);
  }
  for (qsizetype i = 0; i < ancestors.size(); ++i) {
    QWidget *ancestor = ancestors[i];
    renderPart(ancestor,
               ancestor->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
    const QWidget *next = i + 1 < ancestors.size() ? ancestors[i + 1] : port;
    for (QObject *child : ancestor->children()) {
      if (child == next) break;
      auto *below = qobject_cast<QWidget *>(child);
      if (below && !below->isWindow() && below->isVisible()) {
        renderPart(below, QWidget::DrawChildren);
      }
    }
  }

  if (AllOpaque(image)) {
    backdrop_ = std::move(image);
  } else {
    // Something beneath lets what lies behind the window through: the viewport cannot be
    // opaque, and the widgets beneath paint under it as for any transparent widget.
    backdrop_ = QImage();
    port->setAttribute(Qt::WA_OpaquePaintEvent, false);
    port->update();
  }
}

bool TPreviewScrollBox::viewportEvent(QEvent *event) {
  switch (event->type()) {
    // What changes how the widgets beneath paint reaches the viewport too.
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ParentChange:
    case QEvent::Show:
      backdropTaken_ = false;
      if (!colour_) {
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent, WindowPaintsOpaque(window()));
      }
      break;
    default:
      break;
  }
  return QScrollArea::viewportEvent(event);
}

void TPreviewScrollBox::paintEvent(QPaintEvent *event) {
  if (!PaintsBackdrop()) return;  // a colour fills it, or what lies beneath shows through
  if (!BackdropCurrent()) TakeBackdrop();
  if (backdrop_.isNull()) return;
  QPainter painter(viewport());
  // Rectangle by rectangle: each one is a plain copy.
  for (const QRect &rect : event->region()) {
    painter.save();
    painter.setClipRect(rect);
    painter.drawImage(
        rect.topLeft(), backdrop_,
        QRectF(QPointF(rect.topLeft()) * backdropRatio_, QSizeF(rect.size()) * backdropRatio_));
    painter.restore();
  }
}

}  // namespace themetool
