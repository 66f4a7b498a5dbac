/*
 * Builds the lookup window's controls by hand at fixed pixel positions, wires the grids, the check
 * box and the buttons to its handlers, and routes each choice through lookup::TLookupModel, which
 * owns the cells the two TStringGrid controls display. Construction runs CreateControls and then
 * FormCreate, which needs the character grid's font to build the model. Each program-initiated
 * show fills the radical grid, lists the first radical's characters and selects the first one. The
 * big character in lblHZ is the state that copy, search and typing read, so they act on whatever
 * SelectHanziCell last showed. Typing uses the desktop bridge: either a message to the starting
 * window, or a Shift+Insert paste served from a temporary clipboard that is put back afterwards.
 */
#include "lookup/app/mainform.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "chardata/uPubFuns.h"
#include "lookup/app/open_url.h"
#include "lookup/app/uBitmapButton.h"
#include "lookup/app/uClipUtils.h"
#include "lookup/app/uStringGrid.h"
#include "platform/fonts/font_settings.h"
#include "platform/text/utf16_codec.h"

namespace lookup::app {
namespace {

constexpr TColor kFormColor = 0xFBEBD8;
constexpr TColor kHighlightColor = 0xE49B00;  // the big character and the grid frames
constexpr TColor kDisabledCaptionColor = 0x959595;
// Heights of the top and bottom panels; the grids take what is left between them. With the
// 413-pixel client, each grid is 413 - 26 - 65 - 2*3 = 316 pixels tall.
constexpr int kTopHeight = 26;
constexpr int kBottomHeight = 65;
constexpr int kGridMargin = 5;    // left and right of each grid
constexpr int kGridMarginTB = 3;  // above and below
constexpr int kRadicalGridWidth = 236;
// Width of column 0, the fixed column; the other cells are kCellSize square.
constexpr int kFixedColWidth = 34;
constexpr int kCellSize = 20;

// Converts the model's UTF-16 strings; the overload below takes the UTF-8 literals of this file,
// whose Chinese captions need fromUtf8.
QString Q(const std::u16string &text) {
  return QString::fromStdU16String(text);
}
QString Q(const char *utf8) {
  return QString::fromUtf8(utf8);
}

// Sizes are in pixels, not points, so that text matches the fixed pixel layout.
QFont FontOf(const char *face, int pixelSize, bool bold = false) {
  QFont font(Q(face));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// adjustSize makes the label exactly as big as its text; labels whose text changes later call it
// again for the same reason.
QLabel *MakeLabel(QWidget *parent, const char *name, int x, int y, const char *text) {
  auto *label = new QLabel(Q(text), parent);
  label->setObjectName(Q(name));
  label->move(x, y);
  label->adjustSize();
  return label;
}

// Takes the parent's rectangle when it is called, so the parent's geometry must already be set.
// Created before its siblings, the picture lies beneath them.
QLabel *MakePicture(QWidget *parent, const char *name, const char *resource) {
  auto *picture = new QLabel(parent);
  picture->setObjectName(Q(name));
  picture->setPixmap(QPixmap(Q(resource)));
  picture->setScaledContents(true);
  picture->setGeometry(parent->rect());
  return picture;
}

// Frames the rectangle (left, top, right, bottom), right and bottom exclusive, one pixel wide.
void FrameRect(QPainter &painter, int left, int top, int right, int bottom, const QColor &color) {
  // Four one-pixel strips. For (10, 10, 20, 20) they are the rows y = 10 and y = 19 and the
  // columns x = 10 and x = 19, each from 10 to 19.
  painter.fillRect(QRect(left, top, right - left, 1), color);
  painter.fillRect(QRect(left, bottom - 1, right - left, 1), color);
  painter.fillRect(QRect(left, top, 1, bottom - top), color);
  painter.fillRect(QRect(right - 1, top, 1, bottom - top), color);
}

}  // namespace

void ApplyFontFallbacks() {
  // A function-local static runs the lambda once per process. Installed families are skipped; for
  // the others a substitution is added only when MatchFontFamily returns a non-empty family.
  static const bool done = [] {
    for (const char *face : {"宋体", "新宋体", "微软雅黑", "Arial"}) {
      if (QFontDatabase::hasFamily(Q(face))) continue;
      const std::optional<platform::FontMatch> match = platform::MatchFontFamily(face);
      if (match && !match->Family.empty()) {
        QFont::insertSubstitution(Q(face), QString::fromStdString(match->Family));
      }
    }
    return true;
  }();
  (void)done;
}

TfMain::TfMain(std::uint32_t targetWindow, std::unique_ptr<platform::DesktopBridge> desktop,
               QWidget *parent)
    : QWidget(parent),
      targetWindow_(targetWindow),
      desktop_(std::move(desktop)),
      placement_(
          new TWindowPlacement(this, [this](const QMargins &frame) { PlaceBottomRight(frame); })) {
  // Runs before any control gets its font, so the substitutions are in place first.
  ApplyFontFallbacks();
  CreateControls();
  FormCreate();
}

TfMain::~TfMain() = default;

void TfMain::CreateControls() {
  setObjectName(Q("fMain"));
  setWindowTitle(Q(kAppTitle));
  // Single border with system menu and minimise box; always on top; a click does not
  // activate it, so the user's application keeps the focus.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowDoesNotAcceptFocus);
  // Together with WindowDoesNotAcceptFocus, neither showing the window nor clicking it takes the
  // focus.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(kClientWidth, kClientHeight);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(kFormColor));
  palette.setColor(QPalette::WindowText, Qt::black);
  setPalette(palette);
  // Without this, the palette's Window colour would not be painted behind the children.
  setAutoFillBackground(true);
  setFont(FontOf("宋体", 12));

  pnlTop = new QWidget(this);
  pnlTop->setObjectName(Q("pnlTop"));
  pnlTop->setGeometry(0, 0, kClientWidth, kTopHeight);
  imgTop = MakePicture(pnlTop, "imgTop", ":/bitmaps/top.png");
  lblLeft = MakeLabel(pnlTop, "lblLeft", 14, 8, "偏旁部首：");
  lblRight = MakeLabel(pnlTop, "lblRight", 203, 8, "汉字(按笔划排序)：");
  chkListAll = new QCheckBox(Q("列出所有字"), pnlTop);
  chkListAll->setObjectName(Q("chkListAll"));
  chkListAll->setGeometry(471, 6, 97, 17);

  const int gridTop = kTopHeight + kGridMarginTB;
  const int gridHeight = kClientHeight - kTopHeight - kBottomHeight - 2 * kGridMarginTB;
  sgRadical = new TStringGrid(this);
  sgRadical->setObjectName(Q("sgRadical"));
  sgRadical->setGeometry(kGridMargin, gridTop, kRadicalGridWidth, gridHeight);
  sgRadical->setFont(FontOf("宋体", 14));
  // Left of the character grid. The radical grid's right margin plus its own left margin is 5 +
  // 236 + 10 = 251, which leaves it 571 - 251 - 5 = 315 pixels of width.
  const int hanziLeft = kGridMargin + kRadicalGridWidth + 2 * kGridMargin;
  sgHanzi = new TStringGrid(this);
  sgHanzi->setObjectName(Q("sgHanzi"));
  sgHanzi->setGeometry(hanziLeft, gridTop, kClientWidth - hanziLeft - kGridMargin, gridHeight);
  sgHanzi->setFont(FontOf("新宋体", 14));
  for (TStringGrid *grid : {sgRadical, sgHanzi}) {
    grid->SetDefaultColWidth(kCellSize);
    grid->SetDefaultRowHeight(kCellSize);
    // Fixed cells take the form's colour, so they blend into the background.
    grid->SetFixedColor(ToQColor(kFormColor));
  }

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName(Q("pnlBottom"));
  pnlBottom->setGeometry(0, kClientHeight - kBottomHeight, kClientWidth, kBottomHeight);
  imgBottom = MakePicture(pnlBottom, "imgBottom", ":/bitmaps/bottom.png");
  lblHZ = MakeLabel(pnlBottom, "lblHZ", 26, 15, "一");
  lblHZ->setFont(FontOf("宋体", 43, true));
  // A box of the character's size, the character centred in it: fonts whose lines are much
  // taller than their characters would otherwise push it out of the panel.
  lblHZ->setAlignment(Qt::AlignCenter);
  // 48 by 48 at the same origin as the label's first move.
  lblHZ->setGeometry(26, 15, 48, 48);
  QPalette hz = lblHZ->palette();
  hz.setColor(QPalette::WindowText, ToQColor(kHighlightColor));
  lblHZ->setPalette(hz);
  lblPinYin = MakeLabel(pnlBottom, "lblPinYin", 76, 18, "拼音：");
  lblPY = MakeLabel(pnlBottom, "lblPY", 118, 16, "yi");
  lblPY->setFont(FontOf("Arial", 12));
  lblInnerCode = MakeLabel(pnlBottom, "lblInnerCode", 76, 39, "内码：");
  lblCode = MakeLabel(pnlBottom, "lblCode", 118, 37, "8140 (GBK大字符集)");
  lblCode->setFont(FontOf("Arial", 12));

  // Loaded once and captured by reference; the lambda runs only inside this function, while the
  // images still exist.
  const QImage normal(Q(":/bitmaps/button_normal.png"));
  const QImage active(Q(":/bitmaps/button_active.png"));
  const QImage down(Q(":/bitmaps/button_down.png"));
  const QImage disabled(Q(":/bitmaps/button_disabled.png"));
  auto makeButton = [&](const char *name, int x, const char *caption) {
    auto *button = new TBitmapButton(pnlBottom);
    button->setObjectName(Q(name));
    button->SetNormalBitmap(normal);
    button->SetActiveBitmap(active);
    button->SetDownBitmap(down);
    button->SetNormalTransparentColor(clWhite);
    button->SetActiveTransparentColor(clWhite);
    button->SetDownTransparentColor(clWhite);
    button->SetDisableTransParentColor(clWhite);
    button->SetCaption(Q(caption));
    button->SetFont(FontOf("宋体", 12));
    button->SetFontColor(clBlack);
    button->move(x, 23);
    return button;
  };
  btnSearch = makeButton("btnSearch", 303, "生字解析");
  // Only btnSearch is ever disabled (by SelectHanziCell), so only it gets a disabled bitmap.
  btnSearch->SetDisableBitmap(disabled);
  btnCopy = makeButton("btnCopy", 369, "复制");
  btnCopyorInput = makeButton("btnCopyorInput", 435, "输入");
  btnClose = makeButton("btnClose", 501, "退出");

  // Each handler's bool goes back to the grid. The character handler gives false for an empty
  // cell.
  sgRadical->OnSelectCell = [this](int col, int row) { return sgRadicalSelectCell(col, row); };
  sgHanzi->OnSelectCell = [this](int col, int row) { return sgHanziSelectCell(col, row); };
  sgHanzi->OnDrawCell = [this](QPainter &painter, int col, int row, const QRect &rect,
                               bool selected) {
    sgHanziDrawCell(painter, col, row, rect, selected);
  };
  // clicked fires only on user interaction, not on setChecked, so relisting follows the user's
  // clicks.
  connect(chkListAll, &QCheckBox::clicked, this, [this] { chkListAllClick(); });
  btnSearch->OnClick = [this] { btnSearchClick(); };
  btnCopy->OnClick = [this] { btnCopyClick(); };
  btnCopyorInput->OnClick = [this] { btnCopyorInputClick(); };
  btnClose->OnClick = [this] { btnCloseClick(); };
  // Key preview: the form sees every key before its controls.
  for (QWidget *child : {static_cast<QWidget *>(sgRadical), static_cast<QWidget *>(sgHanzi),
                         static_cast<QWidget *>(chkListAll)}) {
    // Escape pressed in any of these children reaches FormKeyDown before the child handles it.
    child->installEventFilter(this);
  }
}

void TfMain::FormCreate() {
  // Holds the user's clipboard while TypeCharacter borrows it.
  clipStore_ = std::make_unique<TClipUtils>();
  // The character grid lists what its own font can show; the big character uses that font.
  const std::string face = sgHanzi->font().family().toStdString();
  model_ = std::make_unique<lookup::TLookupModel>(lookup::TCMapDataDecoder::CreateForFace(face));
  QFont hz = lblHZ->font();
  hz.setFamily(sgHanzi->font().family());
  lblHZ->setFont(hz);
  // The grids keep pointers into model_, which lives as long as the window; after each change to
  // the model, CellsChanged tells the grid.
  sgRadical->SetCells(&model_->RadicalGrid());
  sgHanzi->SetCells(&model_->HanziGrid());
  sgRadical->SetColWidth(0, kFixedColWidth);
  sgHanzi->SetColWidth(0, kFixedColWidth);
}

void TfMain::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example on restore. Only a show()
  // call from the program refreshes the grids and the panel.
  if (!event->spontaneous()) FormShow();
}

void TfMain::FormShow() {
  placement_->Start();
  ClearHanziGrid();
  // The panel's designed texts are samples, not a character's data: it shows the first
  // character of the first radical, as choosing that radical does, or nothing.
  ClearCharInfo();
  // A failing fill or list is reported in a message box. The first character is still selected
  // from whatever was listed.
  try {
    FillRadicalGrid();
    // Column 0 is the fixed column, so (1, 0) is the first radical.
    ListRadicalChars(model_->RadicalGrid().Cell(1, 0));
  } catch (const std::exception &error) {
    ReportError(error);
  }
  SelectFirstCharacter();
}

void TfMain::PlaceBottomRight(const QMargins &frame) {
  const QScreen *screen = this->screen();
  // Without a screen the window keeps its place.
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  // With a 1920x1080 screen, frame margins of 1 and a 571x413 client, x = 1920 - 1 - 571 = 1348
  // and y = 1080 - 100 - 1 - 413 = 566.
  setGeometry(area.x() + area.width() - frame.right() - width(),
              area.y() + area.height() - 100 - frame.bottom() - height(), width(), height());
}

bool TfMain::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent *>(event)->key())) {
    // Returning true swallows the Escape key, so the child never sees it.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TfMain::keyPressEvent(QKeyEvent *event) {
  if (!FormKeyDown(event->key())) QWidget::keyPressEvent(event);
}

bool TfMain::FormKeyDown(int key) {
  if (key != Qt::Key_Escape) return false;
  close();
  return true;
}

void TfMain::BringToFront() {
  // Only the minimised bit is dropped; the other state bits stay.
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowNoState);
  show();
  // raise, not activateWindow, so the focus stays where the user left it.
  raise();
}

void TfMain::ClearHanziGrid() {
  model_->ClearHanziGrid();
  sgHanzi->CellsChanged();
}

void TfMain::ClearCharInfo() {
  for (QLabel *label : {lblHZ, lblPY, lblCode}) label->clear();
}

void TfMain::FillRadicalGrid() {
  // The model returns the caption for the radical label.
  lblLeft->setText(Q(model_->FillRadicalGrid(lookup::BSData())));
  lblLeft->adjustSize();
  sgRadical->CellsChanged();
}

void TfMain::ListRadicalChars(const std::u16string &radicalText) {
  std::optional<std::u16string> summary;
  try {
    // The check box chooses between the full list and the shorter one. The right-hand caption
    // changes only when the model returns a summary.
    summary = model_->ListRadicalChars(radicalText, chkListAll->isChecked());
  } catch (...) {
    sgHanzi->CellsChanged();  // show what was listed before the error
    throw;
  }
  sgHanzi->CellsChanged();
  if (summary) {
    lblRight->setText(Q(*summary));
    lblRight->adjustSize();
  }
}

void TfMain::ShowCharInfo(const std::u16string &text) {
  // Blank text leaves the panel as it was, previous character included.
  const std::u16string trimmed = lookup::TrimText(text);
  if (trimmed.empty()) return;
  // Cleared first, so an empty reading leaves lblPY blank rather than showing the previous
  // character's reading.
  ClearCharInfo();
  const lookup::TCharInfo info = lookup::CharInfoOf(trimmed);
  lblHZ->setText(Q(info.HZ));
  if (!info.PY.empty()) lblPY->setText(Q(info.PY));
  lblCode->setText(Q(info.Code));
  // lblHZ is left out; it keeps its fixed 48-pixel box.
  for (QLabel *label : {lblPY, lblCode}) label->adjustSize();
}

void TfMain::paintEvent(QPaintEvent *event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  // Child grids paint over the form, so the frames lie in the margins just outside each grid's
  // geometry.
  DrawGridFrame(painter, sgRadical);
  DrawGridFrame(painter, sgHanzi);
}

void TfMain::DrawGridFrame(QPainter &painter, const QWidget *grid) {
  const QRect g = grid->geometry();
  const int left = g.x(), top = g.y(), right = g.x() + g.width(), bottom = g.y() + g.height();
  // White at one pixel out, the highlight at two. Both fit in the 5-pixel side margins and 3-pixel
  // top and bottom margins.
  FrameRect(painter, left - 1, top - 1, right + 1, bottom + 1, Qt::white);
  FrameRect(painter, left - 2, top - 2, right + 2, bottom + 2, ToQColor(kHighlightColor));
}

bool TfMain::sgRadicalSelectCell(int col, int row) {
  // Errors of a radical selection are dropped: the grids show what they could.
  try {
    // Listing errors are swallowed, and the function returns true whatever happened.
    ListRadicalChars(model_->RadicalGrid().Cell(col, row));
  } catch (const std::exception &) {
  }
  SelectFirstCharacter();
  return true;
}

void TfMain::SelectFirstCharacter() {
  // Errors are dropped as those of a radical choice are: the panel shows what it could.
  try {
    // The cell becomes current only when it holds a character.
    if (SelectHanziCell(1, 0)) sgHanzi->SetCurrentCell(1, 0);
  } catch (const std::exception &) {
  }
}

void TfMain::chkListAllClick() {
  // Relists the current radical with the new check box state.
  sgRadicalSelectCell(sgRadical->Col(), sgRadical->Row());
}

void TfMain::sgHanziDrawCell(QPainter &painter, int col, int row, const QRect &rect,
                             bool selected) {
  if (col < 1) return;  // the fixed column keeps the grid's own drawing
  painter.fillRect(rect, selected ? SystemColor(3) : QColor(Qt::white));
  QFont font = sgHanzi->font();
  // Cell text is drawn at 11 points, not at the grid's 14-pixel font.
  font.setPointSize(11);
  painter.setFont(font);
  painter.setPen(selected ? SystemColor(14) : QColor(Qt::black));
  const QString text = sgHanzi->CellText(col, row);
  painter.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   text);
  // Painted after the text, this covers blank cells in the same colour whether selected or not.
  if (lookup::TrimText(text.toStdU16String()).empty()) painter.fillRect(rect, SystemColor(15));
}

bool TfMain::sgHanziSelectCell(int col, int row) {
  try {
    // A failure is reported here and the selection refused with false.
    return SelectHanziCell(col, row);
  } catch (const std::exception &error) {
    ReportError(error);
    return false;
  }
}

bool TfMain::SelectHanziCell(int col, int row) {
  const std::u16string text = lookup::TrimText(model_->HanziGrid().Cell(col, row));
  // An empty cell changes neither the panel nor the search button.
  if (text.empty()) return false;
  ShowCharInfo(text);
  const bool searchable = lookup::CanSearch(text);
  btnSearch->setEnabled(searchable);
  // The caption takes btnClose's colour, which is never changed, when the character is searchable,
  // and kDisabledCaptionColor otherwise.
  btnSearch->SetFontColor(searchable ? btnClose->FontColor() : kDisabledCaptionColor);
  return true;
}

void TfMain::btnSearchClick() {
  try {
    SearchCharacter();
  } catch (const std::exception &error) {
    ReportError(error);
  }
}

void TfMain::SearchCharacter() {
  // The panel's character, not the grid's current cell, is what is searched.
  const std::u16string text = lookup::TrimText(lblHZ->text().toStdU16String());
  const std::optional<std::string> encoded = lookup::EncodeGbkUrl(text);
  // Nothing to search gives no error, only no action.
  if (!encoded || encoded->empty()) return;
  // SearchBase and OpenURL throw on bad settings; btnSearchClick reports them.
  OpenURL(QString::fromStdString(lookup::WebSearchAddress(SearchBase(), *encoded)));
}

void TfMain::btnCopyClick() {
  // Errors of a copy are dropped: the clipboard keeps what it had.
  try {
    const std::u16string text = lookup::TrimText(lblHZ->text().toStdU16String());
    if (!text.empty()) QGuiApplication::clipboard()->setText(Q(text), QClipboard::Clipboard);
  } catch (const std::exception &) {
  }
}

void TfMain::btnCopyorInputClick() {
  // Errors of typing are dropped: the user sees that nothing arrived.
  try {
    TypeCharacter();
  } catch (const std::exception &) {
  }
}

void TfMain::TypeCharacter() {
  const std::u16string text = lookup::TrimText(lblHZ->text().toStdU16String());
  // Without a desktop bridge there is nowhere to type, and the button does nothing.
  if (text.empty() || desktop_ == nullptr) return;
  const platform::WindowId foreground = desktop_->ForegroundWindow();
  // Nowhere to type into: the clipboard is left alone.
  if (foreground == 0 || foreground == static_cast<platform::WindowId>(winId())) return;

  // Programs that do not paste from the clipboard get the character from the program that
  // started the tool, which the message asks to type it.
  const std::u16string title = platform::Utf8ToUtf16(desktop_->WindowTitle(foreground));
  if (lookup::NeedsCharMessage(title.substr(0, 1024)) && targetWindow_ != 0 &&
      desktop_->WindowExists(targetWindow_)) {
    // Only text[0] is sent. For a character beyond the basic plane this is its first surrogate
    // unit.
    desktop_->SendWindowMessage(targetWindow_, platform::kCharMessage, text[0], 0);
    return;
  }

  // Saved before the clipboard is replaced; it is restored on both the normal and the throwing
  // path.
  clipStore_->SaveClipboard();
  try {
    auto *paste = new TPasteData;
    paste->setText(Q(text));
    // The clipboard owns paste once setMimeData takes it. The QPointer turns null when the
    // clipboard drops it, which lets the wait notice.
    const QPointer<TPasteData> served(paste);
    QGuiApplication::clipboard()->setMimeData(paste, QClipboard::Clipboard);
    // The application pastes by asking this program for the text: keep serving it until it
    // has, then put the saved clipboard back.
    if (desktop_->ActivateWindow(foreground) && desktop_->SendShiftInsert()) {
      ServeUntilTaken(served, kPasteTimeout, kPasteGrace);
    }
  } catch (...) {
    clipStore_->RestoreClipboard();
    throw;
  }
  clipStore_->RestoreClipboard();
}

void TfMain::btnCloseClick() {
  close();
}

void TfMain::ReportError(const std::exception &error) {
  // The message box's caption is kAppTitle, and error.what() is its text.
  chardata::ShowMessage(chardata::TMessageKind::Error, kAppTitle, error.what());
}

}  // namespace lookup::app
