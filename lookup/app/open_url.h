// Opening a web address with the user's opener, and the web search's settings.
//
// Threading: the GUI thread.
#pragma once

#include <QString>
#include <string>

namespace lookup::app {

// Starts the opener ($GLYPHDEX_OPENER, else "xdg-open", looked up in PATH) with address as
// its only argument, no shell in between, and leaves it running on its own; the busy cursor
// shows while it starts. Throws std::runtime_error when it cannot be started.
void OpenURL(const QString &address);

// The search server, scheme and host: $GLYPHDEX_SEARCH_BASE, else
// lookup::kDefaultSearchBase. Throws std::runtime_error when the setting is not of that form.
std::string SearchBase();

}  // namespace lookup::app
