/*
 * Launches the configured opener on a web address and reads the search server setting. Both come
 * from environment variables, and each throws std::runtime_error naming the variable when it
 * cannot be used.
 */
#include "lookup/app/open_url.h"

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <stdexcept>

#include "lookup/uLookupModel.h"

namespace lookup::app {
namespace {

// The busy cursor for as long as it lives.
class BusyCursor {
 public:
  // Override cursors stack; the destructor pops this one even if the scope is left by an
  // exception.
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor &) = delete;
  BusyCursor &operator=(const BusyCursor &) = delete;
};

}  // namespace

void OpenURL(const QString &address) {
  const QString setting = qEnvironmentVariable("GLYPHDEX_OPENER");
  const QString opener = setting.isEmpty() ? QStringLiteral("xdg-open") : setting;
  bool started = false;
  {
    BusyCursor busy;
    // startDetached does not wait for the opener; false means it could not be started at all.
    started = QProcess::startDetached(opener, {address});
  }
  if (!started) {
    throw std::runtime_error("无法启动打开网址的程序 \"" + opener.toStdString() +
                             "\" (GLYPHDEX_OPENER)");
  }
}

std::string SearchBase() {
  const QByteArray setting = qgetenv("GLYPHDEX_SEARCH_BASE");
  // Unset and empty are both treated as no setting.
  if (setting.isEmpty()) return lookup::kDefaultSearchBase;
  const std::string base = setting.toStdString();
  // Rejected bases throw rather than falling back, so a mistyped setting is reported.
  if (!lookup::IsSearchBase(base)) {
    throw std::runtime_error("GLYPHDEX_SEARCH_BASE \"" + base +
                             "\" 不是搜索服务器的地址，应为协议和主机名，例如 "
                             "https://search.example");
  }
  return base;
}

}  // namespace lookup::app
