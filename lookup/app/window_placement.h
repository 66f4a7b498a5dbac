// Where a program's main window first appears, frame included. A window manager adds its
// frame a moment after the window is shown, so the window is placed again once the frame is
// known (when the window is exposed or moved); from then on the user decides. Without a
// window manager there is no frame, and the first placement stands.
//
// Window thread only.
#pragma once

#include <QMargins>
#include <QObject>
#include <functional>

class QWidget;

namespace lookup::app {

class TWindowPlacement : public QObject {
 public:
  // Sets the window's geometry for a frame of the given margins (none: no window manager).
  using TPlace = std::function<void(const QMargins &frame)>;
  TWindowPlacement(QWidget *window, TPlace place);

  // Places the window now and again until its frame is known.
  void Start();
  // For the window's show: watches its native window from now on and places it again when
  // the frame has become known meanwhile.
  void Shown();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void Place();
  void KeepPlacing();

  QWidget *window_;
  TPlace place_;
  bool placing_ = false;
  QMargins placedMargins_;
};

}  // namespace lookup::app
