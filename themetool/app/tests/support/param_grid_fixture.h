// A window holding the parameter grid and the preview as the editor window arranges them,
// with the recording dialogs, a private folder for PNG fixtures and the module's dump file,
// and helpers that drive the grid through its cells.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <memory>

#include "themetool/app/tests/support/recording_dialogs.h"
#include "themetool/app/uExampleBox.h"
#include "themetool/app/uListEditor.h"
#include "themetool/app/uListEditor_inplace.h"
#include "themetool/app/uParamGrid.h"

namespace themetool::testing {

class TGridWindow {
 public:
  // focusGrid: the grid has had the focus once already (its first-focus jump to row 1 is
  // spent), as after a user's first click into it.
  explicit TGridWindow(bool focusGrid = true) {
    // Images named by relative paths resolve into the private folder only.
    qputenv("MORVIK_COMMON_DATA", dir.path().toLocal8Bit());
    qputenv("MORVIK_DEMO_DUMP", DumpPath().toLocal8Bit());
    window.resize(560, 620);
    other = new QLineEdit(&window);  // holds the focus at first
    other->setGeometry(0, 0, 100, 20);
    example = new TExampleBox(&window);
    example->move(0, 24);
    grid = new TListEditor(&window);
    grid->setGeometry(10, 300, 527, 290);
    params = std::make_unique<TParamGrid>(grid, example, dialogs);
    params->BuildParamGrid();
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    other->setFocus();
    if (focusGrid) grid->setFocus();
  }
  ~TGridWindow() {
    params.reset();
    qunsetenv("MORVIK_DEMO_DUMP");
    qunsetenv("MORVIK_COMMON_DATA");
  }
  TGridWindow(const TGridWindow &) = delete;
  TGridWindow &operator=(const TGridWindow &) = delete;

  QString Path(const QString &name) const { return dir.filePath(name); }
  QString DumpPath() const { return dir.filePath(QStringLiteral("dump.bin")); }

  // The line edit of the current cell's editor.
  QLineEdit *Edit() const {
    QWidget *editor = grid->InplaceEditor();
    if (auto *ellipsis = qobject_cast<TInplaceEllipsis *>(editor)) return ellipsis->Edit();
    return qobject_cast<QLineEdit *>(editor);
  }

  // Makes the row's value current and types text over its value, key by key.
  bool Type(int row, const QString &text) {
    if (!grid->SelectCell(1, row)) return false;
    QLineEdit *edit = Edit();
    if (!edit) return false;
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar c : text) {
      if (c.unicode() < 128) {
        QTest::keyClick(edit, c.toLatin1());
      } else {  // Chinese arrives from the input method, committed character by character
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QCoreApplication::sendEvent(edit, &commit);
      }
    }
    return true;
  }

  // Fills values by program, as the window does when it opens a theme: nothing applies.
  void Fill(const std::vector<std::pair<int, QString>> &values) {
    params->Loading = true;
    for (const auto &[row, value] : values) grid->SetCells(1, row, value);
    params->Loading = false;
  }

  // What the module received last: the record, then expand, vertical and guides.
  QByteArray Dump() const {
    QFile file(DumpPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static int32_t IntAt(const QByteArray &bytes, int offset) {
    int32_t value = 0;
    if (offset >= 0 && offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
    return value;
  }
  bool RemoveDump() const { return !QFile::exists(DumpPath()) || QFile::remove(DumpPath()); }

  QTemporaryDir dir;
  QWidget window;
  QLineEdit *other = nullptr;
  TExampleBox *example = nullptr;
  TListEditor *grid = nullptr;
  TRecordingDialogs dialogs;
  std::unique_ptr<TParamGrid> params;
};

}  // namespace themetool::testing
