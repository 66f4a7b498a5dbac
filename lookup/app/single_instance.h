// One lookup window per user. The first start listens on a local socket of the user's,
// reachable by that user only: "glyphdex" in $XDG_RUNTIME_DIR, else "glyphdex-<uid>" in the
// temporary folder. A later start finds it, asks it to come forward and ends without a
// window of its own.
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

  // activated runs from the event loop, never inside the socket handler, for every later
  // start.
  explicit TSingleInstance(std::function<void()> activated);
  ~TSingleInstance();

  static QString ServerName();

  // Forwards to a running instance or becomes the one. timeoutMs bounds each wait.
  TStart Start(int timeoutMs);

 private:
  void Accept();

  std::function<void()> activated_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace lookup::app
