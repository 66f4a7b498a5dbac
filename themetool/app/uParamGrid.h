// The theme's 80 parameters in the editor window's grid, and the live preview.
//
// TParamGrid drives a TListEditor (the window's vledtTheme) with one row per row of
// TThemeSet, and a TExampleBox (the window's gbxExample). Every change the user makes to a
// value (but the theme name) is applied at once to the window's configuration record
// (GridToConfig), and the input method module redraws the preview from it. The window
// fills the grid by program (SetCells) with Loading set, then applies it once.
//
// Window thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "themetool/app/uDialogs.h"
#include "themetool/app/uExampleBox.h"
#include "themetool/app/uListEditor.h"
#include "themetool/uPubDefs.h"

class QPainter;

namespace themetool {

class TParamGrid : public QObject {
  Q_OBJECT
 public:
  // grid and example belong to the window; dialogs outlives this object.
  TParamGrid(TListEditor *grid, TExampleBox *example, TDialogs &dialogs, QObject *parent = nullptr);
  ~TParamGrid() override;

  // ---- The window's state this part works on ------------------------------------------

  // The window's configuration record, drawn by the preview; all zero at first.
  TIMConfigRecord &Record() { return *record_; }
  // While set, GridToConfig does nothing (the window is filling the grid).
  bool Loading = false;
  // The theme.ini being edited ("" for a new theme); bare image names are taken from its
  // folder.
  std::string CurrentFile;
  // Until the grid first receives the focus.
  bool FirstFocus = true;
  // Designed bounds of imgStatus and imgComposite, taken at creation.
  QRect StatusBounds, CompositeBounds;

  // ---- Operations -----------------------------------------------------------------------

  // Appends the 80 rows (key, empty value) and sets each row's editor by its kind.
  void BuildParamGrid();
  // The grid's values (UTF-8), row i of TThemeSet at index i.
  std::vector<std::string> Values() const;
  // Applies the grid to Record, sets the preview's background from 主题背景色, and redraws
  // the preview. Nothing while Loading.
  void GridToConfig();
  // rbExpand follows the record's expand setting; the derived preview setting is updated.
  void UpdateExpandOption();
  // Redraws the preview from Record, with the window's repaints suspended meanwhile.
  void UpdatePreview();
  // The colour dialog, starting from text's colour; when confirmed, text becomes "0x" and
  // six upper-case digits (red, green, blue).
  bool PickColor(QString &text);
  // The open dialog for a PNG file, starting from text; when confirmed, text becomes the
  // chosen path.
  bool PickImage(QString &text);

  // ---- Handlers of the grid and the preview's buttons ---------------------------------

  // Whether the cell may become current: not the key column, not a heading row.
  bool vledtThemeSelectCell(int col, int row);
  // An integer row's value that is not an integer is cleared.
  void vledtThemeValidate(int col, int row, const QString &key, QString &value);
  void vledtThemeEnter();
  void vledtThemeCellChange(int col, int row, const QString &value);
  void vledtThemeEditButtonClick();
  void vledtThemeDrawCell(QPainter &painter, int col, int row, const QRect &rect);
  void vledtThemeDrawEditor(QPainter &painter, int col, int row, const QRect &rect);
  void vledtThemeMouseDown();
  void rbExpandClick();
  void chkAssistLineClick();

  // ---- Drawing on the grid (rect in the grid's cell coordinates) -----------------------

  // A colour row's value cell: a swatch of the colour from x = 260, or just after the
  // value's text when that reaches further, five times as wide as high. A text that is not
  // a number draws none.
  void DrawColorSwatch(QPainter &painter, int col, int row, const QRect &rect);
  // A heading row: one bold, centred heading over both columns.
  void DrawHeadingRow(QPainter &painter, int col, int row, const QRect &rect);
  // The value cell being edited: a one-pixel frame.
  void DrawEditorFrame(QPainter &painter, int col, int row, const QRect &rect);

  TListEditor *Grid() const { return grid_; }
  TExampleBox *Example() const { return example_; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  const TThemeItem *ItemOf(int row) const;

  QPointer<TListEditor> grid_;
  QPointer<TExampleBox> example_;
  TDialogs &dialogs_;
  std::unique_ptr<TIMConfigRecord> record_;
};

}  // namespace themetool
