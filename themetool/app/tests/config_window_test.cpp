// CancelComposition ends the composition in the window's focus widget.
#include <QInputMethodEvent>
#include <QTest>
#include <QVBoxLayout>

#include "themetool/app/uConfigWindow.h"

namespace {

// Records the composition text it is given, as a text field shows it.
class ComposingField : public QWidget {
 public:
  explicit ComposingField(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
  }
  QString preedit;
  QString committed;

 protected:
  void inputMethodEvent(QInputMethodEvent *event) override {
    preedit = event->preeditString();
    committed += event->commitString();
    event->accept();
  }
};

}  // namespace

class ConfigWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void cancelCompositionClearsTheFocusWidgetsComposition() {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new ComposingField(&window);
    auto *field = new ComposingField(&window);
    layout->addWidget(other);
    layout->addWidget(field);
    window.show();
    field->setFocus();
    QInputMethodEvent composing(QStringLiteral("ni'hao"), {});
    QCoreApplication::sendEvent(field, &composing);
    other->preedit = QStringLiteral("untouched");
    QCOMPARE(field->preedit, QStringLiteral("ni'hao"));

    themetool::CancelComposition(&window);
    QCOMPARE(field->preedit, QString());
    QCOMPARE(field->committed, QString());  // cancelled, not committed
    QCOMPARE(other->preedit, QStringLiteral("untouched"));

    themetool::CancelComposition(nullptr);
    QWidget empty;
    themetool::CancelComposition(&empty);  // no focus widget: nothing to do
  }
};

QTEST_MAIN(ConfigWindowTest)
#include "config_window_test.moc"
