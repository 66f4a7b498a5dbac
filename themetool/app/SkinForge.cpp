// SkinForge: the input method's theme editor.
//
//   SkinForge
//
// The installed themes are the folders under morvik6/theme/ of the common data folder
// ($MORVIK_COMMON_DATA, else /usr/local/share). While a window of this user is open, a new
// start brings it forward and ends.
#include <QApplication>
#include <QPointer>
#include <cstdio>
#include <exception>
#include <memory>

#include "lookup/app/single_instance.h"
#include "platform/desktop/x11_desktop.h"
#include "themetool/app/uQtDialogs.h"
#include "themetool/app/uSkinForge.h"

namespace {

constexpr int kInstanceTimeoutMs = 5000;

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  // No display name: Qt would append it to every window title, and each dialog carries
  // exactly its own caption.
  QApplication::setApplicationName(QStringLiteral("SkinForge"));
  if (argc > 1) {
    std::fprintf(stderr, "usage: SkinForge (it takes no arguments)\n");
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
