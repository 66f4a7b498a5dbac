#include "lookup/app/window_placement.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace lookup::app {

TWindowPlacement::TWindowPlacement(QWidget *window, TPlace place)
    : QObject(window), window_(window), place_(std::move(place)) {
  window_->installEventFilter(this);  // its moves
}

void TWindowPlacement::Start() {
  placing_ = true;
  Place();
  if (QWindow *native = window_->windowHandle()) {
    native->removeEventFilter(this);
    native->installEventFilter(this);  // its exposes
  }
}

void TWindowPlacement::Shown() {
  if (QWindow *native = window_->windowHandle()) {
    native->removeEventFilter(this);
    native->installEventFilter(this);
  }
  KeepPlacing();
}

void TWindowPlacement::Place() {
  // The frame as the display server reports it now (the widget's own idea of its frame may
  // lag behind the window manager).
  QWindow *native = window_->windowHandle();
  placedMargins_ = native != nullptr ? native->frameMargins() : QMargins();
  place_(placedMargins_);
}

void TWindowPlacement::KeepPlacing() {
  QWindow *native = window_->windowHandle();
  if (!placing_ || native == nullptr || native->frameMargins() == placedMargins_) return;
  Place();
  if (!placedMargins_.isNull()) placing_ = false;
}

bool TWindowPlacement::eventFilter(QObject *watched, QEvent *event) {
  if ((watched == window_ && event->type() == QEvent::Move) ||
      (watched == window_->windowHandle() && event->type() == QEvent::Expose)) {
    KeepPlacing();
  }
  return false;
}

}  // namespace lookup::app
