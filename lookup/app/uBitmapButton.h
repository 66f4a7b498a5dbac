// TBitmapButton: the skinned push button of the lookup window. It paints one of four
// bitmaps by state (normal, active under the mouse, down, disabled), each drawn with its own
// transparent colour, and the caption centred on top. It can latch (every click toggles
// Down) and draws a one-pixel column on its right edge in the down and active states.
//
// Its size follows its normal bitmap (83 x 28 without one), or its caption with AutoSize.
//
// Threading: the GUI thread.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace lookup::app {

// Colours are 0xBBGGRR values; clNone stands for no colour.
using TColor = std::uint32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBlack = 0x000000;

QColor ToQColor(TColor color);
TColor FromQColor(const QColor &color);

class TBitmapButton : public QWidget {
 public:
  static constexpr int kDefaultWidth = 83;
  static constexpr int kDefaultHeight = 28;

  explicit TBitmapButton(QWidget *parent = nullptr);

  QString Caption() const { return caption_; }
  void SetCaption(const QString &caption);
  // The caption's font and colour.
  QFont Font() const { return font_; }
  void SetFont(const QFont &font);
  TColor FontColor() const { return fontColor_; }
  void SetFontColor(TColor color);

  // Setting a bitmap copies it and marks the copy transparent.
  const QImage &NormalBitmap() const { return normalFace_.Bitmap; }
  void SetNormalBitmap(const QImage &bitmap) { SetBitmap(normalFace_, bitmap); }
  bool NormalTransparent() const { return normalFace_.Transparent; }
  void SetNormalTransparent(bool on) { normalFace_.Transparent = on; }
  TColor NormalTransparentColor() const { return normalFace_.TransparentColor; }
  void SetNormalTransparentColor(TColor color) { normalFace_.TransparentColor = color; }

  const QImage &ActiveBitmap() const { return activeFace_.Bitmap; }
  void SetActiveBitmap(const QImage &bitmap) { SetBitmap(activeFace_, bitmap); }
  bool ActiveTransparent() const { return activeFace_.Transparent; }
  void SetActiveTransparent(bool on) { activeFace_.Transparent = on; }
  TColor ActiveTransparentColor() const { return activeFace_.TransparentColor; }
  void SetActiveTransparentColor(TColor color) { activeFace_.TransparentColor = color; }

  const QImage &DownBitmap() const { return downFace_.Bitmap; }
  void SetDownBitmap(const QImage &bitmap) { SetBitmap(downFace_, bitmap); }
  bool DownTransparent() const { return downFace_.Transparent; }
  void SetDownTransparent(bool on) { downFace_.Transparent = on; }
  TColor DownTransparentColor() const { return downFace_.TransparentColor; }
  void SetDownTransparentColor(TColor color) { downFace_.TransparentColor = color; }

  const QImage &DisableBitmap() const { return disableFace_.Bitmap; }
  void SetDisableBitmap(const QImage &bitmap) { SetBitmap(disableFace_, bitmap); }
  bool DisableTransparent() const { return disableFace_.Transparent; }
  void SetDisableTransparent(bool on) { disableFace_.Transparent = on; }
  TColor DisableTransParentColor() const { return disableFace_.TransparentColor; }
  void SetDisableTransParentColor(TColor color) { disableFace_.TransparentColor = color; }

  // With AutoSize the width is the caption's width plus 10.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  TColor RightBorderColor() const { return rightBorderColor_; }
  void SetRightBorderColor(TColor color);
  // Down can only be true while Latching.
  bool Down() const { return down_; }
  void SetDown(bool down);
  // Turning Latching off also releases Down.
  bool Latching() const { return latching_; }
  void SetLatching(bool on);
  bool HotTrack() const { return hotTrack_; }
  void SetHotTrack(bool on) { hotTrack_ = on; }

  // A mouse button went down on the button and is not released yet.
  bool Pressed() const { return pressed_; }
  // The mouse is over the button.
  bool Hot() const { return hot_; }

  // Events, fired when set.
  std::function<void()> OnClick;
  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseLeave;
  std::function<void(Qt::MouseButton, QPoint)> OnMouseDown;
  std::function<void(Qt::MouseButton, QPoint)> OnMouseUp;
  std::function<void(QPoint)> OnMouseMove;

  // Fires OnClick when set.
  void Click();

 protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  struct Face {
    QImage Bitmap;
    bool Transparent = true;
    TColor TransparentColor = 0xFF00FF;
  };
  void SetBitmap(Face &face, const QImage &bitmap);
  void DrawFace(QPainter &painter, const Face &face);
  // Applies the size rule: caption with AutoSize, else the normal bitmap, else 83 x 28.
  void UpdateSize();
  void UpdateAccelerator();

  QString caption_;
  QFont font_;
  TColor fontColor_ = clBlack;
  Face normalFace_, activeFace_, downFace_, disableFace_;
  bool autoSize_ = false;
  TColor rightBorderColor_ = clNone;
  bool down_ = false;
  bool latching_ = false;
  bool hotTrack_ = true;
  bool pressed_ = false;
  bool hot_ = false;
  int shortcutId_ = 0;
};

}  // namespace lookup::app
