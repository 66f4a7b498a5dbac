// The one way the theme editor asks the user something: message boxes, file dialogs and
// the colour dialog. The program uses TQtDialogs; tests put a recording fake in its place.
#pragma once

#include <QString>
#include <cstdint>

class QWidget;

namespace themetool {

// Buttons of a message box, to be combined.
enum TMessageButton : int {
  mbOk = 1,
  mbYes = 2,
  mbNo = 4,
  mbCancel = 8,
  mbRetry = 16,
};

enum TMessageIcon : int {
  miInformation = 81,
  miWarning = 84,
  miError = 98,
  miQuestion = 99,
};

// What ShowMessageBox answers: the button pressed.
enum TMessageResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrRetry = 4,
  mrYes = 6,
  mrNo = 7,
  mrClose = 8,
};

// The colour a dialog starts from when there is none (0x1FFFFFFF, "no colour").
inline constexpr int32_t kNoColor = 0x1FFFFFFF;

class TDialogs {
 public:
  virtual ~TDialogs() = default;

  // A message box owned by owner: caption as the window title, instruction as its main
  // text above text. buttons is a combination of TMessageButton (none means OK).
  virtual int ShowMessageBox(QWidget *owner, const QString &caption, const QString &instruction,
                             const QString &text, int buttons, int icon) = 0;

  // An open (open) or save dialog. filter is "description|pattern" pairs joined by '|'
  // (patterns separated by ';'); defaultExt is added to a name typed without one;
  // fileName is the starting name and, when the dialog is confirmed, the chosen path.
  // mustExist accepts only existing files, overwritePrompt asks before replacing one.
  // Returns whether the dialog was confirmed; a cancelled dialog leaves fileName as it was.
  virtual bool ExecuteFileDialog(QWidget *owner, const QString &defaultExt, const QString &filter,
                                 const QString &initialDir, const QString &title, QString &fileName,
                                 bool mustExist, bool overwritePrompt, bool noChangeDir,
                                 bool open) = 0;

  // The colour dialog, starting from colour (0x00BBGGRR, or kNoColor); when confirmed,
  // colour becomes the chosen one (0x00BBGGRR) and the result is true.
  virtual bool ExecuteColorDialog(QWidget *owner, int32_t &colour) = 0;
};

}  // namespace themetool
