// Holding a window back while the desktop's active window is fullscreen (a presentation, a
// call, a film), as the X server tells it, over a connection of our own made only when asked.
#ifndef ZENTROVA_PLATFORM_GUI_FULLSCREEN_WAIT_H_
#define ZENTROVA_PLATFORM_GUI_FULLSCREEN_WAIT_H_

#include <functional>

namespace zentrova::gui {

// Whether our window will be an X window, so that what X says of the active window concerns
// it: true when `qt_qpa_platform` (the value of QT_QPA_PLATFORM) is null or empty (the
// application object then asks for X first) or its first platform is xcb ("xcb",
// "xcb:options", "xcb;wayland"); false for any other first choice ("wayland", "offscreen",
// "wayland;xcb"). Never throws.
bool PlatformIsX(const char* qt_qpa_platform);

// True when the X display named by DISPLAY says that its active window (_NET_ACTIVE_WINDOW
// on the root window) carries _NET_WM_STATE_FULLSCREEN in its _NET_WM_STATE. Where the
// property names None, the window that has the keyboard focus stands in for the active one:
// window managers name None for a moment whenever the focus moves. False when the desktop
// does not say: DISPLAY unset or empty, PlatformIsX false for QT_QPA_PLATFORM, libxcb not
// loadable, no connection, no _NET_ACTIVE_WINDOW, None with the focus on no window (or on
// one that is not fullscreen), or a window that no longer exists. The connection (and
// libxcb, loaded with dlopen) is made only here and closed before returning. Never throws.
bool ActiveWindowIsFullscreen() noexcept;

// Returns true at once where ActiveWindowIsFullscreen would be false. Otherwise blocks
// without polling or timers, woken only by the X server's events (the root's
// _NET_ACTIVE_WINDOW; the active window's _NET_WM_STATE, unmapping, destruction and loss of
// focus; a newly active window is watched in its turn), until no fullscreen window is
// active: returns true.
// Returns false when the connection to the X server ends (the session is over); the
// process is never ended by it. Each time it is about to sleep it calls `before_sleep` when
// given (a log line, or a test that wants to know it sleeps). Where it cannot wait (poll
// failing other than by a signal) it returns true, as where the desktop does not say.
// Throws only what `before_sleep` throws.
bool WaitWhileFullscreenActive(const std::function<void()>& before_sleep = {});

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_FULLSCREEN_WAIT_H_
