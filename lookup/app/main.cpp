// glyphdex: the character lookup window.
//
//   glyphdex [WINDOW]
//
//   glyphdex --help
//
// WINDOW is the decimal id of the X11 window of the program that started the tool (0 or
// none: no such window). While a window of this user is open, a new start brings it forward
// and ends, whatever its argument; otherwise any other first argument stops the program with
// a message and exit code 2. --help prints the usage and ends with 0.
//
// The web search opens its address with $GLYPHDEX_OPENER (else xdg-open) on the server
// $GLYPHDEX_SEARCH_BASE (scheme and host; else https://www.baidu.com).
//
// The character data files are looked up in the per-user data folder ($XDG_DATA_HOME, else
// ~/.local/share) and then the common one ($MORVIK_COMMON_DATA, else /usr/local/share),
// each under morvik6/zi/. A data file that is not found or does not load is explained on
// standard error (which folders were looked in, which file failed and why, and the variable
// that points the program at other data), besides the window's own messages.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "chardata/uCommonFuns.h"
#include "chardata/uLoadProblems.h"
#include "chardata/uPubFuns.h"
#include "lookup/app/mainform.h"
#include "lookup/app/single_instance.h"
#include "platform/desktop/x11_desktop.h"

namespace {

constexpr int kInstanceTimeoutMs = 5000;

constexpr char kUsage[] =
    "usage: glyphdex [WINDOW]\n"
    "The character lookup window. WINDOW is the decimal X11 id of the window of the program\n"
    "that starts it (0 or none: none). The character data is read from morvik6/zi/ in\n"
    "$XDG_DATA_HOME (else ~/.local/share), then in $MORVIK_COMMON_DATA (else\n"
    "/usr/local/share).\n";

// A decimal number of 0..4294967295, digits only.
bool ParseWindowArgument(const QString &text, std::uint32_t &window) {
  if (text.isEmpty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
  }
  if (value > 0xFFFFFFFFu) return false;
  window = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  // Asked before anything needs a display, so that it also answers where there is none.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("glyphdex"));
  QApplication::setApplicationDisplayName(QString::fromUtf8(lookup::app::kAppTitle));
  chardata::BuildCharPropertyTable();

  // A window that is open already comes forward, whatever this start was given.
  QPointer<lookup::app::TfMain> form;
  lookup::app::TSingleInstance instance(QStringLiteral("glyphdex"), [&form] {
    if (form) form->BringToFront();
  });
  switch (instance.Start(kInstanceTimeoutMs)) {
    case lookup::app::TSingleInstance::TStart::Forwarded:
      return 0;
    case lookup::app::TSingleInstance::TStart::Failed:
      std::fprintf(stderr, "glyphdex: another instance is running but does not answer\n");
      return 1;
    case lookup::app::TSingleInstance::TStart::First:
      break;
  }

  std::uint32_t targetWindow = 0;
  const QStringList args = QApplication::arguments();
  if (args.size() > 1 && !ParseWindowArgument(args[1], targetWindow)) {
    std::fprintf(stderr,
                 "glyphdex: the argument must be the decimal id of a window (0 to 4294967295), "
                 "not \"%s\"\n",
                 args[1].toLocal8Bit().constData());
    return 2;
  }

  // Why data did not load goes to standard error, with where it was looked for (once).
  chardata::SetLoadProblemSink([hinted = false](const std::string &problem) mutable {
    std::fprintf(stderr, "glyphdex: %s\n", problem.c_str());
    if (!hinted) {
      hinted = true;
      std::fprintf(stderr, "glyphdex: %s\n", chardata::DataFoldersHint("morvik6/zi").c_str());
    }
  });

  // Every message of the character data and every error of the window is a message box.
  chardata::SetMessageSink(
      [&form](chardata::TMessageKind kind, const std::string &caption, const std::string &text) {
        QMessageBox box(kind == chardata::TMessageKind::Error ? QMessageBox::Critical
                                                              : QMessageBox::Information,
                        QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Ok, form.data());
        box.setWindowFlag(Qt::WindowStaysOnTopHint);  // never hidden behind the window
        box.exec();
      });

  // Typing goes to X11 windows; on another display server there is nothing to type into.
  std::unique_ptr<platform::DesktopBridge> desktop;
  if (QGuiApplication::platformName() == QLatin1String("xcb")) desktop = platform::OpenX11Desktop();

  std::unique_ptr<lookup::app::TfMain> window;
  try {
    window = std::make_unique<lookup::app::TfMain>(targetWindow, std::move(desktop));
  } catch (const std::exception &error) {
    chardata::ShowMessage(chardata::TMessageKind::Error, lookup::app::kAppTitle, error.what());
    return 1;
  }
  form = window.get();
  window->show();
  const int code = QApplication::exec();
  chardata::SetMessageSink(nullptr);
  chardata::SetLoadProblemSink(nullptr);
  return code;
}
