// The editor window driven as a user drives it, on Qt's offscreen platform: start-up with
// and without installed themes, the theme list, the required theme name, open, new, save,
// save as and both exports, with every dialog answered by the recording dialogs. Packed
// files are checked byte for byte by the independent reader (qsk_reader.py). What image
// rows may name is tested in skinforge_image_rows_test.cpp.
#include <sys/stat.h>

#include <QLineEdit>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "themetool/app/tests/support/skinforge_fixture.h"
#include "themetool/app/uListEditor_inplace.h"
#include "themetool/app/uSkinForge.h"
#include "themetool/uConfig.h"
#include "themetool/uPubDefs.h"
#include "themetool/uThemeFiles.h"
#include "themetool/uThemeIni.h"

using themetool::TF_SkinForge;
using namespace themetool::testing;
namespace fs = std::filesystem;

namespace {

// Pixels of the text-only picture that are not its background (the cell's colour at its
// right end) and differ in the picture with the swatches: text the swatch covers.
int CoveredTextPixels(const QImage &textOnly, const QImage &withSwatch, const QRect &cell) {
  const QColor background = textOnly.pixelColor(cell.right() - 2, cell.center().y());
  int covered = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QColor ink = textOnly.pixelColor(x, y);
      if (ink != background && withSwatch.pixelColor(x, y) != ink) ++covered;
    }
  }
  return covered;
}

bool Shows(const QImage &image, const QRect &area, const QColor &colour) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixelColor(x, y) == colour) return true;
    }
  }
  return false;
}

}  // namespace

class SkinForgeWindowTest : public QObject, protected TSkinForgeFixture {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(SetUpWorld()); }
  void cleanup() { TearDownWorld(); }

  void layoutAsDesigned() {
    InstallTheme("蓝天", "主题名称=蓝天\r\n");
    TF_SkinForge &w = Start();
    QCOMPARE(w.windowTitle(), Q("澜岫拼音输入法 - 主题制作"));
    QCOMPARE(w.size(), QSize(807, 628));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    const struct {
      QWidget *control;
      QRect bounds;
      const char *text;
    } controls[] = {
        {w.grpThemes, {8, 8, 234, 586}, "主题列表－[鼠标双击选取]"},
        {w.lvwThemes, {9, 20, 214, 557}, ""},
        {w.gbxExample, {248, 8, 545, 270}, "示例图"},
        {w.gbxThemeSet, {248, 280, 545, 314}, "主题参数"},
        {w.vledtTheme, {10, 15, 527, 290}, ""},
        {w.btnNew, {272, 479, 76, 21}, "新建(&N)..."},
        {w.btnRefresh, {8, 600, 100, 21}, "刷新列表(&R)"},
        {w.btnOpen, {248, 600, 76, 21}, "打开(&O)..."},
        {w.btnSave, {326, 600, 76, 21}, "保存(&S)..."},
        {w.btnSaveAs, {405, 600, 76, 21}, "另存(&A)..."},
        {w.btnExport, {484, 600, 76, 21}, "导出(&E)..."},
        {w.btnExportOld, {562, 600, 140, 21}, "导出旧版qsk文件(&P)..."},
        {w.btnExit, {704, 600, 76, 21}, "退出(&X)"},
    };
    for (const auto &c : controls) {
      QCOMPARE(c.control->geometry(), c.bounds);
      QString text;
      if (auto *group = qobject_cast<QGroupBox *>(c.control)) text = group->title();
      if (auto *button = qobject_cast<QPushButton *>(c.control)) text = button->text();
      QCOMPARE(text, Q(c.text));
    }
    QCOMPARE(w.btnExportOld->toolTip(), Q("导出6.5版本之前程序支持的主题"));
    // Tab order: the list, the preview's controls, the grid, then the buttons.
    const QList<QWidget *> order = {w.lvwThemes,
                                    w.gbxExample->scrlbxImage,
                                    w.gbxExample->rbHorizontal,
                                    w.gbxExample->rbVertical,
                                    w.gbxExample->rbExpand,
                                    w.gbxExample->chkAssistLine,
                                    w.vledtTheme,
                                    w.btnNew,
                                    w.btnRefresh,
                                    w.btnOpen,
                                    w.btnSave,
                                    w.btnSaveAs,
                                    w.btnExport,
                                    w.btnExportOld,
                                    w.btnExit};
    QList<QWidget *> chain;
    for (QWidget *next = order.first(); chain.size() < order.size();
         next = next->nextInFocusChain()) {
      if (order.contains(next)) chain.append(next);
    }
    QCOMPARE(chain, order);
    // 新建 lies under the parameter group: its accelerator reaches it.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(!w.CurrentFile().empty());
    QTest::keyClick(&w, Qt::Key_N, Qt::AltModifier);
    QTRY_VERIFY(w.CurrentFile().empty());  // an accelerator clicks after a short delay
  }

  void startWithoutThemes() {
    TStderrCapture capture(Path("stderr.txt"));
    TF_SkinForge &w = Start();
    // Why the list is empty: the folder searched and the variable that names another.
    const std::string said = capture.Take();
    QVERIFY2(said.find(ThemeRoot()) != std::string::npos, said.c_str());
    QVERIFY2(said.find("MORVIK_COMMON_DATA is " + Path("common")) != std::string::npos,
             said.c_str());
    QCOMPARE(w.lvwThemes->topLevelItemCount(), 0);
    QCOMPARE(w.vledtTheme->RowCount(), themetool::kThemeRowCount);
    for (int row = 0; row < themetool::kThemeRowCount; ++row) QVERIFY(Cell(row).isEmpty());
    QVERIFY(w.CurrentFile().empty());
    QVERIFY(!w.btnSave->isEnabled());
    QVERIFY(!Drawn());  // nothing is drawn until a theme is opened or made
    QVERIFY(dialogs_->Messages.empty());
    // 新建 fills the record with the defaults and draws them.
    w.btnNew->click();
    QVERIFY(Drawn());
    QVERIFY(w.CurrentFile().empty());
  }

  void startWithThemes() {
    InstallTheme("蓝天", "主题名称=蓝天\r\n输入栏背景图=bg.png\r\n");
    const std::string ini = InstallDefaultTheme();
    TF_SkinForge &w = Start();
    QCOMPARE(w.lvwThemes->topLevelItemCount(), 2);
    QTreeWidgetItem *first = w.lvwThemes->topLevelItem(0);
    QCOMPARE(first->text(0), Q(kDefault));
    QVERIFY(first->isSelected());
    QCOMPARE(w.CurrentFile(), ini);
    QCOMPARE(Cell(kName), Q(kDefault));
    QCOMPARE(Cell(kInputBack), Q("input_bg.png"));
    QVERIFY(w.btnSave->isEnabled());
    QVERIFY(Drawn());
    QCOMPARE(themetool::SlotToString(w.Params().Record().ThemeName), std::string(kDefault));
    QCOMPARE(w.Params().Record().DemoSettingD, 127);
    QCOMPARE(w.Params().Record().DemoSettingC, 1);
  }

  void themesLeftOutOfTheListAreExplained() {
    InstallTheme("无图", "主题名称=无图\r\n输入栏背景图=gone.png\r\n");
    InstallTheme("无名", "作者=某人\r\n");
    InstallTheme("重名", "主题名称=蓝天\r\n");
    InstallTheme("蓝天", "主题名称=蓝天\r\n");
    fs::create_directories(ThemeRoot() + "/空");
    TStderrCapture capture(Path("stderr.txt"));
    TF_SkinForge &w = Start();
    const std::string said = capture.Take();
    QCOMPARE(w.lvwThemes->topLevelItemCount(), 1);
    const std::string root = ThemeRoot() + "/";
    for (const std::string &expected :
         {root + "无图/theme.ini: 输入栏背景图 names " + root + "无图/gone.png",
          root + "无名/theme.ini: 主题名称 is empty", root + "空/theme.ini: no such file",
          std::string("the theme 蓝天 is listed already from ")}) {
      QVERIFY2(said.find(expected) != std::string::npos, (expected + "\nin:\n" + said).c_str());
    }
    QVERIFY2(said.find("no theme found") == std::string::npos, said.c_str());
  }

  void gridRowsFitTheFontAndSwatchesLeaveValuesReadable() {
    InstallDefaultTheme();
    TF_SkinForge &w = Start();
    themetool::TListEditor *grid = w.vledtTheme;
    const auto cellOf = [grid](int row, int col) {
      return grid->visualRect(grid->model()->index(row, col));
    };
    // The grid as it opens shows at least 15 whole rows.
    grid->scrollToTop();
    int whole = 0;
    for (int row = 0; row < grid->RowCount(); ++row) {
      whole += grid->viewport()->rect().contains(cellOf(row, 0));
    }
    QVERIFY2(whole >= 15, qPrintable(QStringLiteral("%1 whole rows").arg(whole)));

    // Every colour row with a value as wide as a colour text gets: the swatch is drawn,
    // and no pixel of the value's text changes when it is.
    const char *texts[] = {"0x2060C0", "16777215", "$FFFFFF", "0x0080FF", "255"};
    std::vector<int> colourRows;
    for (int row = 0; row < themetool::kThemeRowCount; ++row) {
      if (themetool::TThemeSet[row].Kind == themetool::tkColor) colourRows.push_back(row);
    }
    QCOMPARE(colourRows.size(), size_t{10});  // 主题背景色 and the nine of the record
    QVERIFY(grid->SelectCell(1, 1));  // a text row is current: the colour rows draw themselves
    for (std::size_t i = 0; i < colourRows.size(); ++i) {
      SetCell(colourRows[i], texts[i % std::size(texts)]);
    }
    for (const int row : colourRows) {
      grid->scrollTo(grid->model()->index(row, 1));
      const QRect cell = cellOf(row, 1);
      const auto drawCell = grid->OnDrawCell;
      grid->OnDrawCell = nullptr;
      const QImage textOnly = grid->viewport()->grab().toImage();
      grid->OnDrawCell = drawCell;
      const QImage withSwatch = grid->viewport()->grab().toImage();
      const std::optional<QColor> swatch = [&]() -> std::optional<QColor> {
        const int32_t bgr = themetool::TextToColor(Cell(row).toStdString(), 0);
        return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
      }();
      QVERIFY2(Shows(withSwatch, cell, *swatch), qPrintable(Cell(row)));
      QVERIFY2(CoveredTextPixels(textOnly, withSwatch, cell) == 0,
               qPrintable(QStringLiteral("row %1: %2 covered").arg(row).arg(Cell(row))));
    }

    // Also while the user types it, in the cell's editor (the grid has had the focus, so
    // its first focus does not move the current cell meanwhile).
    const int row = colourRows[1];
    grid->setFocus();
    QVERIFY(grid->SelectCell(1, row));
    auto *ellipsis = qobject_cast<themetool::TInplaceEllipsis *>(grid->InplaceEditor());
    QVERIFY(ellipsis);
    QLineEdit *edit = ellipsis->Edit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral("0x2060C0"));
    QCOMPARE(grid->Row(), row);
    QCOMPARE(Cell(row), Q("0x2060C0"));
    const auto drawEditor = grid->OnDrawEditor;
    grid->OnDrawEditor = nullptr;
    const QImage typedOnly = edit->grab().toImage();
    grid->OnDrawEditor = drawEditor;
    const QImage typed = edit->grab().toImage();
    QVERIFY(Shows(typed, typed.rect(), QColor(0x20, 0x60, 0xC0)));
    QCOMPARE(CoveredTextPixels(typedOnly, typed, typed.rect().adjusted(1, 1, -1, -1)), 0);
  }

  void enterOpensLikeADoubleClick() {
    const std::string blue = InstallTheme("蓝天", "主题名称=蓝天\r\n输入栏背景图=bg.png\r\n");
    const std::string ini = InstallDefaultTheme();
    TF_SkinForge &w = Start();
    w.lvwThemes->setFocus();
    w.lvwThemes->setCurrentItem(w.lvwThemes->topLevelItem(1));
    QTest::keyClick(w.lvwThemes, Qt::Key_Return);
    QCOMPARE(w.CurrentFile(), blue);
    QCOMPARE(Cell(kName), Q("蓝天"));
    QCOMPARE(Cell(kVertBack), Q("bg.png"));  // no vertical background: the twins fill in
    // The same as a double click on the other item.
    QTreeWidgetItem *item = w.lvwThemes->topLevelItem(0);
    const QRect rect = w.lvwThemes->visualItemRect(item);
    QTest::mouseClick(w.lvwThemes->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(w.lvwThemes->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(w.CurrentFile(), ini);
    // Nothing selected: Enter opens nothing.
    w.lvwThemes->clearSelection();
    QTest::keyClick(w.lvwThemes, Qt::Key_Enter);
    QCOMPARE(w.CurrentFile(), ini);
    // 刷新列表 keeps the selection by its caption; the grid stays.
    w.lvwThemes->setCurrentItem(w.lvwThemes->topLevelItem(1));
    SetCell(kName, "changed");
    w.btnRefresh->click();
    QCOMPARE(w.lvwThemes->selectedItems().size(), 1);
    QCOMPARE(w.lvwThemes->selectedItems().first()->text(0), Q("蓝天"));
    QCOMPARE(Cell(kName), Q("changed"));
  }

  void aBlankThemeNameStopsSaveAndExport() {
    InstallDefaultTheme();
    TF_SkinForge &w = Start();
    for (QPushButton *button : {w.btnSave, w.btnSaveAs, w.btnExport, w.btnExportOld}) {
      SetCell(kName, "  ");
      w.vledtTheme->SelectCell(1, 3);
      dialogs_->Messages.clear();
      dialogs_->FileAnswers = {Q(Path("never.ini").c_str())};
      button->click();
      QCOMPARE(dialogs_->Messages.size(), size_t{1});
      const auto &message = dialogs_->Messages.front();
      QCOMPARE(message.caption, Q("澜岫拼音输入法-提示信息"));
      QCOMPARE(message.instruction, Q("主题定义不完整"));
      QCOMPARE(message.text, Q("“主题名称”不能为空！"));
      QCOMPARE(message.icon, int(themetool::miInformation));
      QCOMPARE(w.vledtTheme->Row(), 0);
      QCOMPARE(dialogs_->FileAnswers.size(), size_t{1});  // no file dialog was shown
      dialogs_->FileAnswers.clear();
    }
    QVERIFY(!fs::exists(Path("never.ini")));
  }

  void savingCopiesImagesOnlyWhenTheyComeFromElsewhere() {
    const std::string ini = InstallDefaultTheme();
    const std::string folder = fs::path(ini).parent_path().string();
    TF_SkinForge &w = Start();
    const ino_t image = Inode(folder + "/input_bg.png");
    SetCell(kName, "默认主题2");
    w.btnSave->click();
    QCOMPARE(LastMessage(), Q("文件保存成功！"));
    QCOMPARE(dialogs_->Messages.back().instruction, Q("文件保存"));
    QCOMPARE(Inode(folder + "/input_bg.png"), image);  // nothing copied, not even in place
    std::vector<std::string> values;
    std::string error;
    QVERIFY(themetool::ReadThemeValues(ini, values, error));
    QCOMPARE(values[kName], std::string("默认主题2"));
    QCOMPARE(ReadAll(ini).substr(0, 2), std::string("\xFF\xFE"));

    // Saved elsewhere: every image comes along and the rows name them bare; that file is
    // the current one now.
    fs::create_directories(Path("elsewhere"));
    const std::string other = Path("elsewhere/theme.ini");
    SetCell(kStatusButton, (folder + "/status_buttons.png").c_str());
    dialogs_->FileAnswers = {Q(other.c_str())};
    w.btnSaveAs->click();
    QCOMPARE(dialogs_->FileDialogs.back().title, Q("选择定义文件"));
    QCOMPARE(dialogs_->FileDialogs.back().fileName, Q("theme.ini"));
    QVERIFY(dialogs_->FileDialogs.back().overwritePrompt);
    QCOMPARE(LastMessage(), Q("文件保存成功！"));
    QCOMPARE(w.CurrentFile(), other);
    for (const char *name : {"input_bg.png", "input_vbg.png", "center_line.png", "vcenter_line.png",
                             "status_bg.png", "status_buttons.png"}) {
      QCOMPARE(ReadAll(Path("elsewhere/") + name), ReadAll(folder + "/" + name));
    }
    QCOMPARE(Cell(kStatusButton), Q("status_buttons.png"));
    QVERIFY(themetool::ReadThemeValues(other, values, error));
    QCOMPARE(values[kStatusButton], std::string("status_buttons.png"));
  }

  void savingOverAReadOnlyFile() {
    const std::string ini = InstallTheme("蓝天", "主题名称=蓝天\r\n");
    TF_SkinForge &w = Start();
    QCOMPARE(w.CurrentFile(), ini);
    QCOMPARE(::chmod(ini.c_str(), 0444), 0);
    SetCell(kName, "晴空");
    w.btnSave->click();
    QCOMPARE(LastMessage(), Q("文件保存成功！"));
    std::vector<std::string> values;
    std::string error;
    QVERIFY(themetool::ReadThemeValues(ini, values, error));
    QCOMPARE(values[kName], std::string("晴空"));
  }

  void anEmptyImageRowKeepsTheFilesKey() {
    const std::string ini =
        InstallTheme("蓝天", "主题名称=蓝天\r\n输入栏背景图=bg.png\r\n状态栏按钮图=bg.png\r\n");
    TF_SkinForge &w = Start();
    SetCell(kStatusButton, "");
    w.btnSave->click();
    QCOMPARE(LastMessage(), Q("文件保存成功！"));
    std::vector<std::string> values;
    std::string error;
    QVERIFY(themetool::ReadThemeValues(ini, values, error));
    QCOMPARE(values[kStatusButton], std::string("bg.png"));
  }

  void aFileThatCannotBeReadLeavesTheGrid() {
    const std::string ini = InstallTheme("蓝天", "主题名称=蓝天\r\n");
    TF_SkinForge &w = Start();
    SetCell(kInputBack, "mine.png");
    fs::create_directories(Path("folder.ini"));  // exists, but is no file
    dialogs_->FileAnswers = {Q(Path("folder.ini").c_str())};
    w.btnOpen->click();
    QCOMPARE(dialogs_->FileDialogs.back().title, Q("选择定义文件"));
    QVERIFY(dialogs_->FileDialogs.back().mustExist);
    QCOMPARE(dialogs_->Messages.back().icon, int(themetool::miError));
    QCOMPARE(Cell(kName), Q("蓝天"));
    QCOMPARE(Cell(kInputBack), Q("mine.png"));
    QCOMPARE(w.CurrentFile(), ini);
    // Cancelled: nothing changes, and the list's selection is cleared.
    w.lvwThemes->setCurrentItem(w.lvwThemes->topLevelItem(0));
    w.btnOpen->click();
    QCOMPARE(w.CurrentFile(), ini);
    QVERIFY(w.lvwThemes->selectedItems().isEmpty());
    // A missing file named by the list changes nothing either.
    w.OpenThemeIni(Path("missing/theme.ini"));
    QCOMPARE(w.CurrentFile(), ini);
  }

  void newThemeEmptiesTheGrid() {
    InstallDefaultTheme();
    TF_SkinForge &w = Start();
    RemoveDump();
    w.btnNew->click();
    for (int row = 0; row < themetool::kThemeRowCount; ++row) QVERIFY(Cell(row).isEmpty());
    QVERIFY(w.CurrentFile().empty());
    QVERIFY(!w.btnSave->isEnabled());
    QVERIFY(Drawn());
    QVERIFY(themetool::SlotToString(w.Params().Record().ThemeName).empty());
  }

  void exportInBothFormats_data() {
    QTest::addColumn<bool>("oldFormat");
    QTest::newRow("current") << false;
    QTest::newRow("old") << true;
  }
  void exportInBothFormats() {
    QFETCH(bool, oldFormat);
    const std::string ini = InstallDefaultTheme();
    const std::string folder = fs::path(ini).parent_path().string();
    TF_SkinForge &w = Start();
    // An image named by its full path stays so in the grid; the pack holds its bare name.
    SetCell(kStatusButton, (folder + "/status_buttons.png").c_str());
    const std::vector<std::string> before = w.Params().Values();
    const auto record = std::make_unique<themetool::TIMConfigRecord>(w.Params().Record());
    const std::string qsk = Path("out/默认主题.qsk");
    fs::create_directories(Path("out"));
    dialogs_->FileAnswers = {Q(qsk.c_str())};
    (oldFormat ? w.btnExportOld : w.btnExport)->click();
    const auto &dialog = dialogs_->FileDialogs.back();
    QCOMPARE(dialog.title, Q("导出主题文件"));
    QCOMPARE(dialog.fileName, Q("默认主题.qsk"));
    QCOMPARE(dialog.filter, Q("主题文件(*.qsk)|*.qsk"));
    QVERIFY(dialog.overwritePrompt);
    QCOMPARE(LastMessage(), Q("主题导出成功！"));
    QCOMPARE(dialogs_->Messages.back().instruction, Q("主题导出"));
    QCOMPARE(dialogs_->Messages.back().icon, int(themetool::miInformation));

    // What theme.ini must hold, written apart in the format's encoding.
    fs::create_directories(Path("expect"));
    std::vector<std::string> values = before;
    std::string error;
    QVERIFY(themetool::SaveThemeValues(Path("expect/theme.ini"), ini, values, !oldFormat, nullptr,
                                       &error));
    QVERIFY(ReaderAccepts(qsk, oldFormat ? "old" : "current", kDefault,
                          {{"theme.ini", Path("expect/theme.ini")},
                           {"input_bg.png", folder + "/input_bg.png"},
                           {"input_vbg.png", folder + "/input_vbg.png"},
                           {"center_line.png", folder + "/center_line.png"},
                           {"vcenter_line.png", folder + "/vcenter_line.png"},
                           {"status_bg.png", folder + "/status_bg.png"},
                           {"status_buttons.png", folder + "/status_buttons.png"}}));
    QCOMPARE(ReadAll(Path("expect/theme.ini")).substr(0, 2) == "\xFF\xFE", !oldFormat);
    // The window's grid and record are as they were; the temporary folder is gone.
    QCOMPARE(w.Params().Values(), before);
    QCOMPARE(std::memcmp(record.get(), &w.Params().Record(), sizeof(*record)), 0);
    QVERIFY(fs::is_empty(Path("tmp")));
  }

  void aFailedExportKeepsTheOldPack() {
    InstallDefaultTheme();
    TF_SkinForge &w = Start();
    const std::string qsk = Path("old.qsk");
    WriteAll(qsk, "an older pack");
    WriteAll(Path("not-a-folder"), "");
    qputenv("TMPDIR", QByteArray::fromStdString(Path("not-a-folder")));
    dialogs_->FileAnswers = {Q(qsk.c_str())};
    w.btnExport->click();
    QCOMPARE(LastMessage(), Q("主题导出失败！"));
    QCOMPARE(dialogs_->Messages.back().icon, int(themetool::miError));
    QCOMPARE(ReadAll(qsk), std::string("an older pack"));
    // Cancelling the dialog ends the export without a message.
    dialogs_->Messages.clear();
    w.btnExportOld->click();
    QVERIFY(dialogs_->Messages.empty());
  }
};

QTEST_MAIN(SkinForgeWindowTest)
#include "skinforge_window_test.moc"
