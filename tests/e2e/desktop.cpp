/*
 * Runs the program under test on a virtual X display and observes it from outside. A Python
 * script, held as a child process, owns the display and reports its name on standard output. A
 * separate X connection then counts map events on the root window and walks the window tree to
 * find titles. The watcher has to be connected before the program starts, or early windows go
 * uncounted. The remaining helpers put a copy of the binary beside a generated configuration.
 */
#include "tests/e2e/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "tests/support/source_dir.h"
#include "tests/support/wait_until.h"

namespace zentrova::testing {
namespace {

Display* Dpy(void* display) { return static_cast<Display*>(display); }

// Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME; a window with neither gives an empty
// string.
std::string WindowTitle(Display* display, Window window) {
  Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  // The length is in 32-bit units, so 4096 reads at most 16384 bytes of title.
  if (XGetWindowProperty(display, window, net_wm_name, 0, 4096, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// Searches depth first, parent before children. The whole tree is walked because a window manager
// may reparent a program's window into a frame, so that it is no longer a direct child of the
// root.
Window FindByTitle(Display* display, Window window, const std::string& title) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
      WindowTitle(display, window) == title) {
    return window;
  }
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  // Stops at the first match but still falls through to free the child list.
  for (unsigned int i = 0; i < count && !found; ++i)
    found = FindByTitle(display, children[i], title);
  if (children) XFree(children);
  return found;
}

void CollectTitles(Display* display, Window window, std::string& titles) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes)) {
    const std::string title = WindowTitle(display, window);
    // Unmapped windows are named too: one the program has asked to show that is still not
    // shown points at the window manager.
    if (!title.empty())
      titles += "[" + title + (attributes.map_state == IsViewable ? "" : " (not shown)") + "] ";
  }
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) CollectTitles(display, children[i], titles);
  if (children) XFree(children);
}

// Xlib's default handler ends the process on an error. A window can vanish between being listed
// and being queried; with this handler the query just returns failure, which callers treat as "not
// there".
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// How long the virtual display may take to start: Xvfb, openbox and the script around them.
constexpr int kStartTimeoutMs = 30000;
// How long the script may take to answer SIGUSR1: it looks for the request ten times a second
// and reads a few files under /proc; many times that on a loaded machine.
constexpr int kReportTimeoutMs = 10000;
// The line that ends its answer (REPORT_END in tests/e2e/desktop_session.py).
constexpr char kReportEnd[] = "end of report";

}  // namespace

VirtualDisplay::VirtualDisplay(std::vector<std::string> screens, bool window_manager) {
  // The one virtual desktop of the Python tests, the shell scripts and these: Xvfb (with
  // openbox) from tests/e2e/desktop_session.py, which names the display once it is ready.
  std::vector<std::string> argv = {"python3", SourceDir() + "/tests/e2e/desktop_session.py",
                                   "display"};
  // Each size gets its own flag: two sizes give "--screen A --screen B".
  for (const std::string& screen : screens) argv.insert(argv.end(), {"--screen", screen});
  if (window_manager) argv.push_back("--window-manager");
  desktop_ = std::make_unique<ChildProcess>(argv, ChildProcess::Options{.capture_stdout = true});
  name_ = desktop_->ReadLine(kStartTimeoutMs);
  if (name_.empty()) throw std::runtime_error("the virtual display did not start");
}

std::string VirtualDisplay::ReportState() {
  ::kill(desktop_->pid(), SIGUSR1);
  std::string report;
  for (;;) {
    // The time-out applies to each line, not to the whole report. An empty line counts as no
    // answer, and whatever was gathered so far is still returned.
    const std::string line = desktop_->ReadLine(kReportTimeoutMs);
    if (line == kReportEnd) return report;
    if (line.empty()) {
      return report + "(the display's script gave no report within " +
             std::to_string(kReportTimeoutMs) + " ms; it " + desktop_->State() + ")";
    }
    report += line + "; ";
  }
}

DisplayWatcher::DisplayWatcher(const std::string& display) {
  // The handler is process-wide, not per connection.
  XSetErrorHandler(IgnoreXErrors);
  display_ = XOpenDisplay(display.c_str());
  if (!display_) throw std::runtime_error("cannot open display " + display);
  XSelectInput(Dpy(display_), DefaultRootWindow(Dpy(display_)), SubstructureNotifyMask);
  // Waits until the server has handled the event selection, so a program started after this
  // constructor cannot map a window unseen.
  XSync(Dpy(display_), False);
}

DisplayWatcher::~DisplayWatcher() { XCloseDisplay(Dpy(display_)); }

void DisplayWatcher::Drain() {
  // The round trip brings in events the server has already generated; XPending then guards
  // XNextEvent, which would block on an empty queue.
  XSync(Dpy(display_), False);
  while (XPending(Dpy(display_))) {
    XEvent event;
    XNextEvent(Dpy(display_), &event);
    // Counts events, not distinct windows: one that is unmapped and mapped again adds two.
    if (event.type == MapNotify) ++maps_;
  }
}

int DisplayWatcher::MapCount() {
  Drain();
  return maps_;
}

unsigned long DisplayWatcher::WaitForWindow(const std::string& title, int timeout_ms) {
  Window found = 0;
  // The result is not needed: on a time-out `found` is still 0 from the last search.
  WaitUntil(
      [&] {
        Drain();
        found = FindByTitle(Dpy(display_), DefaultRootWindow(Dpy(display_)), title);
        return found != 0;
      },
      timeout_ms);
  return found;
}

std::string DisplayWatcher::WindowTitles() {
  std::string titles;
  CollectTitles(Dpy(display_), DefaultRootWindow(Dpy(display_)), titles);
  return titles;
}

// Only sends the request and returns; the program decides when to close, so callers wait for its
// exit separately.
void DisplayWatcher::RequestClose(unsigned long window) {
  Display* display = Dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  // Xlib buffers requests, so without a flush the message could stay here while the caller waits
  // for the exit.
  XFlush(display);
}

bool DisplayWatcher::IsShown(unsigned long window) {
  XWindowAttributes attributes;
  Drain();
  return XGetWindowAttributes(Dpy(display_), window, &attributes) &&
         attributes.map_state == IsViewable;
}

// A failed copy throws, so no test runs without its program.
InstalledProgram::InstalledProgram() { std::filesystem::copy_file(BuiltProgram(), exe()); }

void InstalledProgram::WriteFile(const std::string& name, const std::string& bytes) const {
  dir_.Write(name, bytes);
}

void InstalledProgram::WriteConfig(
    const std::vector<std::pair<std::string, std::string>>& tags) const {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ZentrovaConfig>\r\n";
  // Names and values go in verbatim, with no XML escaping.
  for (const auto& [name, value] : tags) text += "  <" + name + ">" + value + "</" + name + ">\r\n";
  text += "</ZentrovaConfig>\r\n";
  WriteFile("ZentrovaConfig.xml", text);
}

std::string BuiltProgram() { return std::string(ZENTROVA_E2E_BINARY_DIR) + "/zentrova"; }

std::string VersionDocument(const std::string& available) {
  std::string doc = "<?xml version=\"1.0\"?>\r\n<Fotonota>\r\n";
  if (!available.empty()) doc += "  <AppVersAvailable>" + available + "</AppVersAvailable>\r\n";
  doc += "  <AppWebPage>http://www.example.com/fotonota</AppWebPage>\r\n</Fotonota>\r\n";
  return doc;
}

std::vector<std::pair<std::string, std::string>> Config(const std::string& url,
                                                        const std::string& name) {
  return {{"AppName", name},
          {"AppDesc", "Editor di note con foto"},
          {"AppVersLocal", "2.0.3.17"},
          {"CompanyName", "Studio Esempio"},
          {"CompanyWebsite", "http://www.example.com"},
          {"AppUrlChk", url}};
}

}  // namespace zentrova::testing
