#include "themetool/app/uControlManager.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <memory>

namespace themetool {

namespace {

// The gap between the status drawing and the composition drawing.
constexpr int kDemoGap = 10;

}  // namespace

TDemoImage::TDemoImage(QWidget *parent) : QWidget(parent) {
  // Transparent: the parent's background shows through wherever the picture does.
  setAutoFillBackground(false);
}

void TDemoImage::Clear() {
  const QSize area = size().expandedTo(QSize(0, 0));
  // The picture is kept from one drawing to the next: reallocating megabytes of pixels on
  // every keystroke would cost more than the drawing.
  if (picture_.size() != area) picture_ = QImage(area, QImage::Format_ARGB32_Premultiplied);
  picture_.fill(Qt::transparent);
}

MorvikImeSurface TDemoImage::Surface() {
  if (picture_.isNull()) return {nullptr, 0, 0, 0};
  return {reinterpret_cast<uint32_t *>(picture_.bits()), picture_.width(), picture_.height(),
          static_cast<int32_t>(picture_.bytesPerLine())};
}

void TDemoImage::paintEvent(QPaintEvent *event) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(event->rect().topLeft(), picture_, event->rect());
}

void TControlManager::PaintDemo(const TIMConfigRecord &record, TDemoImage *statusImage,
                                TDemoImage *compositionImage, int left, int top, bool expand,
                                bool vertical, bool guides) {
  auto copy = std::make_unique<TIMConfigRecord>(record);
  statusImage->Clear();
  compositionImage->Clear();
  MorvikImeSurface status = statusImage->Surface();
  MorvikImeSurface composition = compositionImage->Surface();
  int32_t statusWidth = 0, statusHeight = 0, compositionWidth = 0, compositionHeight = 0;
  PaintDemoWindow(copy.get(), status.pixels ? &status : nullptr,
                  composition.pixels ? &composition : nullptr, &statusWidth, &statusHeight,
                  &compositionWidth, &compositionHeight, expand ? 1 : 0, vertical ? 1 : 0,
                  guides ? 1 : 0);
  statusWidth = std::max(statusWidth, 0);
  statusHeight = std::max(statusHeight, 0);
  statusImage->setGeometry(left, top, statusWidth, statusHeight);
  compositionImage->setGeometry(left, top + statusHeight + kDemoGap, std::max(compositionWidth, 0),
                                std::max(compositionHeight, 0));
}

}  // namespace themetool
