#include "platform/gui/fullscreen_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

// After GoogleTest, whose templates use names that Xlib defines as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None
#undef Bool

namespace zentrova::gui {
namespace {

using testing::CaseName;
using testing::ChildProcess;
using testing::VirtualDisplay;

// How long a report of the probe (or a change on the desktop) may take on a loaded machine.
constexpr int kEventTimeoutMs = 20000;

TEST(PlatformIsXTest, OnlyWhereTheWindowWillBeAnXWindow) {
  const struct {
    const char* value;  // QT_QPA_PLATFORM, null for unset
    bool expected;
  } kCases[] = {
      {nullptr, true},         // unset: the application object asks for X first
      {"", true},              // empty is no choice either
      {"xcb", true},           // chosen
      {"xcb:nograb", true},    // with options
      {"xcb;wayland", true},   // X first in a list
      {"wayland", false},      // a Wayland window: X does not speak for it
      {"wayland;xcb", false},  // Wayland first
      {"offscreen", false},    // no window on any screen
      {"xcbx", false},         // another name that begins alike
      {"wayland-egl", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PlatformIsX(c.value), c.expected) << (c.value ? c.value : "(unset)");
  }
}

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// A virtual display (with openbox or without) and a connection of the test's own to look at
// and steer it as a pager or a window manager would.
class Desktop {
 public:
  explicit Desktop(bool window_manager) : display_({"1280x1024x24"}, window_manager) {
    XSetErrorHandler(IgnoreXErrors);
    x_ = XOpenDisplay(display_.name().c_str());
    if (x_ == nullptr) throw std::runtime_error("cannot open display " + display_.name());
    // Named here even without a window manager, as a desktop that uses them would have them.
    active_ = XInternAtom(x_, "_NET_ACTIVE_WINDOW", False);
    state_ = XInternAtom(x_, "_NET_WM_STATE", False);
    fullscreen_ = XInternAtom(x_, "_NET_WM_STATE_FULLSCREEN", False);
    above_ = XInternAtom(x_, "_NET_WM_STATE_ABOVE", False);
  }
  ~Desktop() { Disconnect(); }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  std::string env() const { return display_.env(); }
  const std::string& name() const { return display_.name(); }
  Atom fullscreen() const { return fullscreen_; }
  Atom above() const { return above_; }

  // A window of a client process of its own, as a film player's; its id.
  struct Client {
    std::unique_ptr<ChildProcess> process;
    Window window = 0;
  };
  Client Map(const std::string& title, bool fullscreen) {
    std::vector<std::string> argv = {FULLSCREEN_WAIT_PROBE, "window", title};
    if (fullscreen) argv.push_back("fullscreen");
    Client client;
    client.process = std::make_unique<ChildProcess>(
        argv, ChildProcess::Options{.set = {env()}, .capture_stdout = true});
    const std::string id = client.process->ReadLine(kEventTimeoutMs);
    if (id.empty()) throw std::runtime_error("the window client did not map " + title);
    client.window = std::stoul(id);
    return client;
  }

  // The window the root's _NET_ACTIVE_WINDOW names, 0 for none.
  Window Active() {
    const std::vector<unsigned long> values = Property(DefaultRootWindow(x_), active_, XA_WINDOW);
    return values.empty() ? 0 : values[0];
  }
  bool HasState(Window window, Atom state) {
    for (unsigned long value : Property(window, state_, XA_ATOM)) {
      if (value == state) return true;
    }
    return false;
  }
  // Polls the server until `condition` holds; false when it still does not after the time.
  bool WaitUntil(const std::function<bool()>& condition) {
    return testing::WaitUntil(condition, kEventTimeoutMs);
  }

  // What a pager sends the window manager: add or remove a state, activate a window.
  void RequestState(Window window, bool add, Atom state) {
    SendToRoot(window, state_, {add ? 1 : 0, static_cast<long>(state), 0, 2});
  }
  void RequestActive(Window window) { SendToRoot(window, active_, {2, CurrentTime, 0, 0}); }

  // Without a window manager, the test says itself which window is active.
  void SetActive(Window window) {
    XChangeProperty(x_, DefaultRootWindow(x_), active_, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&window), 1);
    XSync(x_, False);
  }
  // A window of the test's connection, unmapped; fullscreen by its own property.
  Window CreateWindow(bool fullscreen) {
    Window window = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 100, 100, 0, 0, 0);
    if (fullscreen) {
      Atom state = fullscreen_;
      XChangeProperty(x_, window, state_, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&state), 1);
    }
    XSync(x_, False);
    return window;
  }
  // Maps a window of the test's own and gives it the keyboard focus.
  void Focus(Window window) {
    XMapWindow(x_, window);
    XSync(x_, False);
    XSetInputFocus(x_, window, RevertToPointerRoot, CurrentTime);
    XSync(x_, False);
  }
  void DestroyWindow(Window window) {
    XDestroyWindow(x_, window);
    XSync(x_, False);
  }
  // Traffic that concerns the active window but leaves it fullscreen: a new title, the
  // above state (once the window manager has set it), a property of the root window.
  void StirWithoutEndingFullscreen(Window window) {
    XStoreName(x_, window, "renamed");
    RequestState(window, true, above_);
    long value = 1;
    XChangeProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, "ZENTROVA_TEST_NOISE", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    XSync(x_, False);
  }

  // The X server's process, from the credentials of our connection's peer.
  pid_t ServerPid() {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(ConnectionNumber(x_), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return -1;
    return peer.pid;
  }
  // Closes the test's connection (before the server is killed: Xlib would end the test).
  void Disconnect() {
    if (x_ != nullptr) XCloseDisplay(x_);
    x_ = nullptr;
  }

 private:
  std::vector<unsigned long> Property(Window window, Atom property, Atom type) {
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(x_, window, property, 0, 64, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
      if (actual == type && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + count);
      }
      XFree(data);
    }
    return values;
  }
  void SendToRoot(Window window, Atom message, const std::vector<long>& data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
    XSendEvent(x_, DefaultRootWindow(x_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(x_, False);
  }

  VirtualDisplay display_;
  Display* x_ = nullptr;
  Atom active_, state_, fullscreen_, above_;
};

// The probe running ActiveWindowIsFullscreen and then the wait, with the environment
// changed by `set` and `unset`.
std::unique_ptr<ChildProcess> StartProbe(const std::vector<std::string>& set,
                                         const std::vector<std::string>& unset = {}) {
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{FULLSCREEN_WAIT_PROBE, "wait"},
      ChildProcess::Options{.set = set, .unset = unset, .capture_stdout = true});
}

// The probe's next line that is not "asleep"; empty when none comes in time.
std::string NextResult(ChildProcess& probe) {
  for (;;) {
    const std::string line = probe.ReadLine(kEventTimeoutMs);
    if (line != "asleep") return line;
  }
}

// The lines the probe has written by now, other than "asleep".
std::string WrittenResults(ChildProcess& probe) {
  std::string results;
  for (std::string line; !(line = probe.ReadLine(1)).empty();) {
    if (line != "asleep") results += line + "\n";
  }
  return results;
}

// Not fullscreen, so the wait ends at once: it never sleeps.
void ExpectShowsAtOnce(ChildProcess& probe) {
  EXPECT_EQ(probe.ReadLine(kEventTimeoutMs), "fullscreen 0");
  EXPECT_EQ(probe.ReadLine(kEventTimeoutMs), "returned true") << probe.State();
  EXPECT_EQ(probe.WaitExit(kEventTimeoutMs), 0);
}

// Fullscreen, so the wait goes to sleep.
void ExpectWaits(ChildProcess& probe) {
  EXPECT_EQ(probe.ReadLine(kEventTimeoutMs), "fullscreen 1");
  EXPECT_EQ(probe.ReadLine(kEventTimeoutMs), "asleep") << probe.State();
}

// An openbox desktop with an ordinary window and, active above it, a fullscreen one (the
// film); the probe, started on it, asleep.
struct FilmOnDesktop {
  FilmOnDesktop() : desktop(/*window_manager=*/true) {
    ordinary = desktop.Map("ordinary", false);
    if (!desktop.WaitUntil([&] { return desktop.Active() == ordinary.window; }))
      throw std::runtime_error("the ordinary window never became active");
    film = desktop.Map("film", true);
    if (!desktop.WaitUntil([&] {
          return desktop.Active() == film.window &&
                 desktop.HasState(film.window, desktop.fullscreen());
        })) {
      throw std::runtime_error("the film never became the active fullscreen window");
    }
  }
  void StartProbeAsleep() {
    probe = StartProbe({desktop.env()});
    ExpectWaits(*probe);
  }

  Desktop desktop;
  Desktop::Client ordinary;
  Desktop::Client film;
  std::vector<Desktop::Client> more;  // windows a case maps later
  std::unique_ptr<ChildProcess> probe;
};

// Each row is one environment the program may be started in, on a desktop whose active
// window is fullscreen: only where our window would be an X window on that display is X
// asked, and there the wait sleeps.
TEST(FullscreenWaitTest, AsksXOnlyWhereTheWindowWillBeAnXWindow) {
  FilmOnDesktop desktop;
  const struct {
    const char* why;
    const char* display;   // DISPLAY: "desktop" for the desktop's, null for unset
    const char* platform;  // QT_QPA_PLATFORM, null for unset
    bool asks_x;
  } kCases[] = {
      {"no platform chosen", "desktop", nullptr, true},
      {"xcb chosen", "desktop", "xcb", true},
      {"X first in a list", "desktop", "xcb;wayland", true},
      {"wayland chosen", "desktop", "wayland", false},
      {"wayland first in a list", "desktop", "wayland;xcb", false},
      {"offscreen chosen", "desktop", "offscreen", false},
      {"DISPLAY unset", nullptr, nullptr, false},
      {"DISPLAY empty", "", nullptr, false},
      // No socket has this number: nothing answers.
      {"no X server on the display named", ":2147483000", nullptr, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> set, unset;
    if (c.display == nullptr) {
      unset.push_back("DISPLAY");
    } else {
      set.push_back(std::string(c.display) == "desktop" ? desktop.desktop.env()
                                                        : std::string("DISPLAY=") + c.display);
    }
    // The tests' own QT_QPA_PLATFORM is never passed on unless set.
    if (c.platform != nullptr) set.push_back(std::string("QT_QPA_PLATFORM=") + c.platform);
    const auto probe = StartProbe(set, unset);
    if (c.asks_x) {
      ExpectWaits(*probe);
    } else {
      ExpectShowsAtOnce(*probe);
    }
  }
}

// Each row is one state of the desktop the wait may find; `prepare` brings it about.
struct DesktopState {
  const char* why;
  bool window_manager;
  std::function<void(Desktop&, std::vector<Desktop::Client>&)> prepare;
  bool fullscreen;
};

void PrintTo(const DesktopState& c, std::ostream* out) { *out << c.why; }

class FullscreenWaitDesktopTest : public ::testing::TestWithParam<DesktopState> {};

TEST_P(FullscreenWaitDesktopTest, SleepsOnlyWhileTheActiveWindowIsFullscreen) {
  const DesktopState& c = GetParam();
  Desktop desktop(c.window_manager);
  std::vector<Desktop::Client> clients;
  c.prepare(desktop, clients);
  if (HasFatalFailure()) return;
  const auto probe = StartProbe({desktop.env()});
  if (c.fullscreen) {
    ExpectWaits(*probe);
  } else {
    ExpectShowsAtOnce(*probe);
  }
}

void WaitForActive(Desktop& desktop, Window window) {
  ASSERT_TRUE(desktop.WaitUntil([&] { return desktop.Active() == window; }));
}

const DesktopState kDesktopStates[] = {
    {"no window manager nothing names an active window", false,
     [](Desktop&, std::vector<Desktop::Client>&) {}, false},
    {"a window manager and no window", true, [](Desktop&, std::vector<Desktop::Client>&) {}, false},
    {"an ordinary active window", true,
     [](Desktop& desktop, std::vector<Desktop::Client>& clients) {
       clients.push_back(desktop.Map("ordinary", false));
       WaitForActive(desktop, clients.back().window);
     },
     false},
    {"a fullscreen window that is not the active one", true,
     [](Desktop& desktop, std::vector<Desktop::Client>& clients) {
       clients.push_back(desktop.Map("film", true));
       WaitForActive(desktop, clients.back().window);
       clients.push_back(desktop.Map("ordinary", false));
       desktop.RequestActive(clients.back().window);
       WaitForActive(desktop, clients.back().window);
       ASSERT_TRUE(desktop.HasState(clients.front().window, desktop.fullscreen()));
     },
     false},
    {"an active fullscreen window", true,
     [](Desktop& desktop, std::vector<Desktop::Client>& clients) {
       clients.push_back(desktop.Map("film", true));
       WaitForActive(desktop, clients.back().window);
       ASSERT_TRUE(desktop.WaitUntil(
           [&] { return desktop.HasState(clients.back().window, desktop.fullscreen()); }));
     },
     true},
    // As in a Wayland session whose active window is no X window.
    {"the active window named no longer exists", false,
     [](Desktop& desktop, std::vector<Desktop::Client>&) {
       const Window gone = desktop.CreateWindow(/*fullscreen=*/true);
       desktop.DestroyWindow(gone);
       desktop.SetActive(gone);
     },
     false},
    {"the active window is None", false,
     [](Desktop& desktop, std::vector<Desktop::Client>&) { desktop.SetActive(0); }, false},
    // While the focus moves, a window manager names None for a moment: the window that has
    // the focus stands in.
    {"None named the focus on a fullscreen window", false,
     [](Desktop& desktop, std::vector<Desktop::Client>&) {
       desktop.Focus(desktop.CreateWindow(/*fullscreen=*/true));
       desktop.SetActive(0);
     },
     true},
    {"None named the focus on an ordinary window", false,
     [](Desktop& desktop, std::vector<Desktop::Client>&) {
       desktop.Focus(desktop.CreateWindow(/*fullscreen=*/false));
       desktop.SetActive(0);
     },
     false},
    // What the properties say counts, whoever set them.
    {"a fullscreen window named active without a window manager", false,
     [](Desktop& desktop, std::vector<Desktop::Client>&) {
       desktop.SetActive(desktop.CreateWindow(/*fullscreen=*/true));
     },
     true},
};
INSTANTIATE_TEST_SUITE_P(States, FullscreenWaitDesktopTest, ::testing::ValuesIn(kDesktopStates),
                         CaseName<DesktopState>);

// Each row is one way a fullscreen film stops being the active fullscreen window; before
// it, traffic about the film that leaves it fullscreen must not end the wait.
struct Ending {
  const char* why;
  std::function<void(FilmOnDesktop&)> end;
};

void PrintTo(const Ending& c, std::ostream* out) { *out << c.why; }

class FullscreenWaitEndingTest : public ::testing::TestWithParam<Ending> {};

TEST_P(FullscreenWaitEndingTest, WaitEndsOnceNoFullscreenWindowIsActive) {
  FilmOnDesktop desktop;
  Desktop& x = desktop.desktop;
  desktop.StartProbeAsleep();
  ChildProcess& probe = *desktop.probe;

  x.StirWithoutEndingFullscreen(desktop.film.window);
  ASSERT_TRUE(x.WaitUntil([&] { return x.HasState(desktop.film.window, x.above()); }));
  // Woken by that traffic, it went back to sleep.
  EXPECT_EQ(probe.ReadLine(kEventTimeoutMs), "asleep") << probe.State();
  EXPECT_EQ(WrittenResults(probe), "");

  GetParam().end(desktop);
  EXPECT_EQ(NextResult(probe), "returned true") << probe.State();
  EXPECT_EQ(probe.WaitExit(kEventTimeoutMs), 0);
}

const Ending kEndings[] = {
    {"the film leaves fullscreen",
     [](FilmOnDesktop& d) {
       d.desktop.RequestState(d.film.window, false, d.desktop.fullscreen());
     }},
    {"the film closes", [](FilmOnDesktop& d) { d.film.process->Stop(); }},
    {"another window is activated",
     [](FilmOnDesktop& d) { d.desktop.RequestActive(d.ordinary.window); }},
    // The newly active window is watched in its turn.
    {"another fullscreen window is activated and then leaves fullscreen",
     [](FilmOnDesktop& d) {
       d.more.push_back(d.desktop.Map("second film", true));
       const Window second = d.more.back().window;
       d.desktop.RequestActive(second);
       ASSERT_TRUE(d.desktop.WaitUntil([&] {
         return d.desktop.Active() == second && d.desktop.HasState(second, d.desktop.fullscreen());
       }));
       EXPECT_EQ(d.probe->ReadLine(kEventTimeoutMs), "asleep") << d.probe->State();
       EXPECT_EQ(WrittenResults(*d.probe), "");
       d.desktop.RequestState(second, false, d.desktop.fullscreen());
     }},
};
INSTANTIATE_TEST_SUITE_P(Endings, FullscreenWaitEndingTest, ::testing::ValuesIn(kEndings),
                         CaseName<Ending>);

// User and system CPU time of a process, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The fields after the name, which stat gives in parentheses: state is the first, utime
  // and stime the 12th and 13th.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12) utime = std::stol(field);
    if (i == 13) stime = std::stol(field);
  }
  return utime + stime;
}

// Measured over a real interval of waiting: a loop that polls would spend a good part of it.
// The probe's output is read meanwhile, so that a loop that reports each round is not held
// up by a full pipe.
TEST(FullscreenWaitTest, SleepingCostsNoCpu) {
  FilmOnDesktop desktop;
  desktop.StartProbeAsleep();
  ChildProcess& probe = *desktop.probe;
  constexpr auto kInterval = std::chrono::seconds(2);
  const long before = CpuTicks(probe.pid());
  const auto end = std::chrono::steady_clock::now() + kInterval;
  std::string results;
  for (auto now = std::chrono::steady_clock::now(); now < end;
       now = std::chrono::steady_clock::now()) {
    const std::string line = probe.ReadLine(
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()));
    if (!line.empty() && line != "asleep") results += line + "\n";
  }
  const long spent = CpuTicks(probe.pid()) - before;
  // At most a twentieth of the interval (the tick count rounds up to one now and then).
  const long limit = sysconf(_SC_CLK_TCK) * kInterval.count() / 20;
  EXPECT_LE(spent, limit);
  EXPECT_EQ(results, "");
  EXPECT_FALSE(probe.WaitExit(0));
}

// The browser the program may start later must not hold the session's display.
TEST(FullscreenWaitTest, ConnectionIsCloseOnExec) {
  FilmOnDesktop desktop;
  desktop.StartProbeAsleep();
  const std::string proc = "/proc/" + std::to_string(desktop.probe->pid());
  int sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string().rfind("socket:", 0) != 0)
      continue;
    ++sockets;
    std::ifstream info(proc + "/fdinfo/" + entry.path().filename().string());
    std::string line;
    unsigned long flags = 0;
    while (std::getline(info, line)) {
      if (line.rfind("flags:", 0) == 0) flags = std::stoul(line.substr(6), nullptr, 8);
    }
    EXPECT_NE(flags & O_CLOEXEC, 0u) << entry.path();
  }
  EXPECT_EQ(sockets, 1);  // the X connection
}

// The session ends with the X server: the wait says so, and the process lives on.
TEST(FullscreenWaitTest, ServerGoneEndsTheWaitWithFalse) {
  FilmOnDesktop desktop;
  desktop.StartProbeAsleep();
  const pid_t server = desktop.desktop.ServerPid();
  ASSERT_GT(server, 1);
  desktop.desktop.Disconnect();
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  EXPECT_EQ(NextResult(*desktop.probe), "returned false") << desktop.probe->State();
  EXPECT_EQ(desktop.probe->WaitExit(kEventTimeoutMs), 0);
}

}  // namespace
}  // namespace zentrova::gui
