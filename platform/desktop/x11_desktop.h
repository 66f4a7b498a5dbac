// The desktop bridge over Xlib and the XTest extension, on a display connection of its own.
#pragma once

#include <memory>

#include "platform/desktop/desktop_bridge.h"

namespace platform {

// Connects to displayName (nullptr: $DISPLAY). nullptr when no display can be opened.
std::unique_ptr<DesktopBridge> OpenX11Desktop(const char *displayName = nullptr);

}  // namespace platform
