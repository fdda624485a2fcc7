// The processes of the fullscreen wait's test, each on the display that DISPLAY names.
//   fullscreen_wait_probe wait
//     prints "fullscreen 1" or "fullscreen 0" (ActiveWindowIsFullscreen), then runs
//     WaitWhileFullscreenActive, printing "asleep" each time it is about to sleep, and at
//     its end "returned true" or "returned false".
//   fullscreen_wait_probe window TITLE [fullscreen]
//     maps a window with that title (asking to be fullscreen from the start), prints its id
//     and keeps it until the process is ended or the X server goes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

#include "platform/gui/fullscreen_wait.h"

namespace {

int Wait() {
  std::printf("fullscreen %d\n", zentrova::gui::ActiveWindowIsFullscreen() ? 1 : 0);
  std::fflush(stdout);
  const bool result = zentrova::gui::WaitWhileFullscreenActive([] {
    std::puts("asleep");
    std::fflush(stdout);
  });
  std::printf("returned %s\n", result ? "true" : "false");
  return 0;
}

int MapWindow(const char* title, bool fullscreen) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0,
                                            0, WhitePixel(display, 0));
  XStoreName(display, window, title);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display, window, &hints);
  if (fullscreen) {
    Atom state = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&state), 1);
  }
  XMapWindow(display, window);
  XSync(display, False);
  std::printf("%lu\n", window);
  std::fflush(stdout);
  // Xlib ends the process when the server goes.
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "wait") == 0) return Wait();
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "window") == 0) {
    return MapWindow(argv[2], argc == 4 && std::strcmp(argv[3], "fullscreen") == 0);
  }
  std::fputs("usage: fullscreen_wait_probe wait | window TITLE [fullscreen]\n", stderr);
  return 2;
}
