// Saving the clipboard while a character is typed through it, and putting it back.
//
// On X11 the clipboard is served by the program that owns it: after SaveClipboard this
// program holds a copy of every format, and after RestoreClipboard it serves them in place
// of the program it took them from.
//
// Threading: the GUI thread.
#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <vector>

class QClipboard;

namespace lookup::app {

// One saved clipboard format: its type and a copy of its bytes.
struct TClipData {
  QString Format;
  QByteArray Data;
};

// The saved clipboard: a list of formats in the clipboard's order.
class TClipUtils {
 public:
  // clipboard: nullptr for the application's.
  explicit TClipUtils(QClipboard *clipboard = nullptr);

  // Discards what the store holds and copies every format now on the clipboard, in order.
  // Formats whose data cannot be had are skipped, and so are the targets of the X11
  // selection protocol itself (TARGETS, MULTIPLE, TIMESTAMP, ...), which are no data, and
  // the decoded image that Qt adds to an image format.
  void SaveClipboard();

  // Empties the clipboard and puts every saved format back on it in the saved order (an
  // empty store leaves the clipboard empty); the store is empty afterwards.
  void RestoreClipboard();

  const std::vector<TClipData> &Items() const { return items_; }

 private:
  QClipboard *clipboard_;
  std::vector<TClipData> items_;
};

// Clipboard data put up for another program to paste: counts the requests for its bytes
// (asking which formats there are does not count).
class TPasteData : public QMimeData {
 public:
  int Requests() const { return requests_; }
  // Runs after each request.
  std::function<void()> OnTaken;

 protected:
  QVariant retrieveData(const QString &format, QMetaType type) const override;

 private:
  mutable int requests_ = 0;
};

// Keeps the event loop serving the clipboard (user input waits) until paste has been taken
// and grace has passed (for the further formats one paste may ask for), or until timeout
// has passed or paste is gone. Returns whether it was taken.
bool ServeUntilTaken(const QPointer<TPasteData> &paste, std::chrono::milliseconds timeout,
                     std::chrono::milliseconds grace);

}  // namespace lookup::app
