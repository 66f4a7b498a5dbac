/*
 * Builds the preview group: its labels, radio buttons and check box sit at fixed places, and an
 * unframed scroll box holds a content widget carrying the status and composition pictures.
 * FitScrollRange sizes that content widget to the united geometry of both pictures, so it must be
 * called again whenever a picture is moved or resized. SetPreviewBackground passes a colour to the
 * scroll box only when it differs from the current one.
 */
#include "themetool/app/uExampleBox.h"

#include <QScrollBar>
#include <algorithm>

namespace themetool {

TExampleBox::TExampleBox(QWidget *parent)
    : QGroupBox(QStringLiteral("示例图"), parent),
      lblSample(new QLabel(QStringLiteral("状态栏样式："), this)),
      lblStatusBar(new QLabel(QStringLiteral("输入栏样式："), this)),
      scrlbxImage(new TPreviewScrollBox(this)),
      imgStatus(nullptr),
      imgComposite(nullptr),
      rbHorizontal(new QRadioButton(QStringLiteral("横排效果图"), this)),
      rbVertical(new QRadioButton(QStringLiteral("竖排效果图"), this)),
      rbExpand(new QRadioButton(QStringLiteral("扩展效果图"), this)),
      chkAssistLine(new QCheckBox(QStringLiteral("显示辅助线"), this)),
      scrollContent_(new QWidget) {
  resize(545, 270);
  lblSample->move(9, 21);
  lblStatusBar->move(6, 87);

  scrlbxImage->setGeometry(90, 10, 450, 250);
  scrlbxImage->setFrameShape(QFrame::NoFrame);
  scrlbxImage->setWidgetResizable(false);
  scrlbxImage->setWidget(scrollContent_);
  // Both pictures are children of the content widget, not of the scroll box, so they move with its
  // scrolling.
  imgStatus = new TDemoImage(scrollContent_);
  imgStatus->setGeometry(10, 10, 500, 100);
  imgComposite = new TDemoImage(scrollContent_);
  imgComposite->setGeometry(10, 120, 1000, 1000);
  // The first call always reaches the scroll box, because backgroundSet_ starts false.
  SetPreviewBackground(std::nullopt);
  FitScrollRange();

  rbHorizontal->setGeometry(6, 117, 80, 17);
  rbHorizontal->setChecked(true);
  rbVertical->setGeometry(6, 139, 80, 17);
  rbExpand->setGeometry(6, 161, 80, 17);
  chkAssistLine->setGeometry(6, 183, 80, 17);
  chkAssistLine->setChecked(true);

  setTabOrder(scrlbxImage, rbHorizontal);
  setTabOrder(rbHorizontal, rbVertical);
  setTabOrder(rbVertical, rbExpand);
  setTabOrder(rbExpand, chkAssistLine);
}

void TExampleBox::SetPreviewBackground(const std::optional<QColor> &colour) {
  // Every apply sets it; only a change repaints the scroll box.
  if (backgroundSet_ && scrlbxImage->Background() == colour) return;
  backgroundSet_ = true;
  // The scrolled area never paints: the viewport behind it shows the background.
  scrollContent_->setAutoFillBackground(false);
  scrlbxImage->SetBackground(colour);
}

void TExampleBox::FitScrollRange() {
  const QRect pictures = imgStatus->geometry().united(imgComposite->geometry());
  // QRect's right and bottom are inclusive, hence +1: for example, pictures at (10,10,500x100) and
  // (10,120,1000x1000) unite to right 1009 and bottom 1119, giving 1010 x 1120.
  scrollContent_->resize(std::max(pictures.right() + 1, 0), std::max(pictures.bottom() + 1, 0));
}

void TExampleBox::ScrollHome() {
  scrlbxImage->horizontalScrollBar()->setValue(0);
  scrlbxImage->verticalScrollBar()->setValue(0);
}

}  // namespace themetool
