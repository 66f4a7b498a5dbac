#include "lookup/app/uClipUtils.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

namespace lookup::app {
namespace {

// Formats that are no data of the clipboard's owner: the targets of the selection protocol,
// and the decoded image Qt adds wherever an image format is offered (put back, it would
// offer every image format Qt writes, none of which it could then serve).
bool IsNoOwnersData(const QString &format) {
  static const QStringList kFormats = {
      QStringLiteral("TARGETS"),
      QStringLiteral("MULTIPLE"),
      QStringLiteral("TIMESTAMP"),
      QStringLiteral("SAVE_TARGETS"),
      QStringLiteral("DELETE"),
      QStringLiteral("INSERT_SELECTION"),
      QStringLiteral("INSERT_PROPERTY"),
      QStringLiteral("INCR"),
      QStringLiteral("application/x-qt-image"),
  };
  return kFormats.contains(format);
}

}  // namespace

TClipUtils::TClipUtils(QClipboard *clipboard)
    : clipboard_(clipboard != nullptr ? clipboard : QGuiApplication::clipboard()) {}

void TClipUtils::SaveClipboard() {
  items_.clear();
  const QMimeData *data = clipboard_->mimeData(QClipboard::Clipboard);
  if (data == nullptr) return;
  const QStringList formats = data->formats();
  for (const QString &format : formats) {
    if (IsNoOwnersData(format)) continue;
    QByteArray bytes = data->data(format);
    if (bytes.isEmpty()) continue;  // its owner could not give it
    items_.push_back({format, std::move(bytes)});
  }
}

void TClipUtils::RestoreClipboard() {
  std::vector<TClipData> items;
  items.swap(items_);
  if (items.empty()) {
    clipboard_->clear(QClipboard::Clipboard);
    return;
  }
  auto *data = new QMimeData;
  for (TClipData &item : items) data->setData(item.Format, item.Data);
  clipboard_->setMimeData(data, QClipboard::Clipboard);  // the clipboard owns it now
}

QVariant TPasteData::retrieveData(const QString &format, QMetaType type) const {
  ++requests_;
  if (OnTaken) OnTaken();
  return QMimeData::retrieveData(format, type);
}

bool ServeUntilTaken(const QPointer<TPasteData> &paste, std::chrono::milliseconds timeout,
                     std::chrono::milliseconds grace) {
  if (paste.isNull()) return false;
  QEventLoop loop;
  QTimer bound;
  QTimer settle;
  bound.setSingleShot(true);
  settle.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&settle, &QTimer::timeout, &loop, &QEventLoop::quit);
  // Another program took the clipboard over: there is nothing left to serve.
  QObject::connect(paste.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
  bool taken = false;
  auto noteTaken = [&] {
    if (taken) return;
    taken = true;
    settle.start(grace);
  };
  if (paste->Requests() > 0) noteTaken();
  paste->OnTaken = noteTaken;
  bound.start(timeout);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!paste.isNull()) paste->OnTaken = nullptr;
  return taken;
}

}  // namespace lookup::app
