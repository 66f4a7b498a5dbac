// The lookup window's desktop actions (copy, type into the active window, web search) on
// the offscreen platform, typing into a recording desktop. GLYPHDEX_TEST_DATA names the
// folder that holds morvik6/zi.
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "chardata/uChineseFuns.h"
#include "chardata/uPubFuns.h"
#include "lookup/app/mainform.h"
#include "lookup/app/uBitmapButton.h"
#include "lookup/app/uStringGrid.h"
#include "platform/desktop/recording_desktop.h"

using lookup::app::TBitmapButton;
using lookup::app::TfMain;
using lookup::app::TStringGrid;
using platform::RecordingDesktop;

// Lets QFETCH carry the expected list of recorded desktop calls.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

using Formats = std::vector<std::pair<QString, QByteArray>>;

constexpr platform::WindowId kEditor = 100;  // the application the user types into
// The 7 in the expected message strings and target rows is this window.
constexpr platform::WindowId kStarter = 7;   // the window of the program that started the tool

// What the user had on the clipboard before typing.
const Formats kSaved = {
    {QStringLiteral("text/plain"), QByteArray("saved 文本")},
    {QStringLiteral("application/x-morvik-sample"), QByteArray("\x00\x01\xFF\x00", 4)},
    {QStringLiteral("text/html"), QByteArray("<i>saved</i>")},
};

// One call to the message sink, recorded in place of a message box.
struct Message {
  std::string caption, text;
};

// The clipboard takes ownership of the new QMimeData.
void Put(const Formats &formats) {
  auto *data = new QMimeData;
  for (const auto &[format, bytes] : formats) data->setData(format, bytes);
  QGuiApplication::clipboard()->setMimeData(data);
}

// Formats come back in the order mimeData()->formats() gives, so comparing with kSaved also checks
// their order.
Formats OnClipboard() {
  Formats formats;
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  if (data == nullptr) return formats;
  for (const QString &format : data->formats()) formats.emplace_back(format, data->data(format));
  return formats;
}

template <typename T>
T *Child(TfMain &form, const char *name) {
  T *child = form.findChild<T *>(QString::fromUtf8(name));
  // qFatal ends the whole run when a control's object name no longer matches.
  if (child == nullptr) qFatal("no control %s", name);
  return child;
}

void Click(TfMain &form, const char *button) {
  QTest::mouseClick(Child<TBitmapButton>(form, button), Qt::LeftButton);
}

void ClickCell(TStringGrid *grid, int col, int row) {
  // An empty rectangle means the cell is scrolled out of view. The bar is set to the row, and the
  // rectangle is asked for again.
  if (grid->CellRect(col, row).isEmpty()) grid->verticalScrollBar()->setValue(row);
  const QRect rect = grid->CellRect(col, row);
  QVERIFY(!rect.isEmpty());
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
}

// Lists every character of the first radical and chooses the first one that pred accepts.
template <typename Pred>
QString ChooseCharacter(TfMain &form, Pred pred) {
  // Clicking toggles, so the box is clicked only when it is off.
  if (!Child<QCheckBox>(form, "chkListAll")->isChecked()) {
    QTest::mouseClick(Child<QCheckBox>(form, "chkListAll"), Qt::LeftButton);
  }
  const lookup::TGridCells &cells = form.Model().HanziGrid();
  for (int row = 0; row < cells.RowCount(); ++row) {
    // Column 0 is the fixed column and is skipped.
    for (int col = 1; col < cells.ColCount(); ++col) {
      if (!cells.Cell(col, row).empty() && pred(cells.Cell(col, row))) {
        ClickCell(Child<TStringGrid>(form, "sgHanzi"), col, row);
        return QString::fromStdU16String(cells.Cell(col, row));
      }
    }
  }
  // Empty when no listed character passes pred.
  return {};
}

// A program the search starts in place of the browser: writes its arguments, one a line,
// after their count.
QString WriteOpener(const QTemporaryDir &dir) {
  const QString path = dir.filePath("opener");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  // The arguments go to a temporary file that is then renamed, so the test never reads a
  // half-written .args file.
  file.write(
      "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args.tmp\"\nmv \"$0.args.tmp\" "
      "\"$0.args\"\n");
  file.close();
  // Owner-only permissions, made executable so startDetached can run it.
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

}  // namespace

class DesktopActionsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir userDir_;
  std::vector<Message> messages_;

  // The window over a desktop whose foreground is the editor, titled title.
  std::unique_ptr<TfMain> ShownForm(RecordingDesktop *&desktop, std::uint32_t target = 0,
                                    const std::string &title = "记事本") {
    auto bridge = std::make_unique<RecordingDesktop>();
    // A raw pointer kept after the form takes the bridge; valid only while the returned form
    // lives.
    desktop = bridge.get();
    desktop->Foreground = kEditor;
    desktop->Windows[kEditor] = title;
    // The starter exists, with an empty title.
    desktop->Windows[kStarter] = "";
    auto form = std::make_unique<TfMain>(target, std::move(bridge));
    form->show();
    // Only a warning: the offscreen platform may not report exposure.
    if (!QTest::qWaitForWindowExposed(form.get())) qWarning("the window was not exposed");
    return form;
  }

 private slots:
  void initTestCase() {
    const QByteArray data = qgetenv("GLYPHDEX_TEST_DATA");
    QVERIFY2(!data.isEmpty(), "GLYPHDEX_TEST_DATA is not set");
    QVERIFY(userDir_.isValid());
    // The character data comes from the test folder, and the user data goes to a fresh temporary
    // folder.
    qputenv("MORVIK_COMMON_DATA", data);
    qputenv("XDG_DATA_HOME", userDir_.path().toUtf8());
    // ShowMessage calls are recorded in messages_ instead of opening boxes.
    chardata::SetMessageSink(
        [this](chardata::TMessageKind, const std::string &caption, const std::string &text) {
          messages_.push_back({caption, text});
        });
  }
  void init() {
    messages_.clear();
    // Each test starts with the default opener and search base.
    qunsetenv("GLYPHDEX_OPENER");
    qunsetenv("GLYPHDEX_SEARCH_BASE");
  }
  void cleanupTestCase() { chardata::SetMessageSink(nullptr); }

  void copyPutsTheCharacterOnTheClipboard() {
    RecordingDesktop *desktop = nullptr;
    auto form = ShownForm(desktop);
    Put(kSaved);
    Click(*form, "btnCopy");
    // Showing the window selected the first character, 一, as FormShow does.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("一"));
    // A character of two UTF-16 units, one beyond the basic plane.
    const QString wide =
        ChooseCharacter(*form, [](const std::u16string &t) { return t.size() == 2; });
    QCOMPARE(wide.size(), 2);
    Click(*form, "btnCopy");
    QCOMPARE(QGuiApplication::clipboard()->text(), wide);
    QVERIFY(desktop->Calls.empty());
    // Without a desktop to type into, copying works all the same.
    TfMain bare(0);
    bare.show();
    Put(kSaved);
    Click(bare, "btnCopy");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("一"));
  }

  void typing_data() {
    QTest::addColumn<std::uint32_t>("target");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("starterExists");
    QTest::addColumn<std::vector<std::string>>("calls");
    // The third argument is the UTF-16 unit of the shown character 一.
    const std::string message = "SendWindowMessage(7, 0x502, 0x4E00, 0x0)";
    const std::vector<std::string> paste = {"ActivateWindow(100)", "SendShiftInsert()"};
    const QString photoshop = QStringLiteral("未标题-1 @ 100% (RGB/8) - Adobe Photoshop");
    QTest::newRow("an editor") << 7u << QStringLiteral("记事本") << true << paste;
    // Titles of the kind NeedsCharMessage accepts take the message path, as the expected calls
    // show.
    QTest::newRow("Photoshop") << 7u << photoshop << true << std::vector<std::string>{message};
    QTest::newRow("Maxthon") << 7u << QStringLiteral("新标签页 - 傲游(Maxthon)") << true
                             << std::vector<std::string>{message};
    // Target 0 means no starter, so even such a title is typed by pasting.
    QTest::newRow("Photoshop, started without a window") << 0u << photoshop << true << paste;
    QTest::newRow("Photoshop, the starter's window has gone") << 7u << photoshop << false << paste;
  }
  void typing() {
    QFETCH(std::uint32_t, target);
    QFETCH(QString, title);
    QFETCH(bool, starterExists);
    QFETCH(std::vector<std::string>, calls);
    RecordingDesktop *desktop = nullptr;
    auto form = ShownForm(desktop, target, title.toStdString());
    // The starter's window is gone, so WindowExists fails and the paste path is taken.
    if (!starterExists) desktop->Windows.erase(kStarter);
    Put(kSaved);
    QByteArray pasted;
    // Records what the clipboard offers at the moment the keys are sent.
    desktop->OnShiftInsert = [&pasted] {
      pasted = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
    };
    Click(*form, "btnCopyorInput");
    QCOMPARE(desktop->Calls, calls);
    // Only the paste rows, which record two calls, send Shift+Insert and so see the character.
    QCOMPARE(pasted, QByteArray(calls.size() == 2 ? "一" : ""));
    QCOMPARE(OnClipboard(), kSaved);  // given back in its order, or never touched
  }

  void typingOnlyIntoAnotherWindow_data() {
    // -1 stands for the lookup window's own winId.
    QTest::addColumn<int>("foreground");  // -1: the lookup window itself
    QTest::newRow("no foreground window") << 0;
    QTest::newRow("the lookup window") << -1;
  }
  void typingOnlyIntoAnotherWindow() {
    QFETCH(int, foreground);
    RecordingDesktop *desktop = nullptr;
    auto form = ShownForm(desktop);
    desktop->Foreground =
        foreground < 0 ? static_cast<platform::WindowId>(form->winId()) : foreground;
    if (foreground < 0) desktop->Windows[desktop->Foreground] = "偏旁部首检字";
    Put(kSaved);
    bool changed = false;
    // Any change would prove the clipboard was touched. The connection is dropped right after, so
    // it never touches a dead local.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [&] { changed = true; });
    Click(*form, "btnCopyorInput");
    disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
    QVERIFY(desktop->Calls.empty());
    QVERIFY(!changed);
  }

  void aFailedActivationSendsNoKeys() {
    RecordingDesktop *desktop = nullptr;
    auto form = ShownForm(desktop);
    // Activation fails, so no keys follow and the saved clipboard comes back.
    desktop->ActivationWorks = false;
    Put(kSaved);
    Click(*form, "btnCopyorInput");
    QCOMPARE(desktop->Calls, std::vector<std::string>{"ActivateWindow(100)"});
    QCOMPARE(OnClipboard(), kSaved);
  }

  void theClipboardIsServedUntilTheApplicationHasPasted() {
    RecordingDesktop *desktop = nullptr;
    auto form = ShownForm(desktop);
    Put(kSaved);
    QByteArray pasted;
    // The application gets round to the paste a while after the keys.
    desktop->OnShiftInsert = [&pasted] {
      // The paste comes 500 ms late, well within kPasteTimeout, so the temporary clipboard must
      // still be served.
      QTimer::singleShot(500, [&pasted] {
        pasted = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
      });
    };
    Click(*form, "btnCopyorInput");
    QCOMPARE(pasted, QByteArray("一"));
    QCOMPARE(OnClipboard(), kSaved);
  }

  void aPasteThatNeverComesEndsInTime() {
    RecordingDesktop *desktop = nullptr;
    auto form = ShownForm(desktop);
    Put(kSaved);
    Click(*form, "btnCopyorInput");  // returns after TfMain::kPasteTimeout
    // Both the activation and the keys are recorded even though nothing pasted.
    QCOMPARE(desktop->Calls.size(), size_t{2});
    QCOMPARE(OnClipboard(), kSaved);
  }

  void aCharacterBeyondTheBasicPlane() {
    RecordingDesktop *desktop = nullptr;
    // A title that takes the message path, with the starter as target.
    auto form = ShownForm(desktop, kStarter, "Adobe Photoshop");
    const QString wide =
        ChooseCharacter(*form, [](const std::u16string &t) { return t.size() == 2; });
    QCOMPARE(wide.size(), 2);
    Click(*form, "btnCopyorInput");
    // The message carries one UTF-16 unit: the first.
    char message[64];
    // Builds the expected call from the character's first UTF-16 unit.
    std::snprintf(message, sizeof message, "SendWindowMessage(7, 0x502, 0x%X, 0x0)",
                  static_cast<unsigned>(wide[0].unicode()));
    QCOMPARE(desktop->Calls, std::vector<std::string>{message});
    desktop->Calls.clear();
    // A plain editor title moves the next click to the paste path.
    desktop->Windows[kEditor] = "记事本";
    QByteArray pasted;
    desktop->OnShiftInsert = [&pasted] {
      pasted = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
    };
    Click(*form, "btnCopyorInput");
    QCOMPARE(QString::fromUtf8(pasted), wide);  // the clipboard takes both units
  }

  void searchOpensTheAddressOfTheCharacter() {
    QTemporaryDir dir;
    const QString opener = WriteOpener(dir);
    QVERIFY(!opener.isEmpty());
    qputenv("GLYPHDEX_OPENER", opener.toUtf8());
    // Without this the default search base would be used.
    qputenv("GLYPHDEX_SEARCH_BASE", "https://search.example");
    RecordingDesktop *desktop = nullptr;
    auto form = ShownForm(desktop);
    Click(*form, "btnSearch");
    // The opener runs detached, so the test polls for its output for up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opener + ".args"), 30000);
    QFile args(opener + ".args");
    QVERIFY(args.open(QIODevice::ReadOnly));
    // The opener receives exactly one argument, the address built on the configured base.
    QCOMPARE(args.readAll(),
             QByteArray("1\nhttps://search.example/baidu?tn=sitekv_dg&word=%D2%BB\n"));
    QVERIFY(messages_.empty());
  }

  void searchSettingsThatCannotWork_data() {
    QTest::addColumn<QByteArray>("opener");
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QString>("complaint");
    // IsSearchBase rejects a base with anything after the host.
    QTest::newRow("a path after the host") << QByteArray() << QByteArray("https://search.example/")
                                           << QStringLiteral("GLYPHDEX_SEARCH_BASE");
    QTest::newRow("no such opener") << QByteArray("/nonexistent/opener") << QByteArray()
                                    << QStringLiteral("/nonexistent/opener");
  }
  void searchSettingsThatCannotWork() {
    QFETCH(QByteArray, opener);
    QFETCH(QByteArray, base);
    QFETCH(QString, complaint);
    QTemporaryDir dir;
    const QString recording = WriteOpener(dir);
    // The recording opener is used when the row names none, so the last check can prove that
    // nothing was launched.
    qputenv("GLYPHDEX_OPENER", opener.isEmpty() ? recording.toUtf8() : opener);
    if (!base.isEmpty()) qputenv("GLYPHDEX_SEARCH_BASE", base);
    RecordingDesktop *desktop = nullptr;
    auto form = ShownForm(desktop);
    Click(*form, "btnSearch");
    QCOMPARE(messages_.size(), size_t{1});
    // Errors carry kAppTitle as their caption.
    QCOMPARE(messages_[0].caption, std::string("偏旁部首检字"));
    QVERIFY2(QString::fromStdString(messages_[0].text).contains(complaint),
             messages_[0].text.c_str());
    QVERIFY(!QFile::exists(recording + ".args"));
  }

  // Picks a character that EncodeGbkUrl cannot encode, so CanSearch disables the button.
  void searchIsOffForWhatCodePage936Lacks() {
    RecordingDesktop *desktop = nullptr;
    auto form = ShownForm(desktop);
    auto *search = Child<TBitmapButton>(*form, "btnSearch");
    const QString missing = ChooseCharacter(*form, [](const std::u16string &t) {
      return t.size() == 1 && !lookup::EncodeGbkUrl(t).has_value();
    });
    QVERIFY2(!missing.isEmpty(), "radical 一 lists no character that code page 936 lacks");
    QCOMPARE(Child<QLabel>(*form, "lblHZ")->text(), missing);
    QVERIFY(!search->isEnabled());
    // The value of kDisabledCaptionColor.
    QCOMPARE(search->FontColor(), lookup::app::TColor{0x959595});
  }
};

QTEST_MAIN(DesktopActionsTest)
#include "desktop_actions_test.moc"
