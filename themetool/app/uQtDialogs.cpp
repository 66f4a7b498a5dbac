/*
 * Puts Qt's modal message box, file dialog and colour dialog behind the TDialogs interface. Each
 * method builds a dialog, runs it with exec and turns the outcome back into the program's own
 * terms. Button bits become mr results, a "description|patterns" filter string becomes Qt name
 * filters, and a colour kept as a BGR integer becomes a QColor and back. The colour dialog's
 * custom colours are shared by the whole process and are set to white only on the first call.
 */
#include "themetool/app/uQtDialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace themetool {

namespace {

// Any icon code outside the four known ones gives a box with no icon.
QMessageBox::Icon ToIcon(int icon) {
  switch (icon) {
    case miInformation:
      return QMessageBox::Information;
    case miWarning:
      return QMessageBox::Warning;
    case miError:
      return QMessageBox::Critical;
    case miQuestion:
      return QMessageBox::Question;
    default:
      return QMessageBox::NoIcon;
  }
}

// The low byte is red, the next green and the third blue; the top byte is ignored. For example,
// 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
QColor FromBgr(int32_t bgr) {
  const uint32_t v = static_cast<uint32_t>(bgr);
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                static_cast<int>((v >> 16) & 0xFF));
}

}  // namespace

int TQtDialogs::ShowMessageBox(QWidget *owner, const QString &caption, const QString &instruction,
                               const QString &text, int buttons, int icon) {
  QMessageBox box(owner);
  box.setWindowTitle(caption);
  box.setIcon(ToIcon(icon));
  // Texts are shown as they are: a theme name is never read as markup.
  box.setTextFormat(Qt::PlainText);
  if (instruction.isEmpty()) {
    box.setText(text);
  } else {
    box.setText(instruction);
    box.setInformativeText(text);
  }
  // One table serves both directions: it builds the shown buttons from the bits and maps the
  // pressed button back to its result.
  const struct {
    int bit;
    QMessageBox::StandardButton button;
    int result;
  } kButtons[] = {{mbOk, QMessageBox::Ok, mrOk},
                  {mbYes, QMessageBox::Yes, mrYes},
                  {mbNo, QMessageBox::No, mrNo},
                  {mbCancel, QMessageBox::Cancel, mrCancel},
                  {mbRetry, QMessageBox::Retry, mrRetry}};
  QMessageBox::StandardButtons standard;
  for (const auto &b : kButtons) {
    if (buttons & b.bit) standard |= b.button;
  }
  // When no known bit is set, an OK button is still shown so that the box can be closed.
  box.setStandardButtons(standard ? standard : QMessageBox::StandardButtons(QMessageBox::Ok));
  box.exec();
  // A box closed without one of the table's buttons yields NoButton, which matches no row, so the
  // result falls through to mrClose.
  const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
  for (const auto &b : kButtons) {
    if (pressed == b.button) return b.result;
  }
  return mrClose;
}

QStringList FileDialogFilters(const QString &filter) {
  QStringList filters;
  const QStringList parts = filter.split(QLatin1Char('|'));
  // Parts are taken in pairs, and a trailing description with no patterns is dropped. For example,
  // "Text|*.txt;*.log" becomes "Text (*.txt *.log)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    const QString patterns =
        parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' ')).trimmed();
    // A description that already ends with its patterns in brackets is taken as it is.
    if (description.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')'))) {
      filters << description;
    } else {
      filters << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
  }
  return filters;
}

bool TQtDialogs::ExecuteFileDialog(QWidget *owner, const QString &defaultExt, const QString &filter,
                                   const QString &initialDir, const QString &title,
                                   QString &fileName, bool mustExist, bool overwritePrompt, bool,
                                   bool open) {
  // The process's folder never changes here, so noChangeDir needs nothing.
  QFileDialog dialog(owner, title);
  dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // A save dialog always accepts any name, so mustExist only restricts the open dialog.
  dialog.setFileMode(open && mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  const QStringList filters = FileDialogFilters(filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(defaultExt);
  if (!initialDir.isEmpty()) dialog.setDirectory(initialDir);
  if (!overwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (!fileName.isEmpty()) dialog.selectFile(fileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName = dialog.selectedFiles().constFirst();
  return true;
}

bool TQtDialogs::ExecuteColorDialog(QWidget *owner, int32_t &colour) {
  // The custom colours start white; the ones the user adds are kept for the session, as
  // every dialog of the program shares them.
  static bool customColoursSet = false;
  if (!customColoursSet) {
    for (int i = 0; i < QColorDialog::customCount(); ++i) {
      QColorDialog::setCustomColor(i, Qt::white);
    }
    customColoursSet = true;
  }
  QColorDialog dialog(owner);
  dialog.setCurrentColor(colour == kNoColor ? QColor(Qt::white) : FromBgr(colour));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QColor chosen = dialog.selectedColor();
  // This packs the colour back the way FromBgr unpacks it, with red in the low byte; the top byte
  // stays zero and alpha is dropped.
  colour = static_cast<int32_t>(static_cast<uint32_t>(chosen.red()) |
                                (static_cast<uint32_t>(chosen.green()) << 8) |
                                (static_cast<uint32_t>(chosen.blue()) << 16));
  return true;
}

}  // namespace themetool
