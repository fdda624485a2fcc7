#include "platform/gui/fullscreen_wait.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zentrova::gui {
namespace {

// libxcb is loaded at run time, by its versioned name (Debian's libxcb1, which Qt's own X
// platform needs), so that a run that never asks loads nothing more. xcb rather than Xlib:
// a broken connection is a state it reports, where Xlib's default is to end the process.
constexpr char kXcbSoname[] = "libxcb.so.1";

// How many atoms of a window's _NET_WM_STATE are read. The desktop standard defines about a
// dozen states; this bounds what a client that fills the property can make us take in.
constexpr uint32_t kMaxStateAtoms = 1024;

// The functions of libxcb we call, with the types xcb.h declares (decltype is unevaluated:
// the library is not linked).
class XcbLibrary {
 public:
  XcbLibrary() : handle_(dlopen(kXcbSoname, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) return;
    complete_ =
        Load(connect, "xcb_connect") && Load(disconnect, "xcb_disconnect") &&
        Load(has_error, "xcb_connection_has_error") &&
        Load(file_descriptor, "xcb_get_file_descriptor") && Load(get_setup, "xcb_get_setup") &&
        Load(roots, "xcb_setup_roots_iterator") && Load(next_screen, "xcb_screen_next") &&
        Load(intern_atom, "xcb_intern_atom") && Load(intern_atom_reply, "xcb_intern_atom_reply") &&
        Load(get_property, "xcb_get_property") &&
        Load(get_property_reply, "xcb_get_property_reply") &&
        Load(property_value, "xcb_get_property_value") &&
        Load(property_length, "xcb_get_property_value_length") &&
        Load(change_attributes_checked, "xcb_change_window_attributes_checked") &&
        Load(change_attributes, "xcb_change_window_attributes") &&
        Load(request_check, "xcb_request_check") && Load(get_input_focus, "xcb_get_input_focus") &&
        Load(get_input_focus_reply, "xcb_get_input_focus_reply") && Load(flush, "xcb_flush") &&
        Load(poll_for_event, "xcb_poll_for_event");
  }
  ~XcbLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  XcbLibrary(const XcbLibrary&) = delete;
  XcbLibrary& operator=(const XcbLibrary&) = delete;

  // Whether the library and every function below were found.
  bool complete() const { return complete_; }

  decltype(&xcb_connect) connect = nullptr;
  decltype(&xcb_disconnect) disconnect = nullptr;
  decltype(&xcb_connection_has_error) has_error = nullptr;
  decltype(&xcb_get_file_descriptor) file_descriptor = nullptr;
  decltype(&xcb_get_setup) get_setup = nullptr;
  decltype(&xcb_setup_roots_iterator) roots = nullptr;
  decltype(&xcb_screen_next) next_screen = nullptr;
  decltype(&xcb_intern_atom) intern_atom = nullptr;
  decltype(&xcb_intern_atom_reply) intern_atom_reply = nullptr;
  decltype(&xcb_get_property) get_property = nullptr;
  decltype(&xcb_get_property_reply) get_property_reply = nullptr;
  decltype(&xcb_get_property_value) property_value = nullptr;
  decltype(&xcb_get_property_value_length) property_length = nullptr;
  decltype(&xcb_change_window_attributes_checked) change_attributes_checked = nullptr;
  decltype(&xcb_change_window_attributes) change_attributes = nullptr;
  decltype(&xcb_request_check) request_check = nullptr;
  decltype(&xcb_get_input_focus) get_input_focus = nullptr;
  decltype(&xcb_get_input_focus_reply) get_input_focus_reply = nullptr;
  decltype(&xcb_flush) flush = nullptr;
  decltype(&xcb_poll_for_event) poll_for_event = nullptr;

 private:
  template <class Function>
  bool Load(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(handle_, name));
    return function != nullptr;
  }

  void* handle_;
  bool complete_ = false;
};

// Replies and events come from libxcb's malloc.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

enum class Look { kNotFullscreen, kFullscreen, kEnded };
enum class Wake { kChanged, kEnded, kCannotWait };

// One connection to the display named by DISPLAY, watching the active window.
class ActiveWindowWatch {
 public:
  explicit ActiveWindowWatch(const XcbLibrary& xcb) : xcb_(xcb) {
    int screen_number = 0;
    connection_ = xcb_.connect(nullptr, &screen_number);
    if (xcb_.has_error(connection_)) return;
    // libxcb opens its socket close-on-exec; made sure of here, as the browser started later
    // must not hold the session's display.
    const int fd = xcb_.file_descriptor(connection_);
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    xcb_screen_iterator_t screens = xcb_.roots(xcb_.get_setup(connection_));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_.next_screen(&screens);
    if (screens.rem <= 0) return;
    root_ = screens.data->root;
    // Asked together, answered in one round trip. Atoms no client ever named (only_if_exists)
    // come back as none: no window manager here speaks of active or fullscreen windows.
    const xcb_intern_atom_cookie_t cookies[] = {
        Intern("_NET_ACTIVE_WINDOW"), Intern("_NET_WM_STATE"), Intern("_NET_WM_STATE_FULLSCREEN")};
    xcb_atom_t* atoms[] = {&active_window_, &wm_state_, &fullscreen_};
    for (int i = 0; i < 3; ++i) {
      const Owned<xcb_intern_atom_reply_t> reply(
          xcb_.intern_atom_reply(connection_, cookies[i], nullptr));
      if (reply) *atoms[i] = reply->atom;
    }
    ready_ = !xcb_.has_error(connection_);
  }
  ~ActiveWindowWatch() {
    // Also for a connection that failed: libxcb hands back an error object to release.
    if (connection_ != nullptr) xcb_.disconnect(connection_);
  }
  ActiveWindowWatch(const ActiveWindowWatch&) = delete;
  ActiveWindowWatch& operator=(const ActiveWindowWatch&) = delete;

  // Whether the display was reached and its root window known.
  bool ready() const { return ready_; }

  // Reads which window is active and whether it is fullscreen, watching both from now on.
  // Each window is watched before it is read, so that no change falls between the two.
  Look LookAtActiveWindow() {
    if (active_window_ == XCB_ATOM_NONE || wm_state_ == XCB_ATOM_NONE ||
        fullscreen_ == XCB_ATOM_NONE) {
      return Look::kNotFullscreen;
    }
    if (!root_watched_) {
      if (!Watch(root_, XCB_EVENT_MASK_PROPERTY_CHANGE)) return Ended();
      root_watched_ = true;
    }
    const Owned<xcb_get_property_reply_t> active =
        Property(root_, active_window_, XCB_ATOM_WINDOW, 1);
    if (xcb_.has_error(connection_)) return Look::kEnded;
    xcb_window_t window = XCB_WINDOW_NONE;
    if (active && xcb_.property_length(active.get()) >= 4) {
      std::memcpy(&window, xcb_.property_value(active.get()), sizeof window);
      // A window manager names no active window for a moment while the focus moves from one
      // window to the next (openbox does on every change): the window that has the focus by
      // then stands in, so that going from one fullscreen window to another is no gap.
      if (window == XCB_WINDOW_NONE) window = FocusHolder();
      if (xcb_.has_error(connection_)) return Look::kEnded;
    }
    if (window != watched_) {
      if (watched_ != XCB_WINDOW_NONE) {
        // The window may be gone already; the error that brings is passed over as an event.
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_.change_attributes(connection_, watched_, XCB_CW_EVENT_MASK, &none);
        watched_ = XCB_WINDOW_NONE;
      }
      if (window == XCB_WINDOW_NONE) return Look::kNotFullscreen;
      // A window that no longer exists (an active window that is no X window, under Wayland)
      // says nothing.
      if (!Watch(window, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                             XCB_EVENT_MASK_FOCUS_CHANGE)) {
        return Ended();
      }
      watched_ = window;
    }
    const Owned<xcb_get_property_reply_t> state =
        Property(window, wm_state_, XCB_ATOM_ATOM, kMaxStateAtoms);
    if (xcb_.has_error(connection_)) return Look::kEnded;
    if (!state || state->format != 32) return Look::kNotFullscreen;
    const int count = xcb_.property_length(state.get()) / 4;
    const auto* values = static_cast<const xcb_atom_t*>(xcb_.property_value(state.get()));
    for (int i = 0; i < count; ++i) {
      if (values[i] == fullscreen_) return Look::kFullscreen;
    }
    return Look::kNotFullscreen;
  }

  // Sleeps until the server tells of a change to what LookAtActiveWindow read.
  Wake SleepUntilChange(const std::function<void()>& before_sleep) {
    const int fd = xcb_.file_descriptor(connection_);
    for (;;) {
      // Events that came in while a reply was awaited are in libxcb's queue, not the socket.
      bool changed = false;
      while (const Owned<xcb_generic_event_t> event{xcb_.poll_for_event(connection_)}) {
        changed = changed || IsChange(*event);
      }
      if (xcb_.has_error(connection_)) return Wake::kEnded;
      if (changed) return Wake::kChanged;
      if (before_sleep) before_sleep();
      xcb_.flush(connection_);
      pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
      if (::poll(&watched, 1, -1) < 0) {
        if (errno == EINTR) continue;
        return Wake::kCannotWait;
      }
      // The server has gone: what it may have sent before no longer matters.
      if ((watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return Wake::kEnded;
    }
  }

 private:
  xcb_intern_atom_cookie_t Intern(const char* name) {
    return xcb_.intern_atom(connection_, 1, static_cast<uint16_t>(std::strlen(name)), name);
  }

  // Selects `mask` on `window`; false when the window does not exist (or the connection
  // broke, which the caller tells apart).
  bool Watch(xcb_window_t window, uint32_t mask) {
    const Owned<xcb_generic_error_t> error{xcb_.request_check(
        connection_,
        xcb_.change_attributes_checked(connection_, window, XCB_CW_EVENT_MASK, &mask))};
    return error == nullptr && !xcb_.has_error(connection_);
  }

  // The window that has the keyboard focus; none when the focus is nowhere, follows the
  // pointer or is on the root window (watched apart).
  xcb_window_t FocusHolder() {
    const Owned<xcb_get_input_focus_reply_t> reply{
        xcb_.get_input_focus_reply(connection_, xcb_.get_input_focus(connection_), nullptr)};
    if (!reply || reply->focus == XCB_INPUT_FOCUS_POINTER_ROOT || reply->focus == root_) {
      return XCB_WINDOW_NONE;
    }
    return reply->focus;
  }

  // After a failed Watch: the window is gone, or the connection is.
  Look Ended() { return xcb_.has_error(connection_) ? Look::kEnded : Look::kNotFullscreen; }

  // The property of `type` on `window`, at most `words` 32-bit items; null when the window
  // does not exist or the connection broke.
  Owned<xcb_get_property_reply_t> Property(xcb_window_t window, xcb_atom_t property,
                                           xcb_atom_t type, uint32_t words) {
    xcb_generic_error_t* error = nullptr;
    Owned<xcb_get_property_reply_t> reply{xcb_.get_property_reply(
        connection_, xcb_.get_property(connection_, 0, window, property, type, 0, words), &error)};
    std::free(error);
    if (reply && (reply->type != type || reply->format != 32)) return nullptr;
    return reply;
  }

  bool IsChange(const xcb_generic_event_t& event) const {
    switch (event.response_type & 0x7f) {
      case XCB_PROPERTY_NOTIFY: {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        return (notify.window == root_ && notify.atom == active_window_) ||
               (notify.window == watched_ && notify.atom == wm_state_);
      }
      case XCB_UNMAP_NOTIFY:
        return reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window == watched_;
      case XCB_DESTROY_NOTIFY:
        return reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == watched_;
      case XCB_FOCUS_OUT:  // it may have been watched as the focus's holder
        return reinterpret_cast<const xcb_focus_out_event_t&>(event).event == watched_;
      default:  // errors of requests that needed no answer, moves and resizes
        return false;
    }
  }

  const XcbLibrary& xcb_;
  xcb_connection_t* connection_ = nullptr;
  bool ready_ = false;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  bool root_watched_ = false;
  xcb_window_t watched_ = XCB_WINDOW_NONE;
  xcb_atom_t active_window_ = XCB_ATOM_NONE;
  xcb_atom_t wm_state_ = XCB_ATOM_NONE;
  xcb_atom_t fullscreen_ = XCB_ATOM_NONE;
};

// Whether X is the place to ask: the window will be an X window and a display is named.
bool XSpeaksForOurWindow() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0' && PlatformIsX(std::getenv("QT_QPA_PLATFORM"));
}

}  // namespace

bool PlatformIsX(const char* qt_qpa_platform) {
  if (qt_qpa_platform == nullptr || *qt_qpa_platform == '\0') return true;
  const std::size_t name_length = std::strcspn(qt_qpa_platform, ";:");
  return name_length == 3 && std::strncmp(qt_qpa_platform, "xcb", 3) == 0;
}

bool ActiveWindowIsFullscreen() noexcept {
  if (!XSpeaksForOurWindow()) return false;
  const XcbLibrary xcb;
  if (!xcb.complete()) return false;
  ActiveWindowWatch watch(xcb);
  return watch.ready() && watch.LookAtActiveWindow() == Look::kFullscreen;
}

bool WaitWhileFullscreenActive(const std::function<void()>& before_sleep) {
  if (!XSpeaksForOurWindow()) return true;
  const XcbLibrary xcb;
  if (!xcb.complete()) return true;
  ActiveWindowWatch watch(xcb);
  if (!watch.ready()) return true;
  for (;;) {
    switch (watch.LookAtActiveWindow()) {
      case Look::kNotFullscreen:
        return true;
      case Look::kEnded:
        return false;
      case Look::kFullscreen:
        break;
    }
    switch (watch.SleepUntilChange(before_sleep)) {
      case Wake::kChanged:
        break;
      case Wake::kEnded:
        return false;
      case Wake::kCannotWait:
        return true;
    }
  }
}

}  // namespace zentrova::gui
