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

// An image control: shows the top-left part of its picture, as large as the control,
// unscaled. Pixels the module left transparent show the preview area behind the control.
class TDemoImage : public QWidget {
  Q_OBJECT
 public:
  explicit TDemoImage(QWidget *parent = nullptr);

  // The picture the module draws into, as large as the image was designed; kept from one
  // drawing to the next (megabytes of pixels are not made anew on every keystroke).
  void SetPictureSize(const QSize &size);
  const QImage &Picture() const { return picture_; }

  // Clears the picture for a drawing and hands out its top-left area (within the picture)
  // as the module's surface, so the module draws nowhere else. Everything outside the area
  // is transparent as well: only what earlier drawings were handed out is cleared.
  MorvikImeSurface BeginDrawing(const QSize &area);
  // How far the last drawing reached (its size and the room round it); empty before any.
  QSize Reach;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QImage picture_;   // premultiplied ARGB, as the module draws
  QSize handedOut_;  // drawings since the last full clear drew inside this top-left area
};

class TControlManager {
 public:
  // Has the module draw record into the two images' pictures, each cleared first, on a
  // private copy of the record (whatever the module changes in it is lost). Then the
  // status image is placed at left, top with the size of its drawing, and the composition
  // image 10 pixels below it, at the same left edge, with the size of its own.
  //
  // What shows of a picture is the image's area, which the window may widen and heighten
  // by 10 pixels. The module is handed only the part of each picture that the last drawing
  // reached, with room to grow, and draws again on the whole picture when its drawing
  // outgrows that part; what shows is what a drawing on the whole picture shows, without
  // clearing megabytes of pixels on every keystroke.
  static void PaintDemo(const TIMConfigRecord &record, TDemoImage *statusImage,
                        TDemoImage *compositionImage, int left, int top, bool expand, bool vertical,
                        bool guides);
};

}  // namespace themetool
