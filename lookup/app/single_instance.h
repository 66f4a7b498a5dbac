// One window per user for a window program (glyphdex, SkinForge). The first start listens
// on a local socket of the user's, reachable by that user only: <program> in
// $XDG_RUNTIME_DIR, else "<program>-<uid>" in the temporary folder. A later start finds it,
// asks it to come forward and ends without a window of its own.
//
// Threading: the GUI thread; requests are answered from its event loop.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

namespace lookup::app {

class TSingleInstance {
 public:
  enum class TStart {
    First,      // no other instance: this one listens now
    Forwarded,  // another instance took the request to come forward
    Failed,     // another instance exists but did not answer
  };

  // program names the socket (a plain file name). activated runs from the event loop,
  // never inside the socket handler, for every later start.
  TSingleInstance(QString program, std::function<void()> activated);
  ~TSingleInstance();

  static QString ServerName(const QString &program);

  // Forwards to a running instance or becomes the one. timeoutMs bounds each wait.
  TStart Start(int timeoutMs);

 private:
  void Accept();

  QString program_;
  std::function<void()> activated_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace lookup::app
