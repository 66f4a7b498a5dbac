// A desktop for tests of the bridge's callers: windows with titles, a foreground window and
// an activation that can fail, set up by the test; every action the caller takes is recorded.
//
// Threading: the test's thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/desktop/desktop_bridge.h"

namespace platform {

class RecordingDesktop final : public DesktopBridge {
 public:
  // The desktop as the caller finds it.
  WindowId Foreground = 0;
  std::map<WindowId, std::string> Windows;  // the windows that exist, with their titles
  bool ActivationWorks = true;
  // Runs where Shift+Insert would reach the foreground window (the paste).
  std::function<void()> OnShiftInsert;

  // The actions, in order: "ActivateWindow(12)", "SendShiftInsert()",
  // "SendWindowMessage(7, 0x502, 0x4E00, 0x0)".
  std::vector<std::string> Calls;

  WindowId ForegroundWindow() override { return Foreground; }
  std::string WindowTitle(WindowId window) override;
  bool WindowExists(WindowId window) override;
  bool ActivateWindow(WindowId window) override;
  bool SendShiftInsert() override;
  bool SendWindowMessage(WindowId window, std::uint32_t message, std::uint32_t wParam,
                         std::uint32_t lParam) override;
};

}  // namespace platform
