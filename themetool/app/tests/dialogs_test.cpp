// The Qt dialogs behind TDialogs, driven on the offscreen platform: each test answers the
// dialog from a timer once it is showing.
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "themetool/app/uQtDialogs.h"

using namespace themetool;

// Each test arms AnswerNext before making the blocking TQtDialogs call. The dialog runs its own
// modal loop, and the answering timer fires inside that loop, so the call under test returns only
// after the callback has answered.
class DialogsTest : public QObject {
  Q_OBJECT

 private:
  // Runs answer(dialog) on the first modal dialog of type T once it shows.
  template <typename T>
  static void AnswerNext(std::function<void(T *)> answer) {
    // The timer has no parent and frees itself with deleteLater once it has found its dialog. It
    // polls every 20 ms because the dialog becomes the active modal widget only after the call
    // under test has entered its loop.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
      // qobject_cast gives null while no modal widget is up, or while one of another type is up,
      // so those ticks do nothing.
      if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
        // Stopping the timer before answering makes the callback run only once, even if answering
        // spins events before the timer is deleted.
        timer->stop();
        timer->deleteLater();
        answer(dialog);
      }
    });
    timer->start();
  }

 private slots:
  // Each row maps a "description|pattern" string to Qt name filters. A description that already
  // carries its pattern in parentheses is kept as it is. Otherwise the patterns are appended in
  // parentheses with ';' turned into spaces, so "Pictures|*.png;*.jpg" becomes "Pictures (*.png
  // *.jpg)". A null string gives no filters.
  void filtersBecomeQtNameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("filters");
    QTest::newRow("description with its pattern") << QStringLiteral("定义文件(*.ini)|*.ini")
                                                  << QStringList{QStringLiteral("定义文件(*.ini)")};
    QTest::newRow("plain description") << QStringLiteral("Pictures|*.png;*.jpg")
                                       << QStringList{QStringLiteral("Pictures (*.png *.jpg)")};
    QTest::newRow("two pairs") << QStringLiteral("主题文件(*.qsk)|*.qsk|All|*")
                               << QStringList{QStringLiteral("主题文件(*.qsk)"),
                                              QStringLiteral("All (*)")};
    QTest::newRow("none") << QString() << QStringList{};
  }
  void filtersBecomeQtNameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, filters);
    QCOMPARE(FileDialogFilters(filter), filters);
  }

  // Each row gives the mb flag mask, the Qt standard button to click and the mr result expected. A
  // mask of 0 still shows one Ok button, which answers mrOk.
  void messageBoxShowsItsTextsAndAnswersThePressedButton_data() {
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("press");  // QMessageBox::StandardButton
    QTest::addColumn<int>("result");
    QTest::newRow("ok") << int(mbOk) << int(QMessageBox::Ok) << int(mrOk);
    QTest::newRow("yes") << int(mbYes | mbNo) << int(QMessageBox::Yes) << int(mrYes);
    QTest::newRow("no") << int(mbYes | mbNo | mbCancel) << int(QMessageBox::No) << int(mrNo);
    QTest::newRow("cancel") << int(mbOk | mbCancel) << int(QMessageBox::Cancel) << int(mrCancel);
    QTest::newRow("retry") << int(mbRetry | mbCancel) << int(QMessageBox::Retry) << int(mrRetry);
    QTest::newRow("no buttons given") << 0 << int(QMessageBox::Ok) << int(mrOk);
  }
  void messageBoxShowsItsTextsAndAnswersThePressedButton() {
    QFETCH(int, buttons);
    QFETCH(int, press);
    QFETCH(int, result);
    QString title, text, informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttonCount = 0;
    // The texts are read inside the callback because the box exists only while ShowMessageBox
    // runs. The captured locals outlive the callback, since the call blocks until the click.
    AnswerNext<QMessageBox>([&](QMessageBox *box) {
      title = box->windowTitle();
      text = box->text();
      informative = box->informativeText();
      icon = box->icon();
      buttonCount = box->buttons().size();
      // button() returns null for a button the box does not show, so each row presses a button its
      // mask includes, or Ok for the empty mask.
      box->button(QMessageBox::StandardButton(press))->click();
    });
    TQtDialogs dialogs;
    QCOMPARE(dialogs.ShowMessageBox(nullptr, QStringLiteral("澜岫拼音输入法-提示信息"),
                                    QStringLiteral("文件保存"),
                                    QStringLiteral("<b>文件</b>保存成功！"), buttons, miError),
             result);
    QCOMPARE(title, QStringLiteral("澜岫拼音输入法-提示信息"));
    QCOMPARE(text, QStringLiteral("文件保存"));
    QCOMPARE(informative, QStringLiteral("<b>文件</b>保存成功！"));
    // miError is shown as QMessageBox::Critical.
    QCOMPARE(icon, QMessageBox::Critical);
    // One button is expected per set flag, with at least one. For example, mbYes|mbNo|mbCancel
    // gives 3, and 0 gives max(1, 0) = 1.
    QCOMPARE(buttonCount, std::max(1, int(qPopulationCount(quint32(buttons)))));
  }

  // The informative text holds tags, and the box must show them as literal characters rather than
  // as formatting.
  void messageTextIsNeverMarkup() {
    bool plain = false;
    AnswerNext<QMessageBox>([&](QMessageBox *box) {
      plain = box->textFormat() == Qt::PlainText;
      box->button(QMessageBox::Ok)->click();
    });
    TQtDialogs dialogs;
    dialogs.ShowMessageBox(nullptr, QStringLiteral("c"), QString(), QStringLiteral("<i>x</i>"),
                           mbOk, miInformation);
    QVERIFY(plain);
  }

  // A rejected dialog makes ExecuteFileDialog return false and leaves the name as passed in. The
  // captured settings show that the one filter pair, the title and the default suffix reached the
  // dialog, and that it only accepts an existing file.
  void cancelledFileDialogKeepsTheName() {
    QStringList filters;
    QString title, suffix;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    AnswerNext<QFileDialog>([&](QFileDialog *dialog) {
      filters = dialog->nameFilters();
      title = dialog->windowTitle();
      suffix = dialog->defaultSuffix();
      mode = dialog->fileMode();
      dialog->reject();
    });
    TQtDialogs dialogs;
    QString name = QStringLiteral("theme.ini");
    QVERIFY(!dialogs.ExecuteFileDialog(
        nullptr, QStringLiteral("ini"), QStringLiteral("定义文件(*.ini)|*.ini"), QString(),
        QStringLiteral("选择定义文件"), name, true, false, false, true));
    QCOMPARE(name, QStringLiteral("theme.ini"));
    QCOMPARE(filters.size(), 1);  // one file type offered
    QCOMPARE(title, QStringLiteral("选择定义文件"));
    QCOMPARE(suffix, QStringLiteral("ini"));
    QCOMPARE(mode, QFileDialog::ExistingFile);
  }

  // In save mode the user picks a name without an extension. The path comes back with the "qsk"
  // default suffix appended, and Qt's overwrite confirmation stays on.
  void confirmedSaveDialogGivesThePathWithItsExtension() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    bool asksBeforeReplacing = false;
    AnswerNext<QFileDialog>([&](QFileDialog *dialog) {
      asksBeforeReplacing = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
      dialog->selectFile(dir.filePath(QStringLiteral("导出")));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    TQtDialogs dialogs;
    QString name = QStringLiteral("默认主题.qsk");
    QVERIFY(dialogs.ExecuteFileDialog(
        nullptr, QStringLiteral("qsk"), QStringLiteral("主题文件(*.qsk)|*.qsk"), QString(),
        QStringLiteral("导出主题文件"), name, false, true, false, false));
    // The chosen base name plus the default suffix gives dir/导出.qsk.
    QCOMPARE(name, dir.filePath(QStringLiteral("导出.qsk")));
    QVERIFY(asksBeforeReplacing);
  }

  // Colours travel as int32_t laid out as 0x00BBGGRR. So 0x00FF8000 shows as QColor(0x00, 0x80,
  // 0xFF), and picking (0x12, 0x34, 0x56) writes back 0x00563412.
  void colourDialogSpeaksWindowsColours() {
    QColor shown;
    AnswerNext<QColorDialog>([&](QColorDialog *dialog) {
      shown = dialog->currentColor();
      dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
      dialog->accept();
    });
    TQtDialogs dialogs;
    int32_t colour = 0x00FF8000;  // blue 0xFF, green 0x80, red 0x00
    QVERIFY(dialogs.ExecuteColorDialog(nullptr, colour));
    QCOMPARE(shown, QColor(0x00, 0x80, 0xFF));
    QCOMPARE(colour, 0x00563412);

    // A second call on the same object: rejecting returns false and leaves kNoColor untouched.
    AnswerNext<QColorDialog>([](QColorDialog *dialog) { dialog->reject(); });
    int32_t none = kNoColor;
    QVERIFY(!dialogs.ExecuteColorDialog(nullptr, none));
    QCOMPARE(none, kNoColor);
  }

  // QColorDialog's custom colours are static, so they are shared by every dialog in the process
  // for as long as it runs.
  void customColoursStayForTheSession() {
    // The first dialog starts with white custom colours; the user adds one with the
    // dialog's own button.
    const QColor picked(0x20, 0x60, 0xC0);
    QList<QColor> first, second;
    AnswerNext<QColorDialog>([&](QColorDialog *dialog) {
      // The custom slots are recorded before the button adds to them.
      for (int i = 0; i < QColorDialog::customCount(); ++i) first << QColorDialog::customColor(i);
      dialog->setCurrentColor(picked);
      const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
      // The add button is found by its label with the '&' mnemonic markers removed. The match on
      // "Custom" depends on the English label, and if no button matches, nothing is clicked and
      // the check below fails.
      auto add = std::find_if(buttons.begin(), buttons.end(), [](QPushButton *b) {
        return b->text().remove(QLatin1Char('&')).contains(QStringLiteral("Custom"));
      });
      if (add != buttons.end()) (*add)->click();
      dialog->accept();
    });
    TQtDialogs dialogs;
    int32_t colour = kNoColor;
    QVERIFY(dialogs.ExecuteColorDialog(nullptr, colour));
    QCOMPARE(first.size(), QColorDialog::customCount());
    for (const QColor &c : first) QCOMPARE(c, QColor(Qt::white));
    // Adding the first custom colour fills slot 0.
    QVERIFY(QColorDialog::customColor(0) == picked);  // the button reached the dialog

    // A later dialog, from another TQtDialogs too, still offers it.
    AnswerNext<QColorDialog>([&](QColorDialog *dialog) {
      for (int i = 0; i < QColorDialog::customCount(); ++i) second << QColorDialog::customColor(i);
      dialog->reject();
    });
    // A new TQtDialogs still offers the picked colour, which shows that the custom colours are not
    // held per instance.
    TQtDialogs later;
    QVERIFY(!later.ExecuteColorDialog(nullptr, colour));
    QVERIFY2(second.contains(picked), "the custom colour picked before is gone");
  }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
