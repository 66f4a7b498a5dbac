// SkinForge: the input method's theme editor.
//
//   SkinForge
//   SkinForge --help
//
// The installed themes are the folders under morvik6/theme/ of the common data folder
// ($MORVIK_COMMON_DATA, else /usr/local/share). While a window of this user is open, a new
// start brings it forward and ends. It takes no arguments besides Qt's own (-platform,
// -display and the like): any other stops it with a message and exit code 2; --help prints
// the usage and ends with 0.
#include <QApplication>
#include <QPointer>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "lookup/app/single_instance.h"
#include "platform/desktop/x11_desktop.h"
#include "themetool/app/uQtDialogs.h"
#include "themetool/app/uSkinForge.h"

namespace {

constexpr int kInstanceTimeoutMs = 5000;

constexpr char kUsage[] = "usage: SkinForge\n";
constexpr char kHelp[] =
    "The input method's theme editor. It takes no arguments besides Qt's own (-platform,\n"
    "-display ...). The installed themes are the folders under morvik6/theme/ of\n"
    "$MORVIK_COMMON_DATA (else /usr/local/share). One window per user: a second start brings\n"
    "it forward and ends.\n";

}  // namespace

int main(int argc, char **argv) {
  // Asked before anything needs a display, so that it also answers where there is none.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  QApplication app(argc, argv);
  // No display name: Qt would append it to every window title, and each dialog carries
  // exactly its own caption.
  QApplication::setApplicationName(QStringLiteral("SkinForge"));
  // Qt has taken its own arguments out by now.
  if (argc > 1) {
    std::fprintf(stderr, "SkinForge: unexpected argument \"%s\" (it takes none)\n%s", argv[1],
                 kUsage);
    return 2;
  }

  // Qt asks for the focus with the time of its own last event, which an X server without
  // a window manager refuses once another window has taken the focus since; the desktop
  // bridge asks as the user would.
  std::unique_ptr<platform::DesktopBridge> desktop;
  if (QGuiApplication::platformName() == QLatin1String("xcb")) desktop = platform::OpenX11Desktop();

  QPointer<themetool::TF_SkinForge> form;
  lookup::app::TSingleInstance instance(QStringLiteral("SkinForge"), [&form, &desktop] {
    if (!form) return;
    form->BringToFront();
    if (desktop) desktop->ActivateWindow(static_cast<platform::WindowId>(form->winId()));
  });
  switch (instance.Start(kInstanceTimeoutMs)) {
    case lookup::app::TSingleInstance::TStart::Forwarded:
      return 0;
    case lookup::app::TSingleInstance::TStart::Failed:
      std::fprintf(stderr, "SkinForge: another instance is running but does not answer\n");
      return 1;
    case lookup::app::TSingleInstance::TStart::First:
      break;
  }

  themetool::TQtDialogs dialogs;
  std::unique_ptr<themetool::TF_SkinForge> window;
  try {
    window = std::make_unique<themetool::TF_SkinForge>(dialogs);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "SkinForge: %s\n", error.what());
    return 1;
  }
  form = window.get();
  window->show();
  return QApplication::exec();
}
