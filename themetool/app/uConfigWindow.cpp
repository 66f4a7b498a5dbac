#include "themetool/app/uConfigWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QWidget>

namespace themetool {

void CancelComposition(QWidget *window) {
  if (!window) return;
  QWidget *target = window->focusWidget();
  if (!target || !target->testAttribute(Qt::WA_InputMethodEnabled)) return;
  // An input method event without composition or commit text ends the composition in
  // the widget; resetting the input method ends it on the input method's side.
  QInputMethodEvent cancel;
  QCoreApplication::sendEvent(target, &cancel);
  if (target->hasFocus()) QGuiApplication::inputMethod()->reset();
}

}  // namespace themetool
