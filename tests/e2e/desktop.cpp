#include "tests/e2e/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace zentrova::testing {
namespace {

using Clock = std::chrono::steady_clock;

Display* Dpy(void* display) { return static_cast<Display*>(display); }

std::string WindowTitle(Display* display, Window window) {
  Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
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
  for (unsigned int i = 0; i < count && !found; ++i)
    found = FindByTitle(display, children[i], title);
  if (children) XFree(children);
  return found;
}

void CollectTitles(Display* display, Window window, std::string& titles) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
    const std::string title = WindowTitle(display, window);
    if (!title.empty()) titles += "[" + title + "] ";
  }
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) CollectTitles(display, children[i], titles);
  if (children) XFree(children);
}

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// How long Xvfb may take to report its display, and openbox to take the display over.
constexpr int kStartTimeoutMs = 20000;

}  // namespace

VirtualDisplay::VirtualDisplay(std::vector<std::string> screens, bool window_manager) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
  for (std::size_t i = 0; i < screens.size(); ++i) {
    argv.insert(argv.end(), {"-screen", std::to_string(i), screens[i]});
  }
  if (screens.size() > 1) argv.push_back("+xinerama");
  // Xvfb writes its display number to descriptor 3.
  try {
    xvfb_ = std::make_unique<ChildProcess>(
        argv, ChildProcess::Options{
                  .stdout_path = "/dev/null", .stderr_path = "/dev/null", .fd3 = fds[1]});
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  while (::poll(&pfd, 1, kStartTimeoutMs) > 0) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not report its display");
  name_ = ":" + number;
  if (window_manager) {
    window_manager_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox"},
                                                     ChildProcess::Options{.set = {env()}});
    // openbox announces itself by owning the WM_S0 selection.
    Display* display = XOpenDisplay(name_.c_str());
    if (display == nullptr) throw std::runtime_error("cannot open display " + name_);
    const Atom wm_selection = XInternAtom(display, "WM_S0", False);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    bool owned = XGetSelectionOwner(display, wm_selection) != None;
    while (!owned && !window_manager_->WaitExit(0) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      owned = XGetSelectionOwner(display, wm_selection) != None;
    }
    XCloseDisplay(display);
    if (!owned) throw std::runtime_error("openbox did not start on " + name_);
  }
}

DisplayWatcher::DisplayWatcher(const std::string& display) {
  XSetErrorHandler(IgnoreXErrors);
  display_ = XOpenDisplay(display.c_str());
  if (!display_) throw std::runtime_error("cannot open display " + display);
  XSelectInput(Dpy(display_), DefaultRootWindow(Dpy(display_)), SubstructureNotifyMask);
  XSync(Dpy(display_), False);
}

DisplayWatcher::~DisplayWatcher() { XCloseDisplay(Dpy(display_)); }

void DisplayWatcher::Drain() {
  XSync(Dpy(display_), False);
  while (XPending(Dpy(display_))) {
    XEvent event;
    XNextEvent(Dpy(display_), &event);
    if (event.type == MapNotify) ++maps_;
  }
}

int DisplayWatcher::MapCount() {
  Drain();
  return maps_;
}

unsigned long DisplayWatcher::WaitForWindow(const std::string& title, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    Drain();
    if (Window w = FindByTitle(Dpy(display_), DefaultRootWindow(Dpy(display_)), title)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  } while (Clock::now() < deadline);
  return 0;
}

std::string DisplayWatcher::VisibleTitles() {
  std::string titles;
  CollectTitles(Dpy(display_), DefaultRootWindow(Dpy(display_)), titles);
  return titles;
}

void DisplayWatcher::RequestClose(unsigned long window) {
  Display* display = Dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

bool DisplayWatcher::IsShown(unsigned long window) {
  XWindowAttributes attributes;
  Drain();
  return XGetWindowAttributes(Dpy(display_), window, &attributes) &&
         attributes.map_state == IsViewable;
}

InstalledProgram::InstalledProgram() { std::filesystem::copy_file(BuiltProgram(), exe()); }

void InstalledProgram::WriteFile(const std::string& name, const std::string& bytes) const {
  dir_.Write(name, bytes);
}

void InstalledProgram::WriteConfig(
    const std::vector<std::pair<std::string, std::string>>& tags) const {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ZentrovaConfig>\r\n";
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
