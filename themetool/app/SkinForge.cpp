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
#include "themetool/app/uQtDialogs.h"
#include "themetool/app/uSkinForge.h"

namespace {

constexpr int kInstanceTimeoutMs = 5000;

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("SkinForge"));
  QApplication::setApplicationDisplayName(QString::fromUtf8(themetool::kSkinForgeTitle));
  if (argc > 1) {
    std::fprintf(stderr, "usage: SkinForge (it takes no arguments)\n");
    return 2;
  }

  QPointer<themetool::TF_SkinForge> form;
  lookup::app::TSingleInstance instance(QStringLiteral("SkinForge"), [&form] {
    if (form) form->BringToFront();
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
