#include "themetool/app/uSkinForge.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <vector>

#include "themetool/uConfig.h"
#include "themetool/uImageFiles.h"
#include "themetool/uPubDefs.h"
#include "themetool/uThemeFiles.h"
#include "themetool/uThemeIni.h"
#include "themetool/uThemeManager.h"

namespace themetool {

namespace {

constexpr int kValueCol = 1;
constexpr char kMessageCaption[] = "澜岫拼音输入法-提示信息";
constexpr char kIniFilter[] = "定义文件(*.ini)|*.ini";
constexpr char kIniTitle[] = "选择定义文件";

QString Q(const char *utf8) {
  return QString::fromUtf8(utf8);
}
QString Q(const std::string &utf8) {
  return QString::fromStdString(utf8);
}

// A face the window was designed with; fontconfig stands in a face of its own for one this
// system lacks (宋体 becomes the CJK sans or serif face installed).
QFont FontOf(const char *face, int pixelSize) {
  QFont font(Q(face));
  font.setPixelSize(pixelSize);
  return font;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const char *caption, int x, int y, int w,
                        int h) {
  auto *button = new QPushButton(Q(caption), parent);
  button->setObjectName(Q(name));
  button->setGeometry(x, y, w, h);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TF_SkinForge::TF_SkinForge(TDialogs &dialogs, QWidget *parent)
    : QWidget(parent),
      dialogs_(dialogs),
      placement_(new lookup::app::TWindowPlacement(
          this, [this](const QMargins &frame) { PlaceCentred(frame); })) {
  CreateControls();
  FormCreate();
}

TF_SkinForge::~TF_SkinForge() = default;

void TF_SkinForge::CreateControls() {
  setObjectName(Q("F_SkinForge"));
  setWindowTitle(Q(kSkinForgeTitle));
  // A single border with the system menu and the minimise box only; the size is fixed.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kSkinForgeWidth, kSkinForgeHeight);
  setFont(FontOf("宋体", 12));

  grpThemes = new QGroupBox(Q("主题列表－[鼠标双击选取]"), this);
  grpThemes->setObjectName(Q("grpThemes"));
  grpThemes->setGeometry(8, 8, 234, 586);
  lvwThemes = new QTreeWidget(grpThemes);
  lvwThemes->setObjectName(Q("lvwThemes"));
  lvwThemes->setGeometry(9, 20, 214, 557);
  lvwThemes->setColumnCount(1);
  lvwThemes->setHeaderHidden(true);
  lvwThemes->header()->setStretchLastSection(true);
  lvwThemes->setRootIsDecorated(false);
  lvwThemes->setItemsExpandable(false);
  lvwThemes->setUniformRowHeights(true);
  lvwThemes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvwThemes->setSelectionMode(QAbstractItemView::SingleSelection);
  lvwThemes->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvwThemes->setFont(FontOf("宋体", 13));
  // The selected theme stays marked while another control has the focus.
  QPalette list = lvwThemes->palette();
  list.setColor(QPalette::Inactive, QPalette::Highlight,
                list.color(QPalette::Active, QPalette::Highlight));
  list.setColor(QPalette::Inactive, QPalette::HighlightedText,
                list.color(QPalette::Active, QPalette::HighlightedText));
  lvwThemes->setPalette(list);
  lvwThemes->installEventFilter(this);
  connect(lvwThemes, &QTreeWidget::itemDoubleClicked, this, [this] { lvwThemesDblClick(); });

  gbxExample = new TExampleBox(this);
  gbxExample->setObjectName(Q("gbxExample"));
  gbxExample->setGeometry(248, 8, 545, 270);

  // Made before the parameter group, which covers it: it is reached by its accelerator and
  // the Tab key only.
  btnNew = MakeButton(this, "btnNew", "新建(&N)...", 272, 479, 76, 21);

  gbxThemeSet = new QGroupBox(Q("主题参数"), this);
  gbxThemeSet->setObjectName(Q("gbxThemeSet"));
  gbxThemeSet->setGeometry(248, 280, 545, 314);
  vledtTheme = new TListEditor(gbxThemeSet);
  vledtTheme->setObjectName(Q("vledtTheme"));
  vledtTheme->setGeometry(10, 15, 527, 290);

  btnRefresh = MakeButton(this, "btnRefresh", "刷新列表(&R)", 8, 600, 100, 21);
  btnOpen = MakeButton(this, "btnOpen", "打开(&O)...", 248, 600, 76, 21);
  btnSave = MakeButton(this, "btnSave", "保存(&S)...", 326, 600, 76, 21);
  btnSaveAs = MakeButton(this, "btnSaveAs", "另存(&A)...", 405, 600, 76, 21);
  btnExport = MakeButton(this, "btnExport", "导出(&E)...", 484, 600, 76, 21);
  btnExportOld = MakeButton(this, "btnExportOld", "导出旧版qsk文件(&P)...", 562, 600, 140, 21);
  btnExportOld->setToolTip(Q("导出6.5版本之前程序支持的主题"));
  btnExit = MakeButton(this, "btnExit", "退出(&X)", 704, 600, 76, 21);

  // The groups first (the list, the preview's controls, the grid), then the buttons.
  const QList<QWidget *> order = {lvwThemes,
                                  gbxExample->scrlbxImage,
                                  gbxExample->rbHorizontal,
                                  gbxExample->rbVertical,
                                  gbxExample->rbExpand,
                                  gbxExample->chkAssistLine,
                                  vledtTheme,
                                  btnNew,
                                  btnRefresh,
                                  btnOpen,
                                  btnSave,
                                  btnSaveAs,
                                  btnExport,
                                  btnExportOld,
                                  btnExit};
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

  connect(btnNew, &QPushButton::clicked, this, &TF_SkinForge::btnNewClick);
  connect(btnRefresh, &QPushButton::clicked, this, &TF_SkinForge::btnRefreshClick);
  connect(btnOpen, &QPushButton::clicked, this, &TF_SkinForge::btnOpenClick);
  connect(btnSave, &QPushButton::clicked, this, &TF_SkinForge::btnSaveClick);
  connect(btnSaveAs, &QPushButton::clicked, this, &TF_SkinForge::btnSaveAsClick);
  connect(btnExport, &QPushButton::clicked, this, &TF_SkinForge::btnExportClick);
  connect(btnExportOld, &QPushButton::clicked, this, &TF_SkinForge::btnExportOldClick);
  connect(btnExit, &QPushButton::clicked, this, &TF_SkinForge::btnExitClick);
}

void TF_SkinForge::FormCreate() {
  params_ = std::make_unique<TParamGrid>(vledtTheme, gbxExample, dialogs_);
  params_->FirstFocus = true;
  params_->BuildParamGrid();
  // Nothing to save until a file is opened or saved as.
  SetCurrentFile(std::string());
  RefreshThemeList();

  // The preview draws with the input method's own settings, in the editor's demo mode.
  IMConfig().LoadIMConfig();
  TIMConfigRecord &record = params_->Record();
  record = IMConfig().Loaded();
  record.DemoSettingD = 127;
  record.DemoSettingA = 0;
  record.DemoSettingB = 0;
  record.DemoSettingC = 1;

  if (lvwThemes->topLevelItemCount() > 0) {
    lvwThemes->setCurrentItem(lvwThemes->topLevelItem(0));
    lvwThemesDblClick();
  }
  placement_->Start();
}

// ---- Operations ---------------------------------------------------------------------------

void TF_SkinForge::RefreshThemeList() {
  lvwThemes->setUpdatesEnabled(false);
  TIMThemeManager &manager = IMConfig().ThemeManager();
  manager.Refresh();
  lvwThemes->clear();
  for (int i = 0; i < manager.Count(); ++i) {
    const TIMTheme &theme = manager.Items(i);
    auto *item = new QTreeWidgetItem(lvwThemes, QStringList{Q(theme.Name)});
    item->setData(0, Qt::UserRole, Q(theme.IniPath));
  }
  lvwThemes->setUpdatesEnabled(true);
  // The list shows only what was found; why a theme is missing from it goes to the log.
  for (const std::string &line : manager.ScanReport()) {
    std::fprintf(stderr, "SkinForge: %s\n", line.c_str());
  }
}

void TF_SkinForge::SetCurrentFile(const std::string &path) {
  params_->CurrentFile = path;
  btnSave->setEnabled(!path.empty());
}

bool TF_SkinForge::CheckRequired() {
  bool complete = true;
  for (int row = 0; row < kThemeRowCount && row < vledtTheme->RowCount(); ++row) {
    if (!TThemeSet[row].Required) continue;
    if (!IsBlank(vledtTheme->Cells(kValueCol, row).toStdString())) continue;
    complete = false;
    dialogs_.ShowMessageBox(this, Q(kMessageCaption), Q("主题定义不完整"),
                            Q("“%1”不能为空！").arg(Q(TThemeSet[row].Name)), mbOk, miInformation);
    // The row is chosen here; the grid's first focus must not move to row 1 after it.
    params_->FirstFocus = false;
    vledtTheme->setFocus();
    vledtTheme->SelectCell(kValueCol, row);
  }
  return complete;
}

void TF_SkinForge::OpenThemeIni(const std::string &path) {
  std::string file = path;
  if (file.empty()) {
    QString name = Q("theme.ini");
    if (!dialogs_.ExecuteFileDialog(this, Q("ini"), Q(kIniFilter), QString(), Q(kIniTitle), name,
                                    true, false, false, true)) {
      return;
    }
    file = name.toStdString();
  } else if (!QFileInfo::exists(Q(file))) {
    return;
  }

  // The whole file is read before the grid changes: one that cannot be read leaves the
  // grid as it was.
  std::vector<std::string> values;
  std::string error;
  if (!ReadThemeValues(file, values, error)) {
    std::fprintf(stderr, "SkinForge: %s\n", error.c_str());
    dialogs_.ShowMessageBox(this, Q(kMessageCaption), Q("打开文件"),
                            Q("文件读取失败！\n%1").arg(Q(error)), mbOk, miError);
    return;
  }
  // A theme received from someone else may name any file as an image: the editor takes
  // only pictures, so saving or exporting it never carries anything else along.
  TImageRefusal refusal;
  if (!CheckGridImages(values, file, true, &refusal)) {
    std::fprintf(stderr, "SkinForge: %s: %s\n", file.c_str(), refusal.Text().c_str());
    dialogs_.ShowMessageBox(this, Q(kMessageCaption), Q("打开文件"),
                            Q("图像文件不可用！\n%1").arg(Q(refusal.ChineseText())), mbOk, miError);
    return;
  }
  FillVerticalTwins(values);
  params_->Loading = true;
  for (int row = 0; row < kThemeRowCount && row < vledtTheme->RowCount(); ++row) {
    vledtTheme->SetCells(kValueCol, row, Q(values[static_cast<std::size_t>(row)]));
  }
  params_->Loading = false;
  SetCurrentFile(file);
  params_->GridToConfig();
}

void TF_SkinForge::NewTheme() {
  params_->Loading = true;
  for (int row = 0; row < vledtTheme->RowCount(); ++row) vledtTheme->SetCells(kValueCol, row, {});
  SetCurrentFile(std::string());
  params_->Loading = false;
  params_->GridToConfig();
}

bool TF_SkinForge::SaveThemeIni(const std::string &path, bool withMessage, bool unicode) {
  return WriteThemeIni(path, withMessage, unicode) == SaveOutcome::kSaved;
}

TF_SkinForge::SaveOutcome TF_SkinForge::WriteThemeIni(const std::string &path, bool withMessage,
                                                      bool unicode) {
  std::vector<std::string> values = params_->Values();
  std::string savedName;
  std::string error;
  TImageRefusal refusal;
  const bool ok =
      SaveThemeValues(path, CurrentFile(), values, unicode, &savedName, &error, &refusal);
  if (refusal.Fault != TImageFault::kNone) {
    // An image row names an existing file that is no picture: the theme would be refused
    // when opened again, so nothing was written or copied.
    std::fprintf(stderr, "SkinForge: saving %s refused: %s\n", path.c_str(), error.c_str());
    if (withMessage) {
      dialogs_.ShowMessageBox(this, Q(kMessageCaption), Q("文件保存"),
                              Q("文件保存失败！\n%1").arg(Q(refusal.ChineseText())), mbOk, miError);
    }
    return SaveOutcome::kRefused;
  }
  // Images copied beside the file are named by their bare names from now on, also when
  // the file itself could not be written.
  params_->Loading = true;
  for (int row = 0; row < kThemeRowCount && row < vledtTheme->RowCount(); ++row) {
    const QString value = Q(values[static_cast<std::size_t>(row)]);
    if (TThemeSet[row].Kind == tkImage && vledtTheme->Cells(kValueCol, row) != value) {
      vledtTheme->SetCells(kValueCol, row, value);
    }
  }
  params_->Loading = false;
  if (!ok) std::fprintf(stderr, "SkinForge: saving %s failed: %s\n", path.c_str(), error.c_str());
  // Saving the input method's current theme needs no notice: the input method reads a
  // theme's file when it loads the theme, and nothing here keeps a copy of it.
  if (withMessage) {
    Message("文件保存", ok ? "文件保存成功！" : "文件保存失败！", ok ? miInformation : miError);
  }
  return ok ? SaveOutcome::kSaved : SaveOutcome::kFailed;
}

void TF_SkinForge::SaveThemeIniAs() {
  QString name = Q("theme.ini");
  if (!dialogs_.ExecuteFileDialog(this, Q("ini"), Q(kIniFilter), QString(), Q(kIniTitle), name,
                                  false, true, false, false)) {
    return;
  }
  const std::string file = name.toStdString();
  // Refused, nothing is written or copied: bare image names still belong to the current
  // file, which stays. Otherwise images copied there are named by their bare names now,
  // so that file is the one they belong to, whether or not theme.ini itself could be
  // written.
  if (WriteThemeIni(file, true, true) != SaveOutcome::kRefused) SetCurrentFile(file);
}

void TF_SkinForge::Export(bool oldFormat) {
  // The name as the last apply of the grid left it in the record.
  QString file = Q(ExportFileName(SlotToString(params_->Record().ThemeName)));
  if (!dialogs_.ExecuteFileDialog(this, Q("qsk"), Q("主题文件(*.qsk)|*.qsk"), QString(),
                                  Q("导出主题文件"), file, false, true, false, false)) {
    return;
  }
  std::string error;
  TImageRefusal refusal;
  const bool ok = ExportThemePack(params_->Values(), CurrentFile(), params_->Record(),
                                  file.toStdString(), oldFormat, &error, &refusal);
  if (refusal.Fault != TImageFault::kNone) {
    // An image row that names no picture is refused before anything is written, and the
    // user learns which row and file it is.
    std::fprintf(stderr, "SkinForge: exporting %s refused: %s\n", file.toLocal8Bit().constData(),
                 error.c_str());
    dialogs_.ShowMessageBox(this, Q(kMessageCaption), Q("主题导出"),
                            Q("主题导出失败！\n%1").arg(Q(refusal.ChineseText())), mbOk, miError);
    return;
  }
  if (!ok) {
    std::fprintf(stderr, "SkinForge: exporting %s failed: %s\n", file.toLocal8Bit().constData(),
                 error.c_str());
  }
  Message("主题导出", ok ? "主题导出成功！" : "主题导出失败！", ok ? miInformation : miError);
}

void TF_SkinForge::Message(const char *instruction, const char *text, int icon) {
  dialogs_.ShowMessageBox(this, Q(kMessageCaption), Q(instruction), Q(text), mbOk, icon);
}

void TF_SkinForge::BringToFront() {
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
  // The requests go out now, not with the next round of the event loop.
  QGuiApplication::sync();
}

// ---- Handlers -----------------------------------------------------------------------------

void TF_SkinForge::btnNewClick() {
  NewTheme();
}

void TF_SkinForge::btnOpenClick() {
  OpenThemeIni(std::string());
  lvwThemes->clearSelection();
}

void TF_SkinForge::btnSaveClick() {
  if (CheckRequired()) SaveThemeIni(CurrentFile(), true, true);
}

void TF_SkinForge::btnSaveAsClick() {
  if (CheckRequired()) SaveThemeIniAs();
}

void TF_SkinForge::btnExportClick() {
  if (CheckRequired()) ExportPack();
}

void TF_SkinForge::btnExportOldClick() {
  if (CheckRequired()) ExportPackOld();
}

void TF_SkinForge::btnRefreshClick() {
  const QList<QTreeWidgetItem *> selected = lvwThemes->selectedItems();
  const QString caption = selected.isEmpty() ? QString() : selected.first()->text(0);
  RefreshThemeList();
  if (caption.isEmpty()) return;
  for (int i = 0; i < lvwThemes->topLevelItemCount(); ++i) {
    QTreeWidgetItem *item = lvwThemes->topLevelItem(i);
    if (item->text(0).compare(caption, Qt::CaseInsensitive) == 0) {
      lvwThemes->setCurrentItem(item);
      break;
    }
  }
}

void TF_SkinForge::btnExitClick() {
  close();
}

void TF_SkinForge::lvwThemesDblClick() {
  QTreeWidgetItem *item = lvwThemes->currentItem();
  if (item == nullptr || !item->isSelected()) return;
  const QString ini = item->data(0, Qt::UserRole).toString();
  if (!ini.isEmpty()) OpenThemeIni(ini.toStdString());
}

// ---- Placement and keys -----------------------------------------------------------------

void TF_SkinForge::PlaceCentred(const QMargins &frame) {
  const QScreen *screen = this->screen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  const int outerWidth = width() + frame.left() + frame.right();
  const int outerHeight = height() + frame.top() + frame.bottom();
  setGeometry(area.x() + (area.width() - outerWidth) / 2 + frame.left(),
              area.y() + (area.height() - outerHeight) / 2 + frame.top(), width(), height());
}

void TF_SkinForge::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  placement_->Shown();
}

bool TF_SkinForge::eventFilter(QObject *watched, QEvent *event) {
  if (watched == lvwThemes && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      lvwThemesDblClick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace themetool
