// TfMain: the lookup window. The user picks a radical from a grid ordered by stroke count,
// then a character from a grid ordered by remaining strokes, and sees the character large
// with its readings and code. The window stays on top and never takes the focus from the
// application the user is typing into.
//
// The grids and texts come from lookup::TLookupModel; this class only lays out the controls,
// draws them and passes the user's choices on.
//
// Threading: the GUI thread.
#pragma once

#include <QMargins>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "lookup/app/window_placement.h"
#include "lookup/uLookupModel.h"
#include "platform/desktop/desktop_bridge.h"

class QCheckBox;
class QLabel;
class QPainter;

namespace lookup::app {

class TBitmapButton;
class TClipUtils;
class TStringGrid;

// The application title, also the window's title and the caption of its messages.
inline constexpr char kAppTitle[] = "偏旁部首检字";

// Substitutes, for the faces the window is designed with and that are not installed, the
// family fontconfig chooses for them in Chinese text. Once per process.
void ApplyFontFallbacks();

class TfMain : public QWidget {
 public:
  static constexpr int kClientWidth = 571;
  static constexpr int kClientHeight = 413;

  // How long a typed character's clipboard is served at most, waiting for the application
  // to paste it; and how long it is served on after the first request, for the further
  // formats one paste may ask for.
  static constexpr std::chrono::milliseconds kPasteTimeout{3000};
  static constexpr std::chrono::milliseconds kPasteGrace{200};

  // targetWindow: the window named on the command line, 0 for none. desktop: where the
  // character is typed; nullptr when there is none to type into (copy and search still
  // work). Builds the coverage of the character grid's font, which may throw (the font
  // catalogue cannot be read).
  explicit TfMain(std::uint32_t targetWindow,
                  std::unique_ptr<platform::DesktopBridge> desktop = nullptr,
                  QWidget *parent = nullptr);
  ~TfMain() override;

  std::uint32_t TargetWindow() const { return targetWindow_; }
  const lookup::TLookupModel &Model() const { return *model_; }

  // Shows the window above the others, restored when it is minimised. Does not take the
  // focus.
  void BringToFront();

 protected:
  void showEvent(QShowEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void CreateControls();
  void FormCreate();
  void FormShow();
  bool FormKeyDown(int key);
  // Left = screen width - window width, Top = screen height - window height - 100, the
  // window's frame (of these margins) included.
  void PlaceBottomRight(const QMargins &frame);

  void ClearHanziGrid();
  void ClearCharInfo();
  void FillRadicalGrid();
  void ListRadicalChars(const std::u16string &radicalText);
  void ShowCharInfo(const std::u16string &text);
  void DrawGridFrame(QPainter &painter, const QWidget *grid);

  bool sgRadicalSelectCell(int col, int row);
  // Makes the character grid's first cell current and shows its character, as choosing a
  // radical does; errors are dropped.
  void SelectFirstCharacter();
  void chkListAllClick();
  void sgHanziDrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected);
  bool sgHanziSelectCell(int col, int row);
  // The selection of a character cell; throws what ShowCharInfo throws.
  bool SelectHanziCell(int col, int row);
  void btnSearchClick();
  void btnCopyClick();
  void btnCopyorInputClick();
  void btnCloseClick();
  // The work of the handlers above, throwing what goes wrong.
  void SearchCharacter();
  void TypeCharacter();

  // The error report of an event handler: a message box with the application title.
  void ReportError(const std::exception &error);

  std::uint32_t targetWindow_;
  std::unique_ptr<platform::DesktopBridge> desktop_;
  std::unique_ptr<TClipUtils> clipStore_;
  std::unique_ptr<lookup::TLookupModel> model_;
  TWindowPlacement *placement_;  // owned by the window

  QWidget *pnlTop = nullptr;
  QLabel *imgTop = nullptr;
  QLabel *lblLeft = nullptr;
  QLabel *lblRight = nullptr;
  QCheckBox *chkListAll = nullptr;
  TStringGrid *sgRadical = nullptr;
  TStringGrid *sgHanzi = nullptr;
  QWidget *pnlBottom = nullptr;
  QLabel *imgBottom = nullptr;
  QLabel *lblHZ = nullptr;
  QLabel *lblPinYin = nullptr;
  QLabel *lblPY = nullptr;
  QLabel *lblInnerCode = nullptr;
  QLabel *lblCode = nullptr;
  TBitmapButton *btnSearch = nullptr;
  TBitmapButton *btnCopy = nullptr;
  TBitmapButton *btnCopyorInput = nullptr;
  TBitmapButton *btnClose = nullptr;
};

}  // namespace lookup::app
