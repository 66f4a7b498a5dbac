#include "themetool/app/uControlManager.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <memory>

namespace themetool {

namespace {

// The gap between the status drawing and the composition drawing.
constexpr int kDemoGap = 10;
// Room round a drawing that may show: the window widens and heightens the composition
// image by 10 pixels for its scroll bars.
constexpr int kShowRoom = 10;
// Room for a drawing to grow before it must be drawn again on the whole picture.
constexpr int kGrowRoom = 64;

struct TDemoSizes {
  int32_t statusWidth = 0, statusHeight = 0, compositionWidth = 0, compositionHeight = 0;
};

// The part of a picture the module is handed: as far as the last drawing reached, with
// room to grow; the whole picture before any drawing.
QSize DrawingArea(const TDemoImage *image) {
  const QSize whole = image->Picture().size();
  if (image->Reach.isEmpty()) return whole;
  return (image->Reach + QSize(kGrowRoom, kGrowRoom)).boundedTo(whole);
}

// The part of the picture a drawing of this size may show through the image.
QSize ReachOf(const TDemoImage *image, int32_t width, int32_t height) {
  const QSize drawn(std::max(width, 0) + kShowRoom, std::max(height, 0) + kShowRoom);
  return drawn.boundedTo(image->Picture().size());
}

bool Covers(const QSize &area, const QSize &reach) {
  return area.width() >= reach.width() && area.height() >= reach.height();
}

}  // namespace

TDemoImage::TDemoImage(QWidget *parent) : QWidget(parent) {
  // Transparent: the parent's background shows through wherever the picture does.
  setAutoFillBackground(false);
}

void TDemoImage::SetPictureSize(const QSize &size) {
  const QSize wanted = size.expandedTo(QSize(0, 0));
  if (picture_.size() == wanted) return;
  picture_ = QImage(wanted, QImage::Format_ARGB32_Premultiplied);
  // Transparent premultiplied pixels are all-zero bytes.
  if (!picture_.isNull()) {
    std::memset(picture_.bits(), 0, static_cast<std::size_t>(picture_.sizeInBytes()));
  }
  handedOut_ = QSize(0, 0);
  Reach = QSize();
}

MorvikImeSurface TDemoImage::BeginDrawing(const QSize &area) {
  const QSize part = area.boundedTo(picture_.size()).expandedTo(QSize(0, 0));
  // Pixels outside handedOut_ are transparent already; clearing it and the new part
  // leaves the whole picture transparent.
  const QSize clear = handedOut_.expandedTo(part);
  const std::size_t rowBytes = static_cast<std::size_t>(clear.width()) * sizeof(uint32_t);
  for (int y = 0; y < clear.height(); ++y) std::memset(picture_.scanLine(y), 0, rowBytes);
  handedOut_ = part;
  if (part.isEmpty()) return {nullptr, 0, 0, 0};
  return {reinterpret_cast<uint32_t *>(picture_.bits()), part.width(), part.height(),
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
  QSize statusArea = DrawingArea(statusImage);
  QSize compositionArea = DrawingArea(compositionImage);
  TDemoSizes sizes;
  for (;;) {
    auto copy = std::make_unique<TIMConfigRecord>(record);
    MorvikImeSurface status = statusImage->BeginDrawing(statusArea);
    MorvikImeSurface composition = compositionImage->BeginDrawing(compositionArea);
    sizes = TDemoSizes();
    PaintDemoWindow(copy.get(), status.pixels ? &status : nullptr,
                    composition.pixels ? &composition : nullptr, &sizes.statusWidth,
                    &sizes.statusHeight, &sizes.compositionWidth, &sizes.compositionHeight,
                    expand ? 1 : 0, vertical ? 1 : 0, guides ? 1 : 0);
    statusImage->Reach = ReachOf(statusImage, sizes.statusWidth, sizes.statusHeight);
    compositionImage->Reach =
        ReachOf(compositionImage, sizes.compositionWidth, sizes.compositionHeight);
    if (Covers(statusArea, statusImage->Reach) &&
        Covers(compositionArea, compositionImage->Reach)) {
      break;
    }
    // The drawing outgrew the part handed out: again, on the whole pictures.
    statusArea = statusImage->Picture().size();
    compositionArea = compositionImage->Picture().size();
  }
  const int statusHeight = std::max(sizes.statusHeight, 0);
  statusImage->setGeometry(left, top, std::max(sizes.statusWidth, 0), statusHeight);
  compositionImage->setGeometry(left, top + statusHeight + kDemoGap,
                                std::max(sizes.compositionWidth, 0),
                                std::max(sizes.compositionHeight, 0));
  // The pictures changed even where the images did not move.
  statusImage->update();
  compositionImage->update();
}

}  // namespace themetool
