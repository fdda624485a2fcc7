"""The X tools the tests read windows with (XTools), and libX11 through ctypes for what the
tools cannot do: a window of the tests' own."""
import ctypes
import re
import subprocess
import time

from desktop.checks import check, wait_until
from desktop.processes import stop


class XTools:
    """The X tools the tests read windows with, run on the display of `env`."""

    def __init__(self, env):
        self.env = env

    def x(self, argv):
        """Runs an X tool on this display; its standard output."""
        return subprocess.run(argv, env=self.env, capture_output=True, text=True,
                              timeout=60).stdout

    def viewable(self, wid):
        """Whether the window is mapped and so are all its ancestors."""
        return "IsViewable" in self.x(["xwininfo", "-id", wid])

    def windows_named(self, title=None, pattern=None, viewable=True):
        """The windows whose name is exactly `title`, or matches the regular expression
        `pattern`, in the order xdotool lists them; with `viewable`, only those on screen (mapped,
        and so are all their ancestors)."""
        if pattern is None:
            pattern = "^" + re.escape(title) + "$"
        return self.x(["xdotool", "search", *(["--onlyvisible"] if viewable else []),
                       "--name", pattern]).split()

    def viewable_window(self, title):
        """The first viewable window whose name is exactly `title`, or None."""
        return next(iter(self.windows_named(title)), None)

    def window_titles(self):
        """For a failure message: the named windows, those not viewable marked so."""
        tree = self.x(["xwininfo", "-root", "-tree"])
        return " ".join(f"[{name}{'' if self.viewable(wid) else ' (not shown)'}]"
                        for wid, name in re.findall(r'^\s*(0x[0-9a-f]+) "(.*)":', tree, re.M))

    def click_when_painted(self, wid, client_point):
        """Clicks at a point of the window's client area once the window is painted (a click
        that comes before the program has drawn it may find no widget under it)."""
        self.settled_window_image(wid)
        self.click(wid, client_point)

    def click(self, wid, client_point, button=1):
        """Moves the pointer to a point of the window's client area and clicks there."""
        x, y, _, _ = self.client_geometry(wid)
        self.x(["xdotool", "mousemove", "--sync", str(x + client_point[0]),
                str(y + client_point[1]), "click", str(button)])

    def client_geometry(self, wid):
        """(x, y, width, height) of the window's client area in root coordinates."""
        info = self.x(["xwininfo", "-id", wid])
        return tuple(int(re.search(name + r":\s+(-?\d+)", info).group(1))
                     for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                                  "Height"))

    def prop(self, wid, name):
        return self.x(["xprop", "-id", wid, name])

    def root_prop(self, name):
        return self.x(["xprop", "-root", name])

    def active_window(self):
        """The id of the window the window manager says is active, or None."""
        last = self.root_prop("_NET_ACTIVE_WINDOW").split()[-1:]
        try:
            return int(last[0], 16) if last else None
        except ValueError:
            return None

    def stacking_order(self):
        """Client windows from bottom to top, as the window manager stacks them."""
        stacking = self.root_prop("_NET_CLIENT_LIST_STACKING").split("#")[-1]
        return [int(w, 16) for w in stacking.replace(",", " ").split()]

    def activate_other_window(self):
        """Opens another window where the program's is placed on the test screens and
        activates it, checking that it appears and becomes the active one. Its process, for
        the caller to end, and its id, None when it did not appear."""
        other = subprocess.Popen(["xmessage", "-geometry", "+700+350", "altra finestra " * 8],
                                 env=self.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            found = wait_until(lambda: self.x(
                ["xdotool", "search", "--onlyvisible", "--class", "Xmessage"]).split())
            check(bool(found), "another window appears")
            if not found:
                return other, None
            self.x(["xdotool", "windowactivate", "--sync", found[0]])
            active = wait_until(lambda: self.active_window() == int(found[0]), timeout=5)
            check(active, "the other window is the active one")
            return other, found[0]
        except BaseException:
            stop(other)
            raise

    def window_image(self, wid):
        """The window's pixels as 8-bit RGB."""
        return subprocess.run(["import", "-window", wid, "-depth", "8", "rgb:-"],
                              env=self.env, capture_output=True).stdout

    def settled_window_image(self, wid):
        """The window's pixels once two looks a moment apart agree (painting is done)."""
        previous = self.window_image(wid)
        for _ in range(20):
            time.sleep(0.2)
            current = self.window_image(wid)
            if current == previous:
                return current
            previous = current
        return previous

    def screenshot(self, wid, path):
        """Saves the window with the frame the window manager draws around it."""
        extents = self.prop(wid, "_NET_FRAME_EXTENTS").split("=")[-1]
        left, right, top, bottom = (int(v) for v in extents.split(","))
        x, y, w, h = self.client_geometry(wid)
        subprocess.run(["import", "-window", "root", "-crop",
                        f"{w + left + right}x{h + top + bottom}+{x - left}+{y - top}",
                        "+repage", path], env=self.env, check=True)
        print("screenshot:", path)


class XWMHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long), ("input", ctypes.c_int),
                ("initial_state", ctypes.c_int), ("icon_pixmap", ctypes.c_ulong),
                ("icon_window", ctypes.c_ulong), ("icon_x", ctypes.c_int),
                ("icon_y", ctypes.c_int), ("icon_mask", ctypes.c_ulong),
                ("window_group", ctypes.c_ulong)]


def open_x_display(name):
    """libX11 (the functions the tests call, typed) and a connection to the display `name`;
    raises RuntimeError when it cannot be opened."""
    x11 = ctypes.CDLL("libX11.so.6")
    display, window, text = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p
    x11.XOpenDisplay.restype = display
    x11.XOpenDisplay.argtypes = [text]
    x11.XDefaultRootWindow.restype = window
    x11.XDefaultRootWindow.argtypes = [display]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [display, text, ctypes.c_int]
    x11.XCreateSimpleWindow.restype = window
    x11.XCreateSimpleWindow.argtypes = [display, window, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                        ctypes.c_ulong, ctypes.c_ulong]
    x11.XStoreName.argtypes = [display, window, text]
    x11.XSetWMHints.argtypes = [display, window, ctypes.POINTER(XWMHints)]
    for function in (x11.XMapWindow, x11.XDestroyWindow):
        function.argtypes = [display, window]
    x11.XSync.argtypes = [display, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [display]
    connection = x11.XOpenDisplay(name.encode())
    if not connection:
        raise RuntimeError(f"cannot open display {name}")
    return x11, connection


class ProbeWindow:
    """A window of the tests' own on the X display `name`, made unmapped; request_map() asks
    for it to be shown, close() destroys it and disconnects. It never takes the input focus,
    so that the window manager does not name it the active window."""

    INPUT_HINT = 1

    def __init__(self, name):
        self.x11, self.display = open_x_display(name)
        x11 = self.x11
        self.window = x11.XCreateSimpleWindow(self.display, x11.XDefaultRootWindow(self.display),
                                              0, 0, 1, 1, 0, 0, 0)
        x11.XStoreName(self.display, self.window, b"window manager probe")
        hints = XWMHints(flags=self.INPUT_HINT, input=0)
        x11.XSetWMHints(self.display, self.window, ctypes.byref(hints))
        x11.XSync(self.display, 0)

    def request_map(self):
        self.x11.XMapWindow(self.display, self.window)
        self.x11.XSync(self.display, 0)

    def close(self):
        self.x11.XDestroyWindow(self.display, self.window)
        self.x11.XSync(self.display, 0)
        self.x11.XCloseDisplay(self.display)
