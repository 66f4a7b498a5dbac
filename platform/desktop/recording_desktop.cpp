/*
 * Answers the window queries from the Windows map and logs each action in Calls before deciding
 * its result, so refused actions are recorded too.
 */
#include "platform/desktop/recording_desktop.h"

#include <cstdio>

namespace platform {

std::string RecordingDesktop::WindowTitle(WindowId window) {
  const auto found = Windows.find(window);
  return found == Windows.end() ? std::string() : found->second;
}

bool RecordingDesktop::WindowExists(WindowId window) {
  // 0 means no window, so it never exists even if the map has a key 0.
  return window != 0 && Windows.count(window) != 0;
}

bool RecordingDesktop::ActivateWindow(WindowId window) {
  Calls.push_back("ActivateWindow(" + std::to_string(window) + ")");
  // Logged before the checks so tests see failed attempts. Only success moves Foreground.
  if (!ActivationWorks || !WindowExists(window)) return false;
  Foreground = window;
  return true;
}

bool RecordingDesktop::SendShiftInsert() {
  Calls.push_back("SendShiftInsert()");
  // Always reports success; OnShiftInsert lets the test act out the paste.
  if (OnShiftInsert) OnShiftInsert();
  return true;
}

bool RecordingDesktop::SendWindowMessage(WindowId window, std::uint32_t message,
                                         std::uint32_t wParam, std::uint32_t lParam) {
  char text[96];
  std::snprintf(text, sizeof text, "SendWindowMessage(%u, 0x%X, 0x%X, 0x%X)",
                static_cast<unsigned>(window), static_cast<unsigned>(message),
                static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
  Calls.push_back(text);
  // The window is printed in decimal and the rest in hex, matching the form documented for Calls.
  // It succeeds only when the window exists.
  return WindowExists(window);
}

}  // namespace platform
