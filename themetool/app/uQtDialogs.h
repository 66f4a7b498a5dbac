// The program's dialogs: Qt's message box, file dialog and colour dialog behind TDialogs.
// Window thread only.
#pragma once

#include <QStringList>

#include "themetool/app/uDialogs.h"

namespace themetool {

class TQtDialogs : public TDialogs {
 public:
  int ShowMessageBox(QWidget *owner, const QString &caption, const QString &instruction,
                     const QString &text, int buttons, int icon) override;
  bool ExecuteFileDialog(QWidget *owner, const QString &defaultExt, const QString &filter,
                         const QString &initialDir, const QString &title, QString &fileName,
                         bool mustExist, bool overwritePrompt, bool noChangeDir,
                         bool open) override;
  bool ExecuteColorDialog(QWidget *owner, int32_t &colour) override;
};

// "定义文件(*.ini)|*.ini" as Qt's name filters: one "description (patterns)" per pair.
QStringList FileDialogFilters(const QString &filter);

}  // namespace themetool
