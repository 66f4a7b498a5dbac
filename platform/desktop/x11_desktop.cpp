#include "platform/desktop/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long activation waits for the window manager or the server to move the focus.
constexpr std::chrono::milliseconds kActivationTimeout{1000};
constexpr std::chrono::milliseconds kActivationPoll{10};
// Titles longer than this many bytes are cut; the lookup window reads far less.
constexpr long kMaxTitleLongs = 4096;

// Collects the X errors of one display while it is alive, instead of Xlib's default
// handler, which ends the process. Errors of other displays go to the handler that was
// installed before.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display *display) : display_(display) {
    assert(active_ == nullptr);  // one trap at a time, on the bridge's thread
    XSync(display_, False);
    active_ = this;
    previous_ = XSetErrorHandler(&ErrorTrap::Handle);
  }
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
    active_ = nullptr;
  }
  ErrorTrap(const ErrorTrap &) = delete;
  ErrorTrap &operator=(const ErrorTrap &) = delete;

  // Whether a request sent since the last call failed. Call it after every request that may
  // fail, also when its result already tells, so an old failure is not taken for a new one.
  bool Failed() {
    XSync(display_, False);
    const bool failed = failed_;
    failed_ = false;
    return failed;
  }

 private:
  static int Handle(Display *display, XErrorEvent *event) {
    if (active_ != nullptr && display == active_->display_) {
      active_->failed_ = true;
      return 0;
    }
    return active_ != nullptr && active_->previous_ != nullptr ? active_->previous_(display, event)
                                                               : 0;
  }

  static inline ErrorTrap *active_ = nullptr;
  Display *display_;
  XErrorHandler previous_ = nullptr;
  bool failed_ = false;
};

struct Property {
  Atom Type = None;
  int Format = 0;
  std::vector<unsigned char> Bytes;  // format 8
  std::vector<unsigned long> Items;  // format 32 (Xlib hands them out as longs)
};

class X11Desktop final : public DesktopBridge {
 public:
  explicit X11Desktop(Display *display)
      : display_(display),
        root_(DefaultRootWindow(display)),
        netActiveWindow_(Intern("_NET_ACTIVE_WINDOW")),
        netSupported_(Intern("_NET_SUPPORTED")),
        netSupportingWmCheck_(Intern("_NET_SUPPORTING_WM_CHECK")),
        netWmName_(Intern("_NET_WM_NAME")),
        utf8String_(Intern("UTF8_STRING")),
        wmState_(Intern("WM_STATE")),
        message_(Intern(kMessageAtom)) {
    int event = 0, error = 0, major = 0, minor = 0;
    hasXTest_ = XTestQueryExtension(display_, &event, &error, &major, &minor) == True;
  }
  ~X11Desktop() override { XCloseDisplay(display_); }

  WindowId ForegroundWindow() override {
    ErrorTrap trap(display_);
    if (WindowManagerActivates(trap)) {
      const std::optional<Property> active =
          ReadProperty(root_, netActiveWindow_, XA_WINDOW, 1, trap);
      if (active && active->Format == 32 && !active->Items.empty() && active->Items[0] != None &&
          Exists(active->Items[0], trap)) {
        return static_cast<WindowId>(active->Items[0]);
      }
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (trap.Failed() || focus == None || focus == PointerRoot || focus == root_) return 0;
    return static_cast<WindowId>(TopLevelOf(focus, trap));
  }

  std::string WindowTitle(WindowId window) override {
    if (window == 0) return {};
    ErrorTrap trap(display_);
    const std::optional<Property> name =
        ReadProperty(window, netWmName_, utf8String_, kMaxTitleLongs, trap);
    if (name && name->Format == 8) return std::string(name->Bytes.begin(), name->Bytes.end());
    const std::optional<Property> legacy =
        ReadProperty(window, XA_WM_NAME, AnyPropertyType, kMaxTitleLongs, trap);
    if (!legacy || legacy->Format != 8) return {};
    return LegacyTitleText(*legacy);
  }

  bool WindowExists(WindowId window) override {
    if (window == 0) return false;
    ErrorTrap trap(display_);
    return Exists(window, trap);
  }

  bool ActivateWindow(WindowId window) override {
    if (window == 0) return false;
    ErrorTrap trap(display_);
    if (!Exists(window, trap)) return false;
    if (WindowManagerActivates(trap)) {
      if (ActiveWindowIs(window, trap)) return true;
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = netActiveWindow_;
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // asked for by the user through a tool, not by the window
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
      if (!trap.Failed() && WaitFor([&] { return ActiveWindowIs(window, trap); })) return true;
      // A window the window manager does not manage (override-redirect) is focused directly.
    }
    if (FocusIsIn(window, trap)) return true;
    XRaiseWindow(display_, window);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    if (trap.Failed()) return false;
    return WaitFor([&] { return FocusIsIn(window, trap); });
  }

  bool SendShiftInsert() override {
    if (!hasXTest_) return false;
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    const KeyCode insert = XKeysymToKeycode(display_, XK_Insert);
    if (shift == 0 || insert == 0) return false;
    ErrorTrap trap(display_);
    XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, insert, True, CurrentTime);
    XTestFakeKeyEvent(display_, insert, False, CurrentTime);
    XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    // The round trip returns when the server has processed the keys, that is, delivered
    // them to the focus window.
    return !trap.Failed();
  }

  bool SendWindowMessage(WindowId window, std::uint32_t message, std::uint32_t wParam,
                         std::uint32_t lParam) override {
    if (window == 0) return false;
    ErrorTrap trap(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = message_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(message);
    event.xclient.data.l[1] = static_cast<long>(wParam);
    event.xclient.data.l[2] = static_cast<long>(lParam);
    // No event mask: the event goes to the client that created the window.
    const Status sent = XSendEvent(display_, window, False, NoEventMask, &event);
    const bool failed = trap.Failed();
    return sent != 0 && !failed;
  }

 private:
  Atom Intern(const char *name) { return XInternAtom(display_, name, False); }

  bool Exists(Window window, ErrorTrap &trap) {
    XWindowAttributes attributes;
    const Status ok = XGetWindowAttributes(display_, window, &attributes);
    const bool failed = trap.Failed();
    return ok != 0 && !failed;
  }

  // The property, or nothing when the window lacks it (or does not exist). A property of
  // another type than asked for is nothing too, unless AnyPropertyType was asked for.
  std::optional<Property> ReadProperty(Window window, Atom name, Atom type, long maxLongs,
                                       ErrorTrap &trap) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const int rc = XGetWindowProperty(display_, window, name, 0, maxLongs, False, type, &actualType,
                                      &format, &count, &after, &data);
    const bool failed = trap.Failed();
    std::optional<Property> property;
    if (rc == Success && !failed && actualType != None && data != nullptr &&
        (type == AnyPropertyType || actualType == type)) {
      property.emplace();
      property->Type = actualType;
      property->Format = format;
      if (format == 8) {
        property->Bytes.assign(data, data + count);
      } else if (format == 32) {
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        property->Items.assign(items, items + count);
      }
    }
    if (data != nullptr) XFree(data);
    return property;
  }

  // WM_NAME in its own encoding: Latin-1 (STRING), UTF-8, or what Xlib converts (compound
  // text).
  std::string LegacyTitleText(const Property &name) {
    if (name.Type == utf8String_) return std::string(name.Bytes.begin(), name.Bytes.end());
    if (name.Type == XA_STRING) {
      std::string text;
      for (unsigned char c : name.Bytes) {
        if (c < 0x80) {
          text.push_back(static_cast<char>(c));
        } else {
          text.push_back(static_cast<char>(0xC0 | (c >> 6)));
          text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
      }
      return text;
    }
    std::vector<unsigned char> bytes = name.Bytes;
    XTextProperty property{bytes.data(), name.Type, 8, bytes.size()};
    char **list = nullptr;
    int count = 0;
    std::string text;
    if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) >= Success &&
        list != nullptr) {
      for (int i = 0; i < count; ++i) text += list[i];
    }
    if (list != nullptr) XFreeStringList(list);
    return text;
  }

  // Whether a window manager that honours _NET_ACTIVE_WINDOW runs (its check window
  // exists: one that has ended may leave the root's properties behind).
  bool WindowManagerActivates(ErrorTrap &trap) {
    const std::optional<Property> check =
        ReadProperty(root_, netSupportingWmCheck_, XA_WINDOW, 1, trap);
    if (!check || check->Items.empty() || !Exists(check->Items[0], trap)) return false;
    const std::optional<Property> supported =
        ReadProperty(root_, netSupported_, XA_ATOM, 4096, trap);
    return supported && std::find(supported->Items.begin(), supported->Items.end(),
                                  netActiveWindow_) != supported->Items.end();
  }

  bool ActiveWindowIs(Window window, ErrorTrap &trap) {
    const std::optional<Property> active =
        ReadProperty(root_, netActiveWindow_, XA_WINDOW, 1, trap);
    return active && !active->Items.empty() && active->Items[0] == window;
  }

  // Whether the input focus is window or one of its descendants.
  bool FocusIsIn(Window window, ErrorTrap &trap) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (trap.Failed() || focus == None || focus == PointerRoot) return false;
    for (Window w = focus; w != None && w != root_;) {
      if (w == window) return true;
      const std::optional<Window> parent = ParentOf(w, trap);
      if (!parent) return false;
      w = *parent;
    }
    return false;
  }

  std::optional<Window> ParentOf(Window window, ErrorTrap &trap) {
    Window root = None, parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    const Status ok = XQueryTree(display_, window, &root, &parent, &children, &count);
    if (children != nullptr) XFree(children);
    const bool failed = trap.Failed();
    if (ok == 0 || failed) return std::nullopt;
    return parent;
  }

  // The application's top-level window that holds window: the first window up the tree that
  // a window manager has marked as a client (WM_STATE), else the child of the root.
  Window TopLevelOf(Window window, ErrorTrap &trap) {
    Window topmost = window;
    for (Window w = window; w != None && w != root_;) {
      if (ReadProperty(w, wmState_, AnyPropertyType, 1, trap)) return w;
      topmost = w;
      const std::optional<Window> parent = ParentOf(w, trap);
      if (!parent) break;
      w = *parent;
    }
    return topmost;
  }

  template <typename Pred>
  bool WaitFor(Pred done) {
    const Clock::time_point end = Clock::now() + kActivationTimeout;
    while (!done()) {
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(kActivationPoll);
    }
    return true;
  }

  Display *display_;
  Window root_;
  Atom netActiveWindow_;
  Atom netSupported_;
  Atom netSupportingWmCheck_;
  Atom netWmName_;
  Atom utf8String_;
  Atom wmState_;
  Atom message_;
  bool hasXTest_ = false;
};

}  // namespace

std::unique_ptr<DesktopBridge> OpenX11Desktop(const char *displayName) {
  Display *display = XOpenDisplay(displayName);
  if (display == nullptr) return nullptr;
  return std::make_unique<X11Desktop>(display);
}

}  // namespace platform
