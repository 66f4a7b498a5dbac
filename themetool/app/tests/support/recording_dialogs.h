// A TDialogs for tests: it shows nothing, records every call with its arguments, and
// answers from scripts the test fills beforehand. Unscripted, a message box answers OK and
// a file or colour dialog is cancelled, so an unexpected dialog changes nothing.
#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "themetool/app/uDialogs.h"

namespace themetool::testing {

class TRecordingDialogs : public TDialogs {
 public:
  struct TMessageCall {
    QWidget *owner;
    QString caption, instruction, text;
    int buttons, icon;
  };
  struct TFileCall {
    QWidget *owner;
    QString defaultExt, filter, initialDir, title;
    QString fileName;  // the name the dialog started from
    bool mustExist, overwritePrompt, noChangeDir, open;
  };
  struct TColorCall {
    QWidget *owner;
    int32_t colour;  // the colour the dialog started from (0x00BBGGRR or kNoColor)
  };

  std::vector<TMessageCall> Messages;
  std::vector<TFileCall> FileDialogs;
  std::vector<TColorCall> ColorDialogs;

  // Answers, taken in order. A file answer is the chosen path, a colour answer the chosen
  // colour (0x00BBGGRR); nullopt cancels.
  std::deque<int> MessageAnswers;
  std::deque<std::optional<QString>> FileAnswers;
  std::deque<std::optional<int32_t>> ColorAnswers;

  int ShowMessageBox(QWidget *owner, const QString &caption, const QString &instruction,
                     const QString &text, int buttons, int icon) override {
    Messages.push_back({owner, caption, instruction, text, buttons, icon});
    if (MessageAnswers.empty()) return mrOk;
    const int answer = MessageAnswers.front();
    MessageAnswers.pop_front();
    return answer;
  }

  bool ExecuteFileDialog(QWidget *owner, const QString &defaultExt, const QString &filter,
                         const QString &initialDir, const QString &title, QString &fileName,
                         bool mustExist, bool overwritePrompt, bool noChangeDir,
                         bool open) override {
    FileDialogs.push_back({owner, defaultExt, filter, initialDir, title, fileName, mustExist,
                           overwritePrompt, noChangeDir, open});
    if (FileAnswers.empty()) return false;
    const std::optional<QString> answer = FileAnswers.front();
    FileAnswers.pop_front();
    if (!answer) return false;
    fileName = *answer;
    return true;
  }

  bool ExecuteColorDialog(QWidget *owner, int32_t &colour) override {
    ColorDialogs.push_back({owner, colour});
    if (ColorAnswers.empty()) return false;
    const std::optional<int32_t> answer = ColorAnswers.front();
    ColorAnswers.pop_front();
    if (!answer) return false;
    colour = *answer;
    return true;
  }
};

}  // namespace themetool::testing
