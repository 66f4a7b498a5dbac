// Saving and restoring the clipboard, and serving pasted text until it is taken, on the
// offscreen platform's clipboard.
#include "lookup/app/uClipUtils.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <utility>
#include <vector>

using lookup::app::ServeUntilTaken;
using lookup::app::TClipUtils;
using lookup::app::TPasteData;

namespace {

using Formats = std::vector<std::pair<QString, QByteArray>>;

// Raw bytes with embedded zero bytes. The length of 13 is given explicitly so the QByteArray
// constructor does not stop at the first zero; this checks that saved formats keep binary data
// intact.
const QByteArray kBinary("\x00\x01\xFF\xFE\x00 binary\x00", 13);

// Replaces the clipboard with one new QMimeData that holds each pair in the given order. The
// clipboard takes ownership of that object, so it is not deleted here.
void Put(const Formats &formats) {
  auto *data = new QMimeData;
  for (const auto &[format, bytes] : formats) data->setData(format, bytes);
  QGuiApplication::clipboard()->setMimeData(data);
}

// Reads back every format the clipboard offers, with its bytes, in the order formats() lists them,
// so tests compare both content and order. No data gives an empty list.
Formats OnClipboard() {
  Formats formats;
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  if (data == nullptr) return formats;
  for (const QString &format : data->formats()) formats.emplace_back(format, data->data(format));
  return formats;
}

}  // namespace

class ClipUtilsTest : public QObject {
  Q_OBJECT

 private slots:
  // Four formats, including binary and non-ASCII bytes, are saved, overwritten by plain text, then
  // restored. The clipboard must list exactly the saved pairs in the saved order, and the restore
  // must empty the store.
  void restoresEveryFormatInItsOrder() {
    const Formats saved = {
        {QStringLiteral("text/plain"), QByteArray("剪贴板 text")},
        {QStringLiteral("application/x-morvik-sample"), kBinary},
        {QStringLiteral("text/html"), QByteArray("<b>粗</b>")},
        {QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n", 8)},
    };
    Put(saved);
    TClipUtils store;
    store.SaveClipboard();
    QCOMPARE(store.Items().size(), saved.size());
    // Overwriting between save and restore shows that the restore really puts the data back.
    QGuiApplication::clipboard()->setText(QStringLiteral("一"));
    store.RestoreClipboard();
    QCOMPARE(OnClipboard(), saved);
    QVERIFY(store.Items().empty());
    // A second restore without a save has nothing to give back.
    store.RestoreClipboard();
    QVERIFY(OnClipboard().empty());
  }

  // Of these five formats only text/plain survives. TARGETS, TIMESTAMP and application/x-qt-image
  // are on the excluded list, and application/x-empty is dropped for having no bytes.
  void skipsWhatIsNoData() {
    // Selection protocol targets, formats whose owner gives nothing, Qt's decoded image.
    Put({{QStringLiteral("TARGETS"), QByteArray("\x04\x00\x00\x00", 4)},
         {QStringLiteral("text/plain"), QByteArray("kept")},
         {QStringLiteral("application/x-empty"), QByteArray()},
         {QStringLiteral("application/x-qt-image"), QByteArray("\x89PNG", 4)},
         {QStringLiteral("TIMESTAMP"), QByteArray("\x01\x00\x00\x00", 4)}});
    TClipUtils store;
    store.SaveClipboard();
    QCOMPARE(store.Items().size(), size_t{1});
    QCOMPARE(store.Items()[0].Format, QStringLiteral("text/plain"));
  }

  // Saving a cleared clipboard leaves the store empty, so the later restore clears the text
  // written in between.
  void anEmptyClipboardIsRestoredEmpty() {
    QGuiApplication::clipboard()->clear();
    TClipUtils store;
    store.SaveClipboard();
    QGuiApplication::clipboard()->setText(QStringLiteral("一"));
    store.RestoreClipboard();
    QVERIFY(OnClipboard().empty());
  }

  // SaveClipboard discards the previous contents first, so only the second set comes back and the
  // first text is not merged in.
  void aNewSaveReplacesTheLast() {
    Put({{QStringLiteral("text/plain"), QByteArray("first")}});
    TClipUtils store;
    store.SaveClipboard();
    const Formats second = {{QStringLiteral("application/x-morvik-sample"), kBinary}};
    Put(second);
    store.SaveClipboard();
    QGuiApplication::clipboard()->setText(QStringLiteral("一"));
    store.RestoreClipboard();
    QCOMPARE(OnClipboard(), second);
  }

  // hasText and formats must not count as requests; only data() reaches retrieveData and raises
  // the count from 0 to 1.
  void onlyRequestsForTheBytesCountAsTaken() {
    TPasteData paste;
    paste.setText(QStringLiteral("一"));
    QVERIFY(paste.hasText());
    QVERIFY(!paste.formats().isEmpty());
    QCOMPARE(paste.Requests(), 0);
    QCOMPARE(paste.data(QStringLiteral("text/plain")), QByteArray("一"));
    QCOMPARE(paste.Requests(), 1);
  }

  // The timer reads the text 300 ms later, as a pasting program would. ServeUntilTaken runs an
  // event loop, so the timer fires inside it and the read counts as taken. The wait then ends 20
  // ms later, long before the 30 s bound.
  void servesUntilThePasteHasBeenTaken() {
    auto *paste = new TPasteData;
    paste->setText(QStringLiteral("一"));
    // The QPointer tracks the object the clipboard now owns and becomes null if the clipboard
    // deletes it.
    const QPointer<TPasteData> served(paste);
    QGuiApplication::clipboard()->setMimeData(paste);
    QByteArray pasted;
    // The application asks a while after the keys.
    QTimer::singleShot(300, [&pasted] {
      pasted = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
    });
    QVERIFY(
        ServeUntilTaken(served, std::chrono::milliseconds(30000), std::chrono::milliseconds(20)));
    QCOMPARE(pasted, QByteArray("一"));
  }

  // The bytes are read before the wait, so Requests is already above zero. ServeUntilTaken then
  // starts only the 20 ms grace timer, and the elapsed check shows it returned well before 30 s.
  void aPasteTakenBeforeTheWaitEndsIt() {
    auto *paste = new TPasteData;
    paste->setText(QStringLiteral("一"));
    const QPointer<TPasteData> served(paste);
    QGuiApplication::clipboard()->setMimeData(paste);
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")),
             QByteArray("一"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(
        ServeUntilTaken(served, std::chrono::milliseconds(30000), std::chrono::milliseconds(20)));
    QVERIFY(clock.elapsed() < 30000);
  }

  // Nobody reads the data, so the 100 ms bound ends the loop. The result is false, the object
  // still lives and its count is 0.
  void aPasteNobodyTakesIsServedUntilTheTimeOut() {
    auto *paste = new TPasteData;
    paste->setText(QStringLiteral("一"));
    const QPointer<TPasteData> served(paste);
    QGuiApplication::clipboard()->setMimeData(paste);
    QVERIFY(
        !ServeUntilTaken(served, std::chrono::milliseconds(100), std::chrono::milliseconds(20)));
    QVERIFY(!served.isNull());
    QCOMPARE(served->Requests(), 0);
  }

  // New text set 50 ms in replaces and deletes the served object. Its destroyed signal quits the
  // loop, so the result is false, the QPointer is null and the wait ends far short of 30 s.
  void anotherOwnerEndsTheWait() {
    auto *paste = new TPasteData;
    paste->setText(QStringLiteral("一"));
    const QPointer<TPasteData> served(paste);
    QGuiApplication::clipboard()->setMimeData(paste);
    QTimer::singleShot(50, [] { QGuiApplication::clipboard()->setText(QStringLiteral("new")); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(
        !ServeUntilTaken(served, std::chrono::milliseconds(30000), std::chrono::milliseconds(20)));
    QVERIFY(served.isNull());
    QVERIFY(clock.elapsed() < 30000);
  }
};

// Creates the Qt application object that the clipboard calls need, and runs each private slot as a
// test. The clipboard is shared across tests, so each test sets it up itself.
QTEST_MAIN(ClipUtilsTest)
#include "uClipUtils_test.moc"
