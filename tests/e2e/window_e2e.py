#!/usr/bin/env python3
"""The notification window of the real program under Xvfb and the openbox window manager.

Each case starts its own X server on a free display, its own window manager, a version
server on 127.0.0.1 (port picked by the kernel) that announces a newer version, and a copy
of the program in a scratch directory beside its ZentrovaConfig.xml; it stops every
process it started when it ends.

Usage: window_e2e.py CASE --zentrova PATH --home-url URL --product-url URL
                     [--screenshot PNG] [--cpu-load WORKERS]
Cases: single_screen, two_monitors, links, no_opener, opener_fails, quiet. --cpu-load keeps
that many CPU workers busy for the case (cpu_load.py).
"""
import ctypes
import os
import subprocess
import sys

from cpu_load import run_loaded
from desktop_session import (CaseSession, ProgramCopy, RecordingOpener, VersionServer,
                             VirtualDisplay, case_arguments, check, fotonota_fields,
                             no_window_report, open_x_display, running, session_env,
                             version_document, wait_until, zombie_children)

CLIENT_W, CLIENT_H = 374, 299
APP_NAME = "Fotonota"
CAPTION = APP_NAME + " - Zentrova"

# What the version document announces. The web page carries blanks, quotes and shell
# syntax: it must reach the opener as one untouched argument.
WEB_PAGE = "http://127.0.0.1:9/note e foto?a=1&b='2' \"3\" $(touch pwned);ls"
COMPANY_SITE = "www.example.com/chi siamo"  # no scheme: handed on as it is

# Points inside the link labels and the button, in client coordinates. The group box's
# client area starts below its caption; the label sits 64 pixels further down.
LAPPWEBPAGE = (13 + 6 + 20, 128 + 64 + 25)
LABEL8 = (88 + 10, 96 + 7)
LZENTROVA = (8 + 10, 276 + 4 + 7)
LABEL5 = (264 + 10, 276 + 4 + 7)
BUTTON1_RECT = (280, 248, 75, 25)  # x, y, width, height, as mainform.ui places it
BUTTON1 = (BUTTON1_RECT[0] + BUTTON1_RECT[2] // 2, BUTTON1_RECT[1] + BUTTON1_RECT[3] // 2)


class Monitors:
    """Splits the X screen into RandR monitors. The server keeps monitors a client
    defined only while that client stays connected, so the connection is held open."""

    class Info(ctypes.Structure):
        _fields_ = [("name", ctypes.c_ulong), ("primary", ctypes.c_int),
                    ("automatic", ctypes.c_int), ("noutput", ctypes.c_int),
                    ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                    ("height", ctypes.c_int), ("mwidth", ctypes.c_int),
                    ("mheight", ctypes.c_int), ("outputs", ctypes.POINTER(ctypes.c_ulong))]

    def __init__(self, display, layout):
        xrandr = ctypes.CDLL("libXrandr.so.2")
        info_p = ctypes.POINTER(self.Info)
        xrandr.XRRGetMonitors.restype = info_p
        xrandr.XRRGetMonitors.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                          ctypes.POINTER(ctypes.c_int)]
        xrandr.XRRAllocateMonitor.restype = info_p
        xrandr.XRRAllocateMonitor.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xrandr.XRRSetMonitor.argtypes = [ctypes.c_void_p, ctypes.c_ulong, info_p]
        x11, self.dpy = open_x_display(display)
        self.x11, self.xrandr = x11, xrandr
        self.root = x11.XDefaultRootWindow(self.dpy)
        # The server's own monitor gives up its output to the first of ours, so that
        # exactly the monitors of `layout` remain.
        count = ctypes.c_int()
        existing = xrandr.XRRGetMonitors(self.dpy, self.root, 0, ctypes.byref(count))
        output = existing[0].outputs[0]
        for index, (name, x, y, w, h) in enumerate(layout):
            monitor = xrandr.XRRAllocateMonitor(self.dpy, 1 if index == 0 else 0)
            m = monitor.contents
            m.name = x11.XInternAtom(self.dpy, name.encode(), 0)
            m.primary = 1 if index == 0 else 0
            m.x, m.y, m.width, m.height = x, y, w, h
            m.mwidth, m.mheight = w * 254 // 960, h * 254 // 960
            if index == 0:
                m.outputs[0] = output
            xrandr.XRRSetMonitor(self.dpy, self.root, monitor)
        x11.XSync(self.dpy, 0)

    def list(self):
        count = ctypes.c_int()
        found = self.xrandr.XRRGetMonitors(self.dpy, self.root, 0, ctypes.byref(count))
        return [(found[i].x, found[i].y, found[i].width, found[i].height)
                for i in range(count.value)]

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


class Session(CaseSession):
    """One X server, one window manager, one version server, one program."""

    def __init__(self, args, screen="1920x1080x24", monitors=None, opener_path=True,
                 web_page=WEB_PAGE, company_site=COMPANY_SITE, runtime_dir=True,
                 broken_opener=False):
        super().__init__("zentrova-window-e2e-")
        self.args = args
        self.web_page = web_page
        self.company_site = company_site
        self.monitors = None
        self.guard(self._start, screen, monitors, opener_path, runtime_dir, broken_opener)

    def _start(self, screen, monitors, opener_path, runtime_dir, broken_opener):
        env = session_env(self.tmp, self.tmp if runtime_dir else None)
        # As on a desktop: the monitors are there before the window manager starts.
        self.desktop = VirtualDisplay(screen, env=env)
        self.display, self.env = self.desktop.name, self.desktop.env
        if monitors:
            self.monitors = Monitors(self.display, monitors)
        self.desktop.start_window_manager(log_dir=self.tmp)

        self.server = VersionServer(version_document(self.web_page))
        icon = os.path.join(self.args.source_dir, "examples", "fotonota.png")
        self.program = ProgramCopy(
            self.tmp, self.args.zentrova,
            fotonota_fields(self.server.url(), CompanyWebsite=self.company_site),
            icon=icon if os.path.exists(icon) else None, declaration=True)
        self.exe = self.program.exe

        # The opener the program finds on PATH: the recording stand-in, or nothing.
        self.opener = RecordingOpener(self.tmp)
        if opener_path:
            opener = self.opener.install("xdg-open")
            if broken_opener:  # executable, but no program the system can start
                with open(opener, "w") as f:
                    f.write("not a program\n")
        app_env = dict(self.env, PATH=self.opener.bin)
        self.app_env = app_env
        self.stderr_path = os.path.join(self.tmp, "stderr")
        with open(self.stderr_path, "wb") as stderr:
            self.app = self.program.start(app_env, stderr=stderr)
        # A hang guard: on a loaded machine the start can take many seconds.
        self.window = wait_until(self._find_window, timeout=60)
        if not self.window:
            raise RuntimeError("the window did not appear; "
                               + no_window_report(self.desktop, self.app))

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read()

    def x(self, argv):
        return self.desktop.x(argv)

    def _find_window(self):
        return self.desktop.viewable_window(CAPTION)

    def client_geometry(self):
        return self.desktop.client_geometry(self.window)

    def prop(self, window, name):
        return self.desktop.prop(window, name)

    def root_prop(self, name):
        return self.desktop.root_prop(name)

    def window_manager_past_requests(self):
        """Waits until the window manager has handled every request made of it so far: it
        handles the change of the desktops' number that follows them in order; whether it
        did. The number is put back the same way."""
        count = int(self.x(["xdotool", "get_num_desktops"]).strip())
        done = True
        for number in (count + 1, count):
            self.x(["xdotool", "set_num_desktops", str(number)])
            done = wait_until(lambda: self.x(["xdotool", "get_num_desktops"]).strip() ==
                              str(number), timeout=15) and done
        return done

    def click(self, client_point, button=1):
        self.desktop.click(self.window, client_point, button)

    def window_image(self):
        return self.desktop.window_image(self.window)

    def settled_window_image(self):
        return self.desktop.settled_window_image(self.window)

    def wait_exit(self, timeout=10):
        return self.program.wait_exit(timeout)

    def zombie_children(self):
        return zombie_children(self.app.pid)

    def close_display(self):
        # The monitors live on the display's connection they were defined on.
        if self.monitors:
            self.monitors.close()
        super().close_display()


def colours(rgb):
    """How many colours an 8-bit RGB image shows."""
    return len({rgb[i:i + 3] for i in range(0, len(rgb) - 2, 3)})


def title_button(s, index):
    """A point on a button of openbox's title bar, counted from the right (close: 0).
    The default theme draws them 16 pixels apart, centred 10 pixels from the edge."""
    extents = s.prop(s.window, "_NET_FRAME_EXTENTS").split("=")[-1]
    _, right, top, _ = (int(v) for v in extents.split(","))
    return (CLIENT_W + right - 10 - 16 * index, -top // 2 - 1)


def check_frame_and_stacking(s):
    """Fixed size, no maximise, minimise and close present, kept above, icon, caption."""
    check("_NET_WM_STATE_ABOVE" in s.prop(s.window, "_NET_WM_STATE"),
          "_NET_WM_STATE_ABOVE is set")
    actions = s.prop(s.window, "_NET_WM_ALLOWED_ACTIONS")
    check("MINIMIZE" in actions and "_NET_WM_ACTION_CLOSE" in actions,
          "the window manager offers minimise and close: " + actions.strip())
    check("MAXIMIZE" not in actions and "RESIZE" not in actions,
          "the window manager offers neither maximise nor resize")
    # What the window itself asks of any window manager (Motif hints: flags, functions,
    # decorations): minimise and close but no maximise, as function and as button. Openbox
    # still draws a maximise button, in its disabled look, whenever a button that is present
    # lies between it and the title; that is its layout, not a request of ours.
    motif = s.prop(s.window, "_MOTIF_WM_HINTS").split("=")[-1].split(",")
    flags, functions, decorations = (int(v, 16) for v in motif[:3])
    check(flags & 1 and functions & 0x08 and functions & 0x20 and not functions & 0x11,
          f"the window asks for minimise and close functions, no maximise: {motif}")
    check(flags & 2 and decorations & 0x20 and not decorations & 0x41,
          f"the window asks for a minimise button and no maximise button: {motif}")
    hints = s.prop(s.window, "WM_NORMAL_HINTS")
    check(f"minimum size: {CLIENT_W} by {CLIENT_H}" in hints and
          f"maximum size: {CLIENT_W} by {CLIENT_H}" in hints,
          "minimum and maximum size equal the client size")
    check(f'_NET_WM_NAME(UTF8_STRING) = "{CAPTION}"' in s.prop(s.window, "_NET_WM_NAME"),
          "caption is the application name followed by ' - Zentrova'")
    icon = s.prop(s.window, "_NET_WM_ICON")
    check("Icon (128 x 128)" in icon and icon.count("Icon (") == 1,
          "_NET_WM_ICON holds the one 128 x 128 application icon")

    # Asking for a bigger window, or pressing where openbox draws its maximise button
    # (it draws one even for windows it will not maximise), changes nothing. openbox handles
    # what reaches it in order: the size is checked once it has activated the other window
    # below, and so has handled these two.
    s.x(["xdotool", "windowsize", s.window, "800", "600"])
    s.click(title_button(s, 1))
    resize_checked = False

    # Another window, right on top of ours, is activated: ours stays above it.
    other, other_id = s.desktop.activate_other_window()
    s.procs.append(other)
    if other_id:
        check(s.client_geometry()[2:] == (CLIENT_W, CLIENT_H),
              "resize and maximise requests leave the client at 374 x 299")
        resize_checked = True
        order = s.desktop.stacking_order()
        check(order and order[-1] == int(s.window) and int(other_id) in order,
              "our window is still the topmost after the other one was activated")
        check("_NET_WM_STATE_ABOVE" in s.prop(s.window, "_NET_WM_STATE"),
              "_NET_WM_STATE_ABOVE is still set")
        other.terminate()
        other.wait()
    check(resize_checked, "the resize and maximise requests were checked")


def case_single_screen(s, args):
    check(s.client_geometry() == (773, 390, CLIENT_W, CLIENT_H),
          f"client area at (773, 390), 374 x 299 on 1920 x 1080: {s.client_geometry()}")
    if args.screenshot:
        # The frame as the window manager draws it, and the window inside it.
        s.settled_window_image()
        s.desktop.screenshot(s.window, args.screenshot)
    check_frame_and_stacking(s)

    # Minimising does not end the program; the window comes back when activated.
    placed = s.client_geometry()
    s.x(["xdotool", "windowminimize", "--sync", s.window])
    check(wait_until(lambda: "_NET_WM_STATE_HIDDEN" in s.prop(s.window, "_NET_WM_STATE"),
                     timeout=5), "the window is minimised")
    s.x(["xdotool", "windowactivate", "--sync", s.window])
    # openbox animates the restore: wait until the window is back in its place.
    check(wait_until(lambda: "IsViewable" in s.x(["xwininfo", "-id", s.window]) and
                     s.client_geometry() == placed, timeout=5), "the window is restored")
    # Painted again, so the program has handled what came after the minimise too.
    check(wait_until(lambda: colours(s.window_image()) > 1, timeout=10),
          "the restored window is painted")
    check(s.app.poll() is None, "minimising does not end the program")

    s.click(BUTTON1)
    status = s.wait_exit(5)
    check(status == 0, f"'Chiudi' ends the program with status 0: {status}")


def case_two_monitors(s, args):
    check(s.monitors.list() == [(0, 0, 1920, 1080), (1920, 0, 1920, 1080)],
          f"the display has two 1920 x 1080 monitors side by side: {s.monitors.list()}")
    check(s.client_geometry() == (1733, 390, CLIENT_W, CLIENT_H),
          f"client area at (1733, 390) across both monitors: {s.client_geometry()}")
    s.click(title_button(s, 0))
    check(s.wait_exit(5) == 0, "the title bar's close button ends the program with status 0")


def follow_link(s, point, url, why, seen):
    """Clicks a link and checks the one opener run it starts, not among `seen`: its argument
    and its descriptors. The run's pid, or None when there was not exactly one."""
    s.click(point)
    run = wait_until(lambda: [(pid, r) for pid, r in s.opener.runs().items() if pid not in seen],
                     timeout=15)
    check(bool(run) and len(run) == 1, "one opener run for " + why)
    if not run or len(run) != 1:
        return None
    pid, (argv, fds) = run[0]
    check(argv == [url], f"{why}: {argv!r}")
    sockets = [fd for fd in fds if fd.startswith("socket:")]
    check(len(fds) >= 3 and not sockets, f"the opener inherits no socket: {fds}")
    return pid


def case_links(s, args):
    expected = [
        (LAPPWEBPAGE, WEB_PAGE, "the web page from the version document, without 'Visita '"),
        (LABEL8, COMPANY_SITE, "the company web site as configured, without a scheme"),
        (LZENTROVA, args.product_url, "the product page"),
        (LABEL5, args.home_url, "the maker's home page"),
    ]
    seen = set()
    for point, url, why in expected[:-1]:
        pid = follow_link(s, point, url, why, seen)
        if pid is not None:
            seen.add(pid)
    check(not os.path.exists(os.path.join(s.tmp, "app", "pwned")) and
          not os.path.exists(os.path.join(s.tmp, "pwned")), "no shell ran the URL")
    # Reaping follows an opener's end: first every opener has ended (gone, or a zombie), then
    # the program has a moment to reap it; a zombie still there after that is left for good.
    check(wait_until(lambda: all(not running(pid) for pid in seen), timeout=15),
          "the openers have ended")
    check(wait_until(lambda: s.zombie_children() == [], timeout=5),
          f"finished openers leave no zombie: {s.zombie_children()}")

    # An opener that stays running, like a browser, does not hold up the window: the last
    # link's, clicked for the first time, so that no repeat guard is in the way.
    s.opener.linger()
    follow_link(s, *expected[-1], seen)
    lingering = wait_until(s.opener.lingering, timeout=15)
    check(bool(lingering), "a lingering opener is running")
    s.click(BUTTON1)
    check(s.wait_exit(5) == 0, "the window still answers 'Chiudi' while the opener runs")
    if lingering:
        check(os.path.exists(f"/proc/{lingering[0]}"), "the opener outlives the program")


def pixels_changed(before, after):
    """The client points (x, y) where two window images of the same size differ."""
    return [((i // 3) % CLIENT_W, (i // 3) // CLIENT_W) for i in range(0, len(before), 3)
            if before[i:i + 3] != after[i:i + 3]]


def case_no_opener(s, args):
    clients_before = s.root_prop("_NET_CLIENT_LIST")
    image_before = s.settled_window_image()
    check(len(image_before) == CLIENT_W * CLIENT_H * 3, "the window's image is read")
    for point in (LAPPWEBPAGE, LABEL8, LZENTROVA, LABEL5):
        s.click(point)
    # The program takes its input in the order it comes and runs a click's handler to its end
    # before the next input; with no opener, a link's handler starts nothing (no process, no
    # thread) and returns, and an error in it would raise a modal box there and then. A press
    # on 'Chiudi' after the clicks is handled after them, and shows: the button is drawn
    # pressed. (A window manager's ping is answered as the toolkit reads it, before the
    # clicks read with it reach the window; a Tab key changes nothing that shows.)
    x, y, _, _ = s.client_geometry()
    s.x(["xdotool", "mousemove", "--sync", str(x + BUTTON1[0]), str(y + BUTTON1[1]),
         "mousedown", "1"])
    bx, by, bw, bh = BUTTON1_RECT

    def changes_if_pressed():
        image = s.window_image()
        if len(image) != len(image_before):
            return None
        changed = pixels_changed(image_before, image)
        inside = [p for p in changed if bx <= p[0] < bx + bw and by <= p[1] < by + bh]
        return (changed, inside) if inside else None

    pressed = wait_until(changes_if_pressed, timeout=15)
    check(bool(pressed), "the press on 'Chiudi' after the clicks is drawn")
    check(s.app.poll() is None, "the program keeps running")
    check(s.root_prop("_NET_CLIENT_LIST") == clients_before, "no window appeared")
    if pressed:
        changed, inside = pressed
        outside = [p for p in changed if p not in inside]
        check(not outside, f"the window looks exactly as before but for the pressed button: "
              f"{len(outside)} pixels changed elsewhere, {outside[:5]}")
    s.x(["xdotool", "mouseup", "1"])
    check(s.wait_exit(5) == 0, "'Chiudi' ends the program with status 0")


def case_opener_fails(s, args):
    """An error raised while the window is on screen: its box is the window's own dialog,
    above the window that is kept above all others, and OK leaves the window open."""
    s.click(LABEL5)
    boxes = wait_until(lambda: s.desktop.windows_named("Zentrova"), timeout=15)
    check(len(boxes or []) == 1, f"one error box appears: {boxes}")
    if not boxes:
        return
    box = boxes[0]
    check(f"window id # {hex(int(s.window))}" in s.prop(box, "WM_TRANSIENT_FOR"),
          "the box belongs to the window (WM_TRANSIENT_FOR): " + s.prop(box, "WM_TRANSIENT_FOR"))
    # The window manager rewrites the state and the stacking list as it takes the box on.
    check(wait_until(lambda: "_NET_WM_STATE_MODAL" in s.prop(box, "_NET_WM_STATE"), timeout=5),
          "the box is modal: " + s.prop(box, "_NET_WM_STATE"))
    order = wait_until(lambda: (lambda o: o if int(box) in o and int(s.window) in o and
                                o.index(int(box)) > o.index(int(s.window)) else None)(
                                    s.desktop.stacking_order()), timeout=5)
    check(bool(order) and order[-1] == int(box),
          f"the box is stacked topmost, above the window: {s.desktop.stacking_order()}")
    check(s.opener.runs() == {}, "the opener never ran")

    # OK, the default button.
    s.x(["xdotool", "windowactivate", "--sync", box, "key", "--clearmodifiers", "Return"])
    check(wait_until(lambda: not s.desktop.windows_named("Zentrova"), timeout=10),
          "OK closes the box")
    check(s.app.poll() is None, "the program keeps running after OK")
    check(s._find_window() == s.window, "the window is still on screen")
    check(wait_until(lambda: s.desktop.stacking_order()[-1:] == [int(s.window)], timeout=5),
          f"and back on top: {s.desktop.stacking_order()}")
    s.click(BUTTON1)
    check(s.wait_exit(5) == 0, "'Chiudi' ends the program with status 0")


def case_quiet(s, args):
    """The program logs nothing: standard error stays empty, whatever the toolkit has to say
    (here: no XDG_RUNTIME_DIR), unless the user asks the toolkit to talk, and carries an
    error's text only when no display can show the box."""
    s.click(BUTTON1)
    check(s.wait_exit(5) == 0, "'Chiudi' ends the program with status 0")
    check(s.stderr() == b"", f"a window run writes nothing to stderr: {s.stderr()!r}")

    # Asked for, Qt's own messages come through: with QT_DEBUG_PLUGINS=1, its plugin loader's
    # lines, as a user would see them who looks into a window that does not appear.
    asked_path = os.path.join(s.tmp, "stderr-asked")
    with open(asked_path, "wb") as asked:
        s.program.start(dict(s.app_env, QT_DEBUG_PLUGINS="1"), stderr=asked)
    s.window = wait_until(s._find_window, timeout=60)
    check(bool(s.window), "the window appears with QT_DEBUG_PLUGINS=1")
    if s.window:
        s.click(BUTTON1)
    check(s.wait_exit(10) == 0, "'Chiudi' ends that run with status 0")
    with open(asked_path, "rb") as asked:
        said = asked.read()
    check(b"qt.core.plugin.factoryloader: " in said and b"libqxcb.so" in said,
          f"with QT_DEBUG_PLUGINS=1 Qt's plugin lines come through: {said[:300]!r}")

    config = os.path.join(s.tmp, "app", "ZentrovaConfig.xml")
    with open(config) as f:
        text = f.read()
    with open(config, "w") as f:
        f.write(text.replace("2.0.3.17", "2.1.0.0"))  # the version the server announces
    silent = subprocess.run([s.exe], env=s.app_env, capture_output=True, timeout=60)
    check(silent.returncode == 0 and silent.stderr == b"",
          f"a silent run writes nothing to stderr: {silent.returncode}, {silent.stderr!r}")

    os.remove(config)
    no_display = {k: v for k, v in s.app_env.items() if k != "DISPLAY"}
    failed = subprocess.run([s.exe], env=no_display, capture_output=True, timeout=60)
    lines = failed.stderr.decode(errors="replace").splitlines()
    # Qt's last word on why it gave up comes first, then the error; no warning before them.
    check(failed.returncode == 0 and lines and lines[0].startswith("zentrova: ") and
          lines[-1] == f'zentrova: Unable to open file "{config}"',
          f"without a display the error goes to stderr instead: {failed.returncode}, {lines}")


CASES = {
    # Plain addresses here: this case takes the screenshot.
    "single_screen": (case_single_screen, {"web_page": "http://www.example.com/fotonota",
                                           "company_site": "http://www.example.com"}),
    "two_monitors": (case_two_monitors, {
        "screen": "3840x1080x24",
        "monitors": [("LEFT", 0, 0, 1920, 1080), ("RIGHT", 1920, 0, 1920, 1080)]}),
    "links": (case_links, {}),
    "no_opener": (case_no_opener, {"opener_path": False}),
    "opener_fails": (case_opener_fails, {"broken_opener": True}),
    "quiet": (case_quiet, {"runtime_dir": False}),
}


def main():
    args = case_arguments(CASES, "--zentrova", "--source-dir", "--home-url", "--product-url",
                          optional=["--screenshot", "--cpu-load"])
    run, options = CASES[args.case]
    return run_loaded(args.cpu_load, lambda: Session(args, **options), run, args)


if __name__ == "__main__":
    sys.exit(main())
