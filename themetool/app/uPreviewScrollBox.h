// The preview's scroll box. Behind the module's pictures its viewport shows either a colour
// of its own or what the widgets beneath it paint there (the group's frame and the window's
// background). For the second it keeps a copy of those pixels and paints the copy itself,
// as an opaque widget: the pictures repaint on every keystroke, and each repaint then
// redraws the pictures and the copy instead of the window and the group frame beneath them
// (a stretched frame picture, by far the dearest part of such a repaint).
//
// Window thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QScrollArea>
#include <QSize>
#include <optional>

namespace themetool {

class TPreviewScrollBox : public QScrollArea {
  Q_OBJECT
 public:
  explicit TPreviewScrollBox(QWidget *parent = nullptr);

  // A colour of its own, or (nullopt) what lies beneath it.
  void SetBackground(const std::optional<QColor> &colour);
  const std::optional<QColor> &Background() const { return colour_; }

  // Whether the viewport paints the copy of what lies beneath it (false with a colour of its
  // own, and where that cannot be copied as opaque pixels, such as a translucent window).
  bool PaintsBackdrop() const;

 protected:
  void paintEvent(QPaintEvent *event) override;
  bool viewportEvent(QEvent *event) override;

 private:
  // The copy is taken for the viewport's size, its place in the window and the screen's
  // pixel ratio, and again after anything that changes how the widgets beneath paint.
  bool BackdropCurrent() const;
  // Copies what the widgets beneath paint under the viewport and sets the viewport opaque
  // exactly when the copy is.
  void TakeBackdrop();
  QPoint ViewportInWindow() const;

  std::optional<QColor> colour_;
  QImage backdrop_;  // null: not taken, or not opaque
  bool backdropTaken_ = false;
  QSize backdropSize_;
  QPoint backdropAt_;
  qreal backdropRatio_ = 0;
};

}  // namespace themetool
