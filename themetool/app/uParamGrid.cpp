#include "themetool/app/uParamGrid.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <algorithm>
#include <optional>

#include "chardata/uVistaFuns.h"
#include "themetool/app/uConfigWindow.h"
#include "themetool/uConfig.h"
#include "themetool/uGridTexts.h"

namespace themetool {

namespace {

constexpr int kValueCol = 1;
// Room the preview's scroll bars take, added to the composition picture's size so the
// scroll range reaches past it.
constexpr int kScrollBarRoom = 10;

// The hourglass while the preview is redrawn, restored however the redraw ends.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor &) = delete;
  TWaitCursor &operator=(const TWaitCursor &) = delete;
};

// Repaints of a widget held back while it is redrawn and moved, so it does not flicker
// while it is resized; one repaint of it follows.
class TRepaintsSuspended {
 public:
  explicit TRepaintsSuspended(QWidget *widget) : widget_(widget), was_(widget->updatesEnabled()) {
    if (was_) widget->setUpdatesEnabled(false);
  }
  ~TRepaintsSuspended() {
    if (widget_ && was_) widget_->setUpdatesEnabled(true);
  }
  TRepaintsSuspended(const TRepaintsSuspended &) = delete;
  TRepaintsSuspended &operator=(const TRepaintsSuspended &) = delete;

 private:
  QPointer<QWidget> widget_;
  bool was_;
};

bool Inside(const QWidget *widget, const QWidget *grid) {
  return widget && (widget == grid || grid->isAncestorOf(widget));
}

QColor FromRecordColor(int32_t bgr) {
  const uint32_t v = static_cast<uint32_t>(bgr);
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                static_cast<int>((v >> 16) & 0xFF));
}

// Where the colour swatches start, in the grid's coordinates, when the value's text ends
// before it: over the value column.
constexpr int kSwatchLeft = 260;
// Room between the end of a longer value's text and its swatch.
constexpr int kSwatchGap = 6;
// The frame round the value being edited (red 0x85, green 0xA9, blue 0xFF).
const QColor kEditorFrame(0x85, 0xA9, 0xFF);

}  // namespace

TParamGrid::TParamGrid(TListEditor *grid, TExampleBox *example, TDialogs &dialogs, QObject *parent)
    : QObject(parent),
      grid_(grid),
      example_(example),
      dialogs_(dialogs),
      record_(std::make_unique<TIMConfigRecord>()) {
  StatusBounds = example_->imgStatus->geometry();
  CompositeBounds = example_->imgComposite->geometry();
  grid_->setColumnWidth(0, 200);  // the colour swatches start at x = 260, in the value column

  grid_->OnSelectCell = [this](int col, int row) { return vledtThemeSelectCell(col, row); };
  grid_->OnValidate = [this](int col, int row, const QString &key, QString &value) {
    vledtThemeValidate(col, row, key, value);
  };
  grid_->OnCellChange = [this](TListEditor *, int col, int row, const QString &value) {
    vledtThemeCellChange(col, row, value);
  };
  grid_->OnEditButtonClick = [this](int, int) { vledtThemeEditButtonClick(); };
  grid_->OnDrawCell = [this](QPainter &painter, int col, int row, const QRect &rect) {
    vledtThemeDrawCell(painter, col, row, rect);
  };
  grid_->OnDrawEditor = [this](QWidget *, QPainter &painter, int col, int row, const QRect &rect) {
    vledtThemeDrawEditor(painter, col, row, rect);
  };
  grid_->viewport()->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
    if (grid_ && !Inside(old, grid_) && Inside(now, grid_)) vledtThemeEnter();
  });

  for (QRadioButton *button : {example_->rbHorizontal, example_->rbVertical, example_->rbExpand}) {
    connect(button, &QRadioButton::clicked, this, &TParamGrid::rbExpandClick);
  }
  connect(example_->chkAssistLine, &QCheckBox::clicked, this, &TParamGrid::chkAssistLineClick);
}

TParamGrid::~TParamGrid() {
  // The grid may outlive this object; its events must not reach it then.
  if (TListEditor *grid = grid_.data()) {
    grid->OnSelectCell = nullptr;
    grid->OnValidate = nullptr;
    grid->OnCellChange = nullptr;
    grid->OnEditButtonClick = nullptr;
    grid->OnDrawCell = nullptr;
    grid->OnDrawEditor = nullptr;
  }
}

const TThemeItem *TParamGrid::ItemOf(int row) const {
  return row >= 0 && row < kThemeRowCount ? &TThemeSet[row] : nullptr;
}

void TParamGrid::BuildParamGrid() {
  QStringList fonts;
  bool fontsListed = false;
  for (int i = 0; i < kThemeRowCount; ++i) {
    const TThemeItem &item = TThemeSet[i];
    const int row = grid_->AppendRow(QString::fromUtf8(item.Name), QString());
    TListEditor::TItemProp &prop = grid_->ItemProps(row);
    switch (item.Kind) {
      case tkHeading:
        prop.ReadOnly = true;
        break;
      case tkText:
        prop.MaxLength = 100;
        break;
      case tkInteger:
        prop.MaxLength = 4;
        break;
      case tkColor:
        prop.EditStyle = TListEditor::esEllipsis;
        prop.MaxLength = 8;
        break;
      case tkImage:
        prop.EditStyle = TListEditor::esEllipsis;
        break;
      case tkDrawMode:
      case tkYesNo:
      case tkFontSize:
        prop.EditStyle = TListEditor::esPickList;
        prop.ReadOnly = true;
        for (const std::string &pick : SplitPickItems(item.PickItems)) {
          prop.PickList << QString::fromStdString(pick);
        }
        break;
      case tkChineseFont:
      case tkEnglishFont:
        if (!fontsListed) {  // asking fontconfig once serves both rows
          for (const std::string &family : GetFontFamilies()) {
            fonts << QString::fromStdString(family);
          }
          fontsListed = true;
        }
        prop.EditStyle = TListEditor::esPickList;
        prop.ReadOnly = true;
        prop.PickList = fonts;
        break;
    }
  }
}

std::vector<std::string> TParamGrid::Values() const {
  std::vector<std::string> values(kThemeRowCount);
  const int rows = std::min(kThemeRowCount, grid_->RowCount());
  for (int row = 0; row < rows; ++row) {
    values[static_cast<std::size_t>(row)] = grid_->Cells(kValueCol, row).toStdString();
  }
  return values;
}

void TParamGrid::GridToConfig() {
  if (Loading) return;
  const std::vector<std::string> values = Values();
  GridValuesToRecord(values, CurrentFile, *record_);
  const std::optional<int32_t> back = PreviewBackColor(values[kRowThemeBackColor]);
  example_->SetPreviewBackground(back ? std::optional<QColor>(FromRecordColor(*back))
                                      : std::nullopt);
  UpdateExpandOption();
  TWaitCursor wait;
  // The grid shows the edited text before the module draws; user input waits until the
  // preview is done.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  UpdatePreview();
}

void TParamGrid::UpdateExpandOption() {
  example_->rbExpand->setEnabled(record_->ExpandEnabled == 1);
  UpdatePreviewDerived(*record_);
}

void TParamGrid::UpdatePreview() {
  TWaitCursor wait;
  TDemoImage *status = example_->imgStatus;
  TDemoImage *composite = example_->imgComposite;
  // The pictures show again once both are drawn and placed; they never show half done.
  TRepaintsSuspended statusHeld(status), compositeHeld(composite);
  // Pictures of the designed sizes, drawn from the scroll box's top-left corner.
  status->SetPictureSize(StatusBounds.size());
  composite->SetPictureSize(CompositeBounds.size());
  example_->ScrollHome();
  TControlManager::PaintDemo(*record_, status, composite, StatusBounds.left(), StatusBounds.top(),
                             example_->rbExpand->isChecked(), example_->rbVertical->isChecked(),
                             example_->chkAssistLine->isChecked());
  QRect placed = composite->geometry();
  if (example_->scrlbxImage->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
    placed.setWidth(placed.width() + kScrollBarRoom);
  }
  if (example_->scrlbxImage->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
    placed.setHeight(placed.height() + kScrollBarRoom);
  }
  composite->setGeometry(placed);
  example_->FitScrollRange();
}

bool TParamGrid::PickColor(QString &text) {
  const std::string value = text.toStdString();
  int32_t colour = IsIntegerText(value) ? SwapRGB(StrToIntDef(value, 0)) : kNoColor;
  if (!dialogs_.ExecuteColorDialog(grid_->window(), colour)) return false;
  text = QString::fromStdString(ColorToHexText(SwapRGB(colour)));
  return true;
}

bool TParamGrid::PickImage(QString &text) {
  QString name = text;
  if (!dialogs_.ExecuteFileDialog(QApplication::activeWindow(), QStringLiteral("png"),
                                  QStringLiteral("PNG便携式网络图像(*.png)|*.png"), QString(),
                                  QStringLiteral("选择图像文件"), name, true, false, false, true)) {
    return false;
  }
  text = name;
  return true;
}

bool TParamGrid::vledtThemeSelectCell(int col, int row) {
  const TThemeItem *item = ItemOf(row);
  const bool canSelect = col != 0 && item && item->Kind != tkHeading;
  if (canSelect) CancelComposition(grid_->window());
  // The row's hint; tool tips show on the cells, that is over the viewport.
  const QString hint = item ? QString::fromUtf8(item->Hint) : QString();
  grid_->setToolTip(hint);
  grid_->viewport()->setToolTip(hint);
  return canSelect;
}

void TParamGrid::vledtThemeValidate(int col, int row, const QString &, QString &value) {
  const TThemeItem *item = ItemOf(row);
  if (col != kValueCol || !item || item->Kind != tkInteger) return;
  if (!IsIntegerText(value.toStdString())) value.clear();
}

void TParamGrid::vledtThemeEnter() {
  if (!FirstFocus) return;
  grid_->SelectCell(kValueCol, 1);
  FirstFocus = false;
}

void TParamGrid::vledtThemeCellChange(int col, int row, const QString &) {
  if (Loading || col != kValueCol) return;
  // The theme name reaches the record with the next apply; typing it redraws nothing.
  if (SameText(grid_->Keys(row).toStdString(), TThemeSet[kRowThemeName].Name)) return;
  GridToConfig();
}

void TParamGrid::vledtThemeEditButtonClick() {
  const TThemeItem *item = ItemOf(grid_->Row());
  if (!item || (item->Kind != tkColor && item->Kind != tkImage)) return;
  const int row = grid_->Row();
  const QString before = grid_->Cells(kValueCol, row);
  QString text = before;
  if (!(item->Kind == tkColor ? PickColor(text) : PickImage(text))) return;
  // File names differ by case on this system; colour texts do not.
  const bool changed =
      item->Kind == tkImage ? text != before : !SameText(text.toStdString(), before.toStdString());
  if (!changed) return;
  grid_->SetCells(kValueCol, row, text);
  GridToConfig();
}

void TParamGrid::vledtThemeMouseDown() {
  const int row = grid_->Row();
  if (row < 0) return;
  // The swatch of the current cell is drawn with the cell and its editor.
  grid_->viewport()->update(grid_->visualRect(grid_->model()->index(row, kValueCol)));
  if (QWidget *editor = grid_->InplaceEditor()) editor->update();
}

void TParamGrid::rbExpandClick() {
  UpdatePreview();
}

void TParamGrid::chkAssistLineClick() {
  UpdatePreview();
}

void TParamGrid::vledtThemeDrawCell(QPainter &painter, int col, int row, const QRect &rect) {
  DrawColorSwatch(painter, col, row, rect);
  DrawHeadingRow(painter, col, row, rect);
}

void TParamGrid::vledtThemeDrawEditor(QPainter &painter, int col, int row, const QRect &rect) {
  DrawColorSwatch(painter, col, row, rect);
  DrawEditorFrame(painter, col, row, rect);
}

void TParamGrid::DrawColorSwatch(QPainter &painter, int col, int row, const QRect &rect) {
  const TThemeItem *item = ItemOf(row);
  if (col != kValueCol || !item || item->Kind != tkColor) return;
  const QString text = grid_->Cells(kValueCol, row);
  const std::optional<int32_t> colour = SwatchColor(text.toStdString());
  if (!colour) return;  // empty, or not a colour at all: no swatch rather than a wrong one
  const int top = rect.top() + 2;
  const int height = rect.height() - 6;
  if (height <= 0) return;
  // The text starts a few pixels into the cell (the cell's and the editor's margins, the
  // larger of them); the swatch never covers it, also while it is typed.
  const int textLeft =
      rect.left() + grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid_) + 1;
  const int textRight = textLeft + grid_->fontMetrics().horizontalAdvance(text);
  const int left = std::max(kSwatchLeft, textRight + kSwatchGap);
  painter.fillRect(QRect(left, top, 5 * height, height), FromRecordColor(*colour));
}

void TParamGrid::DrawHeadingRow(QPainter &painter, int, int row, const QRect &rect) {
  const TThemeItem *item = ItemOf(row);
  const QString key = grid_->Keys(row);
  if (!item || item->Kind != tkHeading || key.isEmpty()) return;
  QRect heading(0, rect.top(), grid_->width() - 30, rect.height());
  // The grid's fixed colour: the edit background, as the key column has it.
  painter.fillRect(heading, grid_->palette().color(QPalette::Base));
  heading.setTop(heading.top() + (chardata::IsVista() ? 1 : 4));
  QFont bold = grid_->font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(grid_->palette().color(QPalette::Text));
  painter.drawText(heading, Qt::AlignCenter, key);
}

void TParamGrid::DrawEditorFrame(QPainter &painter, int col, int row, const QRect &rect) {
  const TThemeItem *item = ItemOf(row);
  if (col != kValueCol || !item || item->Kind == tkHeading) return;
  painter.setPen(QPen(kEditorFrame, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect.adjusted(0, 0, -1, -1));  // inside the cell
}

bool TParamGrid::eventFilter(QObject *watched, QEvent *event) {
  if (grid_ && watched == grid_->viewport() && event->type() == QEvent::MouseButtonPress) {
    // After the grid has handled the press, so the current cell is the one clicked.
    QMetaObject::invokeMethod(this, &TParamGrid::vledtThemeMouseDown, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace themetool
