// Messages of the character data units. Loaders report a failure to the user with a
// modal message box; the units themselves stay free of any window toolkit, so the
// message goes to a sink that the program installs (a window shows it, tests record it,
// tools print it). Without an installed sink the message goes to standard error.
//
// Threading: install the sink before other threads use the units; messages are delivered
// on the thread that reports them.
#pragma once

#include <functional>
#include <string>

namespace chardata {

enum class TMessageKind { Information, Error };

// caption and text are UTF-8.
using TMessageSink =
    std::function<void(TMessageKind kind, const std::string &caption, const std::string &text)>;

// Installs sink (an empty one restores the standard-error default); returns the previous.
TMessageSink SetMessageSink(TMessageSink sink);

// Delivers one message to the current sink.
void ShowMessage(TMessageKind kind, const std::string &caption, const std::string &text);

}  // namespace chardata
