// The preview's pictures. The input method module draws the status bar and the composition
// window; TDemoImage shows one such picture, and TControlManager::PaintDemo has the module
// draw into two of them and places them one below the other.
//
// Window thread only.
#pragma once

#include <QImage>
#include <QWidget>

#include "standins/imemodule/morvik6ime.h"
#include "themetool/uPubDefs.h"

namespace themetool {

// An image control: shows its picture from its top-left corner, unscaled. Pixels the
// module left transparent show the preview area behind the control.
class TDemoImage : public QWidget {
  Q_OBJECT
 public:
  explicit TDemoImage(QWidget *parent = nullptr);

  const QImage &Picture() const { return picture_; }
  // Makes the picture as large as the control and clears it to transparent pixels.
  void Clear();
  // The picture as a surface the module draws into.
  MorvikImeSurface Surface();

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QImage picture_;  // premultiplied ARGB, as the module draws
};

class TControlManager {
 public:
  // Has the module draw record into the two images, each cleared first at its current
  // size, on a private copy of the record (whatever the module changes in it is lost).
  // Then the status image is placed at left, top with the size of its drawing, and the
  // composition image 10 pixels below it, at the same left edge, with the size of its own.
  static void PaintDemo(const TIMConfigRecord &record, TDemoImage *statusImage,
                        TDemoImage *compositionImage, int left, int top, bool expand, bool vertical,
                        bool guides);
};

}  // namespace themetool
