// What the application object settles with the desktop session before it connects to it:
// which of Qt's display platforms to try, and that no message bus is started on its behalf.
// Processes the program starts get the session's environment as it was given to us.
#ifndef ZENTROVA_PLATFORM_GUI_DESKTOP_SESSION_H_
#define ZENTROVA_PLATFORM_GUI_DESKTOP_SESSION_H_

#include <string>
#include <vector>

namespace zentrova::gui {

// Extra arguments for the QApplication. When the user has chosen no platform
// (`qt_qpa_platform`, the value of QT_QPA_PLATFORM, null or empty) they ask for X first, so
// that a session with Xwayland keeps the window's placement and stacking, and Wayland second
// when the session names a compositor (`wayland_display`, the value of WAYLAND_DISPLAY): with
// neither, trying Wayland would only add the Wayland library's complaint to X's. When the
// user has chosen, none, and Qt follows that choice.
std::vector<std::string> PlatformArguments(const char* qt_qpa_platform,
                                           const char* wayland_display);

// Where no session bus runs, the bus library would start one of its own (dbus-launch
// --autolaunch) that outlives the program. When DBUS_SESSION_BUS_ADDRESS is unset or empty
// and $XDG_RUNTIME_DIR/bus is no socket, this points the address at nothing, so that every
// user of the bus in this process goes without one. Call before the QApplication exists.
void KeepSessionBusFromStarting();

// The environment for a process the program starts: ours, less the address that
// KeepSessionBusFromStarting may have set. The pointers are into `environ`; use them at once.
std::vector<char*> ChildEnvironment();

}  // namespace zentrova::gui

#endif  // ZENTROVA_PLATFORM_GUI_DESKTOP_SESSION_H_
