// The desktop as the lookup window needs it: which window the user is typing into and its
// title, whether a window exists, bringing a window forward, typing Shift+Insert into the
// focused window, and a message to the window of the program that started the tool.
//
// Window ids are X11 window ids; 0 stands for no window. Texts are UTF-8.
//
// Threading: a bridge object belongs to one thread (the GUI thread).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using WindowId = std::uint32_t;  // X11 ids use 29 bits

// The message the lookup window sends to the starting program's window instead of typing
// a character: the character's first UTF-16 unit, then 0.
inline constexpr std::uint32_t kCharMessage = 0x502;

// On X11 a message is a ClientMessage of this type, format 32, sent to the window itself
// (delivered to the client that created it): data.l[0] is the message number, data.l[1]
// and data.l[2] its two parameters, data.l[3] and data.l[4] are 0.
inline constexpr char kMessageAtom[] = "_MORVIK_MESSAGE";

class DesktopBridge {
 public:
  virtual ~DesktopBridge() = default;

  // The window that receives the user's typing: the window manager's active window, else
  // the top-level window holding the input focus; 0 when there is none.
  virtual WindowId ForegroundWindow() = 0;

  // The window's title (_NET_WM_NAME, else WM_NAME); empty when it has none or does not
  // exist.
  virtual std::string WindowTitle(WindowId window) = 0;

  virtual bool WindowExists(WindowId window) = 0;

  // Makes window the active window with the keyboard focus. False for 0, for a window that
  // does not exist, and when the focus did not arrive.
  virtual bool ActivateWindow(WindowId window) = 0;

  // Presses and releases Shift+Insert as the keyboard would, into the window with the focus,
  // and returns once the display server has processed the keys. False when they could not
  // be sent.
  virtual bool SendShiftInsert() = 0;

  // Sends message with its two parameters to window. False for 0 and when it could not be
  // sent. Returns once the display server has delivered it; the receiver handles it in its
  // own time.
  virtual bool SendWindowMessage(WindowId window, std::uint32_t message, std::uint32_t wParam,
                                 std::uint32_t lParam) = 0;
};

}  // namespace platform
