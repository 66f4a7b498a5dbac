// The editor window's preview group "示例图": the scroll box with the status bar and
// composition pictures, the three radio buttons that choose the horizontal, vertical or
// expanded composition window, and the guide-line check box, at their designed places.
// The window places the group (248, 8, 545 x 270); TParamGrid draws into it.
//
// Window thread only.
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <optional>

#include "themetool/app/uControlManager.h"
#include "themetool/app/uPreviewScrollBox.h"

namespace themetool {

class TExampleBox : public QGroupBox {
  Q_OBJECT
 public:
  explicit TExampleBox(QWidget *parent = nullptr);

  QLabel *lblSample;
  QLabel *lblStatusBar;
  TPreviewScrollBox *scrlbxImage;
  TDemoImage *imgStatus;     // in scrlbxImage
  TDemoImage *imgComposite;  // in scrlbxImage
  QRadioButton *rbHorizontal;
  QRadioButton *rbVertical;
  QRadioButton *rbExpand;
  QCheckBox *chkAssistLine;

  // The scroll box's background: its parent's (nullopt) or a colour of its own.
  void SetPreviewBackground(const std::optional<QColor> &colour);
  // Whether the scroll box shows its parent's background.
  bool ParentBackground() const { return !scrlbxImage->Background().has_value(); }
  // Makes the scroll box's scrolled area as large as its pictures reach, as a scroll box
  // sizes its range to its controls.
  void FitScrollRange();
  // Scrolls the scroll box back to its top-left corner.
  void ScrollHome();

 private:
  QWidget *scrollContent_;
  bool backgroundSet_ = false;
};

}  // namespace themetool
