// SkinForge's one window: the installed themes on the left, the preview and the grid of
// the 80 theme parameters on the right, and the buttons that open, create, save and export
// a theme below. The grid and the preview are TParamGrid's; the files are written by
// uThemeFiles; every question to the user goes through TDialogs.
//
// Window thread only.
#pragma once

#include <QGroupBox>
#include <QMargins>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>
#include <memory>
#include <string>

#include "lookup/app/window_placement.h"
#include "themetool/app/uDialogs.h"
#include "themetool/app/uExampleBox.h"
#include "themetool/app/uListEditor.h"
#include "themetool/app/uParamGrid.h"

namespace themetool {

// The program's title, the window's caption.
inline constexpr char kSkinForgeTitle[] = "澜岫拼音输入法 - 主题制作";
// The client size of the window, fixed.
inline constexpr int kSkinForgeWidth = 807;
inline constexpr int kSkinForgeHeight = 628;

class TF_SkinForge : public QWidget {
  Q_OBJECT
 public:
  // dialogs outlives the window. The window reads the input method's configuration and
  // opens the first installed theme as it is made.
  explicit TF_SkinForge(TDialogs &dialogs, QWidget *parent = nullptr);
  ~TF_SkinForge() override;

  QGroupBox *grpThemes;
  QTreeWidget *lvwThemes;  // in grpThemes; column 0 the theme's name, its data the ini path
  TExampleBox *gbxExample;
  QGroupBox *gbxThemeSet;
  TListEditor *vledtTheme;  // in gbxThemeSet
  QPushButton *btnNew;
  QPushButton *btnRefresh;
  QPushButton *btnOpen;
  QPushButton *btnSave;
  QPushButton *btnSaveAs;
  QPushButton *btnExport;
  QPushButton *btnExportOld;
  QPushButton *btnExit;

  // The grid and preview, with the window's record, Loading, CurrentFile and FirstFocus.
  TParamGrid &Params() { return *params_; }
  const std::string &CurrentFile() const { return params_->CurrentFile; }

  // ---- Operations -----------------------------------------------------------------------

  // Scans the installed themes again and lists them in the manager's order.
  void RefreshThemeList();
  // The theme.ini being edited; 保存 is enabled exactly when there is one.
  void SetCurrentFile(const std::string &path);
  // Every required row that is blank gets its message and becomes the current cell; false
  // when there was one.
  bool CheckRequired();
  // Opens path into the grid (with path empty, asks for it first). A missing file changes
  // nothing; a file that cannot be read is reported and leaves the grid as it was.
  void OpenThemeIni(const std::string &path);
  // Empties the grid for a new theme with the table's defaults.
  void NewTheme();
  // Saves the grid as path (UTF-16LE with its mark when unicode, else code page 936), the
  // images copied beside it; the outcome is shown when withMessage. An image row naming an
  // existing file that is no picture refuses the save before anything is written. True on
  // success.
  bool SaveThemeIni(const std::string &path, bool withMessage, bool unicode);
  // Asks for a file name and saves there; that file becomes the current one unless the
  // save was refused for an image row.
  void SaveThemeIniAs();
  // Asks for a .qsk file and exports the grid's theme there, in the current or
  // (ExportPackOld) the old packed format, and shows the outcome.
  void ExportPack() { Export(false); }
  void ExportPackOld() { Export(true); }

  // A second start of the program: the window comes back from minimised, on top and
  // active, and the display server hears of it at once.
  void BringToFront();

  // ---- Handlers -------------------------------------------------------------------------

  void btnNewClick();
  void btnOpenClick();
  void btnSaveClick();
  void btnSaveAsClick();
  void btnExportClick();
  void btnExportOldClick();
  void btnRefreshClick();
  void btnExitClick();
  void lvwThemesDblClick();

 protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void CreateControls();
  void FormCreate();
  void Export(bool oldFormat);
  enum class SaveOutcome { kSaved, kFailed, kRefused };
  // SaveThemeIni, telling a save refused for an image row (nothing written) from one that
  // failed.
  SaveOutcome WriteThemeIni(const std::string &path, bool withMessage, bool unicode);
  // A message box of the editor's: its caption, one OK button.
  void Message(const char *instruction, const char *text, int icon);
  // Centred on its screen, the window's frame (of these margins) included.
  void PlaceCentred(const QMargins &frame);

  TDialogs &dialogs_;
  std::unique_ptr<TParamGrid> params_;
  lookup::app::TWindowPlacement *placement_;  // owned by the window
};

}  // namespace themetool
