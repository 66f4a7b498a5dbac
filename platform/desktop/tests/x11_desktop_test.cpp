// The X11 desktop bridge against a real X server: an Xvfb started for each test with
// -displayfd, and windows this test creates on its own connection.
#include "platform/desktop/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::DesktopBridge;
using platform::WindowId;

// An Xvfb of our own on a display number it picks; killed when the object goes.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
             "tcp", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    while (pid_ > 0 && number.find('\n') == std::string::npos && poll(&readable, 1, 30000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1) break;
      number.push_back(c);
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos) name_ = ":" + number.substr(0, number.find('\n'));
  }
  ~Xvfb() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Xvfb(const Xvfb &) = delete;
  Xvfb &operator=(const Xvfb &) = delete;

  // ":N", empty when the server did not start.
  const std::string &Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

class X11DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (xvfb_.Name().empty()) GTEST_SKIP() << "Xvfb did not start";
    d_ = XOpenDisplay(xvfb_.Name().c_str());
    ASSERT_NE(d_, nullptr);
    root_ = DefaultRootWindow(d_);
    bridge_ = platform::OpenX11Desktop(xvfb_.Name().c_str());
    ASSERT_NE(bridge_, nullptr);
  }
  void TearDown() override {
    bridge_.reset();
    if (d_ != nullptr) XCloseDisplay(d_);
  }

  Atom Atom_(const char *name) { return XInternAtom(d_, name, False); }

  Window MakeWindow(Window parent = 0, long eventMask = 0) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = eventMask;
    const Window w = XCreateWindow(d_, parent ? parent : root_, 10, 10, 100, 80, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWEventMask, &attributes);
    XMapWindow(d_, w);
    XSync(d_, False);
    return w;
  }

  void Focus(Window w) {
    XSetInputFocus(d_, w, RevertToParent, CurrentTime);
    XSync(d_, False);
  }

  Window FocusNow() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d_, &focus, &revert);
    return focus;
  }

  // Sets a property of 32-bit items (windows or atoms).
  void SetItems(Window w, const char *name, Atom type, std::vector<unsigned long> items) {
    XChangeProperty(d_, w, Atom_(name), type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(items.data()),
                    static_cast<int>(items.size()));
    XSync(d_, False);
  }

  void SetText(Window w, Atom name, Atom type, const std::string &bytes) {
    XChangeProperty(d_, w, name, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(bytes.data()),
                    static_cast<int>(bytes.size()));
    XSync(d_, False);
  }

  // Stands in for a window manager's announcements: a check window that exists, the
  // activation it supports, and its active window.
  Window AnnounceWindowManager(Window active) {
    const Window check = XCreateSimpleWindow(d_, root_, 0, 0, 1, 1, 0, 0, 0);
    SetItems(root_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {check});
    SetItems(root_, "_NET_SUPPORTED", XA_ATOM,
             {Atom_("_NET_WM_NAME"), Atom_("_NET_ACTIVE_WINDOW")});
    SetItems(root_, "_NET_ACTIVE_WINDOW", XA_WINDOW, {active});
    return check;
  }

  // The events of one kind that reached window, in order.
  std::vector<XEvent> EventsOf(Window w, int type) {
    XSync(d_, False);
    std::vector<XEvent> events;
    XEvent event;
    while (XCheckTypedWindowEvent(d_, w, type, &event)) events.push_back(event);
    return events;
  }

  Xvfb xvfb_;
  Display *d_ = nullptr;
  Window root_ = 0;
  std::unique_ptr<DesktopBridge> bridge_;
};

TEST_F(X11DesktopTest, ForegroundIsTheTopLevelWindowWithTheFocus) {
  const Window app = MakeWindow();
  const Window field = MakeWindow(app);
  EXPECT_EQ(bridge_->ForegroundWindow(), 0u);  // the server starts with PointerRoot
  Focus(field);
  EXPECT_EQ(bridge_->ForegroundWindow(), app);
  Focus(None);
  EXPECT_EQ(bridge_->ForegroundWindow(), 0u);
  Focus(root_);
  EXPECT_EQ(bridge_->ForegroundWindow(), 0u);
}

TEST_F(X11DesktopTest, ForegroundIsTheWindowManagersActiveWindowWhileItRuns) {
  const Window focused = MakeWindow();
  const Window active = MakeWindow();
  Focus(focused);
  const Window check = AnnounceWindowManager(active);
  EXPECT_EQ(bridge_->ForegroundWindow(), active);
  SetItems(root_, "_NET_ACTIVE_WINDOW", XA_WINDOW, {None});
  EXPECT_EQ(bridge_->ForegroundWindow(), focused);  // no active window: the focus counts
  SetItems(root_, "_NET_ACTIVE_WINDOW", XA_WINDOW, {active});
  XDestroyWindow(d_, check);  // the window manager has gone; its properties stay behind
  XSync(d_, False);
  EXPECT_EQ(bridge_->ForegroundWindow(), focused);
}

TEST_F(X11DesktopTest, TitlesInEveryEncoding) {
  const Atom utf8 = Atom_("UTF8_STRING");
  struct Case {
    const char *what;
    std::string netWmName;  // UTF-8; "-" for none
    Atom wmNameType;
    std::string wmName;  // "-" for none
    std::string title;
  };
  const Case cases[] = {
      {"_NET_WM_NAME first", "图像 - Adobe Photoshop", XA_STRING, "other",
       "图像 - Adobe Photoshop"},
      {"WM_NAME in Latin-1", "-", XA_STRING, "Caf\xE9 \xBD", "Caf\xC3\xA9 \xC2\xBD"},
      {"WM_NAME in UTF-8", "-", utf8, "傲游(Maxthon)", "傲游(Maxthon)"},
      {"no title", "-", XA_STRING, "-", ""},
  };
  for (const Case &c : cases) {
    const Window w = MakeWindow();
    if (c.netWmName != "-") SetText(w, Atom_("_NET_WM_NAME"), utf8, c.netWmName);
    if (c.wmName != "-") SetText(w, XA_WM_NAME, c.wmNameType, c.wmName);
    EXPECT_EQ(bridge_->WindowTitle(w), c.title) << c.what;
  }
  const Window gone = MakeWindow();
  SetText(gone, XA_WM_NAME, XA_STRING, "gone");
  XDestroyWindow(d_, gone);
  XSync(d_, False);
  EXPECT_EQ(bridge_->WindowTitle(gone), "");
  EXPECT_EQ(bridge_->WindowTitle(0), "");
}

TEST_F(X11DesktopTest, WindowExists) {
  const Window w = MakeWindow();
  const Window unmapped = XCreateSimpleWindow(d_, root_, 0, 0, 5, 5, 0, 0, 0);
  const Window gone = MakeWindow();
  XDestroyWindow(d_, gone);
  XSync(d_, False);
  EXPECT_TRUE(bridge_->WindowExists(w));
  EXPECT_TRUE(bridge_->WindowExists(unmapped));
  EXPECT_FALSE(bridge_->WindowExists(gone));
  EXPECT_FALSE(bridge_->WindowExists(0));
  EXPECT_FALSE(bridge_->WindowExists(0x1FFFFFFF));
}

TEST_F(X11DesktopTest, ActivationWithoutAWindowManagerRaisesAndFocuses) {
  const Window a = MakeWindow();
  const Window b = MakeWindow();
  XRaiseWindow(d_, a);
  Focus(a);
  ASSERT_TRUE(bridge_->ActivateWindow(b));
  EXPECT_EQ(FocusNow(), b);
  Window r, p, *children = nullptr;
  unsigned int count = 0;
  XQueryTree(d_, root_, &r, &p, &children, &count);
  ASSERT_GT(count, 0u);
  EXPECT_EQ(children[count - 1], b);  // on top
  XFree(children);

  const Window field = MakeWindow(b);
  Focus(field);
  EXPECT_TRUE(bridge_->ActivateWindow(b));  // already holds the focus: left where it is
  EXPECT_EQ(FocusNow(), field);

  const Window unmapped = XCreateSimpleWindow(d_, root_, 0, 0, 5, 5, 0, 0, 0);
  const Window gone = MakeWindow();
  XDestroyWindow(d_, gone);
  XSync(d_, False);
  EXPECT_FALSE(bridge_->ActivateWindow(0));
  EXPECT_FALSE(bridge_->ActivateWindow(gone));
  EXPECT_FALSE(bridge_->ActivateWindow(unmapped));  // cannot take the focus
  EXPECT_EQ(FocusNow(), field);
}

TEST_F(X11DesktopTest, ShiftInsertReachesTheFocusedWindowBeforeTheCallReturns) {
  const Window w = MakeWindow(0, KeyPressMask | KeyReleaseMask);
  Focus(w);
  ASSERT_TRUE(bridge_->SendShiftInsert());
  // Nothing waited for here: the keys are there once this connection's round trip is.
  std::vector<XEvent> events;
  XSync(d_, False);
  XEvent event;
  while (XCheckWindowEvent(d_, w, KeyPressMask | KeyReleaseMask, &event)) events.push_back(event);
  ASSERT_EQ(events.size(), 4u);
  struct Expected {
    int type;
    KeySym key;
    bool shifted;
  };
  const Expected expected[] = {{KeyPress, XK_Shift_L, false},
                               {KeyPress, XK_Insert, true},
                               {KeyRelease, XK_Insert, true},
                               {KeyRelease, XK_Shift_L, true}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].type, expected[i].type) << i;
    EXPECT_EQ(XLookupKeysym(&events[i].xkey, 0), expected[i].key) << i;
    EXPECT_EQ((events[i].xkey.state & ShiftMask) != 0, expected[i].shifted) << i;
  }
}

TEST_F(X11DesktopTest, TheCharacterMessageReachesTheWindowsOwner) {
  // The window selects no events: the message is for the client that made it.
  const Window target = XCreateSimpleWindow(d_, root_, 0, 0, 5, 5, 0, 0, 0);
  XSync(d_, False);
  ASSERT_TRUE(
      bridge_->SendWindowMessage(static_cast<WindowId>(target), platform::kCharMessage, 0x4E00, 0));
  const std::vector<XEvent> events = EventsOf(target, ClientMessage);
  ASSERT_EQ(events.size(), 1u);
  const XClientMessageEvent &m = events[0].xclient;
  char *type = XGetAtomName(d_, m.message_type);
  EXPECT_STREQ(type, "_MORVIK_MESSAGE");
  XFree(type);
  EXPECT_EQ(m.format, 32);
  EXPECT_EQ(m.data.l[0], 0x502);
  EXPECT_EQ(m.data.l[1], 0x4E00);
  EXPECT_EQ(m.data.l[2], 0);
  EXPECT_EQ(m.data.l[3], 0);
  EXPECT_EQ(m.data.l[4], 0);

  XDestroyWindow(d_, target);
  XSync(d_, False);
  EXPECT_FALSE(bridge_->SendWindowMessage(static_cast<WindowId>(target), 0x502, 1, 0));
  EXPECT_FALSE(bridge_->SendWindowMessage(0, 0x502, 1, 0));
}

TEST(X11DesktopOpen, NoDisplayIsNoBridge) {
  EXPECT_EQ(platform::OpenX11Desktop(":65000"), nullptr);
}

}  // namespace
