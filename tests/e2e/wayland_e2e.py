#!/usr/bin/env python3
"""The real program in a Wayland session: headless weston with Xwayland.

Each case starts its own weston (headless, pixman, with Xwayland) on a socket in a private
XDG_RUNTIME_DIR, a version server on 127.0.0.1 (port picked by the kernel) and a copy of
the program in a scratch directory. There is no session bus. The program must not start
one, and must leave no process of any kind behind: everything it starts carries a mark in
its environment, and no process with that mark may be left once it has ended. Everything
the case started is ended by its pid.

The mutter case runs the window under GNOME's compositor, headless, where keep-above
is honoured: the window must stay above a later window.

Usage: wayland_e2e.py CASE --zentrova PATH --source-dir DIR
Cases: xwayland_window, xwayland_error_box, wayland_window, wayland_error_box, mutter_window.
"""
import os
import re
import signal
import subprocess
import sys
import time

from desktop_session import (CaseSession, Mark, ProgramCopy, VersionServer, XTools,
                             become_subreaper, case_arguments, check, fotonota_fields, reap,
                             run_in_session, session_env, version_document, wait_until)

CLIENT_W, CLIENT_H = 374, 299
CAPTION = "Fotonota - Zentrova"
# Weston's own X window manager places the outer corner of the frame it draws where the
# window asks its client area to be (it does not honour the static gravity), so the
# client area lands right of and below that point by the frame's border and title bar.
WESTON_FRAME_MAX = (16, 48)


def child_pids(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


class Session(CaseSession):
    """One compositor with Xwayland, one version server, one program. Subclasses start the
    compositor (`_start_compositor` sets self.compositor, self.display and self.x_env) and
    end it (`stop_compositor`)."""

    SOCKET = "wayland-zentrova"

    def __init__(self, args):
        super().__init__("zentrova-wayland-e2e-")
        self.args = args
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.session_mark = Mark("ZENTROVA_E2E_SESSION")
        self.program_mark = Mark("ZENTROVA_E2E_PROGRAM")
        self.compositor = None
        self.env = dict(session_env(self.tmp, self.runtime), **self.session_mark.env())
        self.guard(self._start)

    def _start(self):
        started = time.monotonic()
        self._start_compositor()
        print(f"{type(self).__name__}: ready in {time.monotonic() - started:.2f} s, "
              f"Xwayland on {self.display}")
        self.env["WAYLAND_DISPLAY"] = self.SOCKET
        self.xtools = XTools(dict(self.env, **self.x_env))
        self._prepare_program()

    def _wait_for_display(self, log, pattern, name):
        socket_path = os.path.join(self.runtime, self.SOCKET)

        def listening():
            if self.compositor.poll() is not None:
                raise RuntimeError(f"{name} ended: " + self._read(log))
            found = re.search(pattern, self._read(log))
            return found and os.path.exists(socket_path) and found.group(1)

        self.display = wait_until(listening, timeout=20)
        if not self.display:
            raise RuntimeError(f"{name} did not start: " + self._read(log))

    def _prepare_program(self):
        self.server = VersionServer(version_document("http://www.example.com/fotonota"))
        self.program = ProgramCopy(
            self.tmp, self.args.zentrova,
            fotonota_fields(self.server.url(), AppDesc=None, CompanyName=None),
            icon=os.path.join(self.args.source_dir, "examples", "fotonota.png"))
        self.config = self.program.config

    @staticmethod
    def _read(path):
        try:
            with open(path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def start_program(self, x11):
        env = dict(self.env, **self.program_mark.env())
        if x11:
            env.update(self.x_env)
        self.app = self.program.start(env, stderr=subprocess.PIPE, text=True)

    def platform_plugins(self):
        with open(f"/proc/{self.app.pid}/maps") as f:
            return set(re.findall(r"libq[\w-]+\.so", f.read()))

    def x(self, argv):
        return self.xtools.x(argv)

    def x_window(self, title):
        """The program's own viewable X window named `title`, or None. Mutter 48 draws the
        frames of X windows in a client of its own, whose frame windows carry the name of the
        window they frame: the program's window is the one of the program's class."""
        for wid in self.xtools.windows_named(title):
            if re.search(r'= "zentrova", "Zentrova"$',
                         self.x(["xprop", "-id", wid, "WM_CLASS"]).strip()):
                return wid
        return None

    def client_position(self, wid):
        """The client area's top-left corner in Xwayland's root coordinates."""
        return self.xtools.client_geometry(wid)[:2]

    def wait_exit(self, timeout=10):
        status = self.program.wait_exit(timeout)
        if status is not None:
            self.stderr = self.app.stderr.read()
        return status

    def close_display(self):
        if self.compositor and self.compositor.poll() is None:
            self.stop_compositor()

    def close(self):
        super().close()
        reap(timeout=5.0)
        # The compositor's helpers and Xwayland end with it; whatever did not is named and
        # ended.
        left = wait_until(lambda: not self.session_mark.processes(), timeout=5)
        if not left:
            stray = self.session_mark.processes()
            check(False, f"the session left processes behind: {stray}")
            Mark.kill(stray)


class WestonSession(Session):
    """Debian's weston, headless, drawing with pixman, with Xwayland and its debug
    protocol (the scene graph tells where windows are on screen)."""

    def _start_compositor(self):
        log = os.path.join(self.tmp, "weston.log")
        self.compositor = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--xwayland",
             "--debug", "--idle-time=0", "--socket=" + self.SOCKET, "--log=" + log],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._wait_for_display(log, r"xserver listening on display (:\d+)", "weston")
        self.x_env = {"DISPLAY": self.display}
        self.output = self._output_size()

    def stop_compositor(self):
        self.compositor.terminate()
        try:
            self.compositor.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.compositor.kill()
            self.compositor.wait()

    def scene_graph(self):
        result = subprocess.run(["weston-debug", "scene-graph"],
                                env=dict(self.env, WAYLAND_DISPLAY=self.SOCKET),
                                capture_output=True, text=True, timeout=10)
        return result.stdout

    def _output_size(self):
        found = re.search(r"position: \(0, 0\) -> \((\d+), (\d+)\)", self.scene_graph())
        if not found:
            raise RuntimeError("no output in weston's scene graph")
        return int(found.group(1)), int(found.group(2))

    def toplevel(self, title):
        """The on-screen rectangle (x1, y1, x2, y2) of the opaque part of the top-level
        window `title` as weston composes it, or None."""
        graph = self.scene_graph()
        for block in graph.split("View ")[1:]:
            if f"top-level window '{title}'" not in block:
                continue
            opaque = re.search(r"opaque: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)", block)
            if opaque:
                return tuple(int(v) for v in opaque.groups())
        return None



class MutterSession(Session):
    """GNOME's compositor, headless on a virtual 1920 x 1080 monitor, with Xwayland. It
    wants a session bus for itself: dbus-run-session gives it a private one, which the
    program, started with the session's environment, never sees."""

    def _start_compositor(self):
        log = os.path.join(self.tmp, "mutter.log")
        with open(log, "w") as out:
            self.compositor = subprocess.Popen(
                ["dbus-run-session", "--", "mutter", "--wayland", "--headless",
                 "--virtual-monitor", "1920x1080", "--wayland-display=" + self.SOCKET],
                env=self.env, stdout=out, stderr=subprocess.STDOUT)
        self._wait_for_display(log, r"Using public X11 display (:\d+)", "mutter")
        auth = wait_until(lambda: [n for n in os.listdir(self.runtime)
                                   if n.startswith(".mutter-Xwaylandauth.")], timeout=5)
        if not auth:
            raise RuntimeError("mutter made no Xauthority file for Xwayland")
        self.x_env = {"DISPLAY": self.display,
                      "XAUTHORITY": os.path.join(self.runtime, auth[0])}
        self.output = (1920, 1080)

    def stop_compositor(self):
        # dbus-run-session ends its bus and itself once mutter, its child, has ended.
        for pid in child_pids(self.compositor.pid):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            self.compositor.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.compositor.kill()
            self.compositor.wait()


def check_nothing_left(s):
    stray = s.program_mark.processes()
    check(not stray, f"the program left no process behind: {stray}")
    Mark.kill(stray)


def start_on_xwayland(s, where):
    """Starts the program with DISPLAY set; its window, once it has appeared (checked) and
    the program is checked to run on xcb alone, or None."""
    s.start_program(x11=True)
    wid = wait_until(lambda: s.x_window(CAPTION), timeout=15)
    check(bool(wid), "the window appears on " + where)
    if wid:
        plugins = s.platform_plugins()
        check("libqxcb.so" in plugins and not any("wayland" in p for p in plugins),
              f"with DISPLAY set the program runs on xcb only: {sorted(plugins)}")
    return wid


def case_xwayland_window(s, args):
    wid = start_on_xwayland(s, "Xwayland")
    if not wid:
        return
    width, height = s.output
    centre = ((width - CLIENT_W) // 2, (height - CLIENT_H) // 2)
    hints = s.x(["xprop", "-id", wid, "WM_NORMAL_HINTS"])
    check(f"location: {centre[0]}, {centre[1]}" in hints and "gravity: Static" in hints,
          f"the window asks for its client area at {centre} on {width} x {height}: {hints}")
    # Xwayland's own coordinates are not the screen's (weston keeps the frames of X windows
    # at 0, 0 there); weston's scene graph tells where the window is shown. The opaque part
    # of a framed X window is the client area with a 1-pixel border.
    composed = wait_until(lambda: s.toplevel(CAPTION), timeout=5)
    check(composed is not None and
          (composed[2] - composed[0], composed[3] - composed[1]) == (CLIENT_W + 2, CLIENT_H + 2),
          f"weston shows the {CLIENT_W} x {CLIENT_H} client area with its border: {composed}")
    if composed:
        position = (composed[0] + 1, composed[1] + 1)
        dx, dy = position[0] - centre[0], position[1] - centre[1]
        check(0 <= dx <= WESTON_FRAME_MAX[0] and 0 <= dy <= WESTON_FRAME_MAX[1],
              f"the client area is at {position}: the centre {centre} plus weston's frame")
    # Xwayland on a headless output has no pointer to move (an XTEST motion ends the
    # server), so the button is pressed from the keyboard: Tab gives it the focus.
    for key in ("Tab", "space"):
        s.x(["xdotool", "key", "--window", wid, key])
    status = s.wait_exit(10)
    check(status == 0, f"'Chiudi' ends the program with status 0: {status}")
    check_nothing_left(s)


def case_xwayland_error_box(s, args):
    os.remove(s.config)
    s.start_program(x11=True)
    wid = wait_until(lambda: s.x_window("Zentrova"), timeout=15)
    check(bool(wid), "the error box appears on Xwayland")
    if wid:
        s.x(["xdotool", "key", "--window", wid, "Escape"])
    status = s.wait_exit(10)
    check(status == 0, f"Escape (Cancel) ends the program with status 0: {status}")
    check_nothing_left(s)


def check_wayland_toplevel(s, title, what):
    composed = wait_until(lambda: s.toplevel(title), timeout=15)
    check(composed is not None, f"{what} appears on Wayland: {composed}")
    plugins = s.platform_plugins()
    check("libqwayland-generic.so" in plugins,
          f"without DISPLAY the program runs on Wayland: {sorted(plugins)}")
    return composed


def end_by_compositor(s, what):
    """Weston's headless output has no input devices, so nothing can press a button: the
    session ends instead, as at log-out. The program ends then, with status 0 as in every
    other ending."""
    stray = s.program_mark.processes(besides=(s.app.pid,))
    check(not stray, f"{what}: the running program started no other process: {stray}")
    s.stop_compositor()
    status = s.wait_exit(10)
    check(status == 0, f"{what}: the program ends with status 0 when the compositor goes "
          f"(status {status}, {getattr(s, 'stderr', '')!r})")
    check_nothing_left(s)


def case_wayland_window(s, args):
    s.start_program(x11=False)
    composed = check_wayland_toplevel(s, CAPTION, "the window")
    if composed:
        check((composed[2] - composed[0], composed[3] - composed[1]) == (CLIENT_W, CLIENT_H),
              f"its client area is {CLIENT_W} x {CLIENT_H}: {composed}")
    end_by_compositor(s, "window")


def case_wayland_error_box(s, args):
    os.remove(s.config)
    s.start_program(x11=False)
    check_wayland_toplevel(s, "Zentrova", "the error box")
    end_by_compositor(s, "error box")


def case_mutter_window(s, args):
    wid = start_on_xwayland(s, "Xwayland under mutter")
    if not wid:
        return
    # Mutter honours the window's static gravity: the client area is exactly centred.
    centre = ((s.output[0] - CLIENT_W) // 2, (s.output[1] - CLIENT_H) // 2)
    position = wait_until(lambda: s.client_position(wid) == centre and centre, timeout=5)
    check(bool(position), f"the client area is at the centre {centre}: "
          f"{s.client_position(wid)}")
    check("_NET_WM_STATE_ABOVE" in s.x(["xprop", "-id", wid, "_NET_WM_STATE"]),
          "_NET_WM_STATE_ABOVE is set")

    # A later window, right on top of ours, is activated: ours stays above it.
    other, other_id = s.xtools.activate_other_window()
    try:
        if other_id:
            order = s.xtools.stacking_order()
            check(order and order[-1] == int(wid) and int(other_id) in order,
                  f"our window is still the topmost: {order}")
            check("_NET_WM_STATE_ABOVE" in s.x(["xprop", "-id", wid, "_NET_WM_STATE"]),
                  "_NET_WM_STATE_ABOVE is still set")
    finally:
        other.terminate()
        other.wait()
    # The keys go to the focused window: give ours the focus back before pressing, since
    # the closed window's focus need not return to it.
    s.x(["xdotool", "windowactivate", "--sync", wid])
    wait_until(lambda: s.xtools.active_window() == int(wid), timeout=5)
    # No pointer here either: the button is pressed from the keyboard.
    for key in ("Tab", "space"):
        s.x(["xdotool", "key", "--window", wid, key])
    status = s.wait_exit(10)
    check(status == 0, f"'Chiudi' ends the program with status 0: {status}")
    check_nothing_left(s)


# case: (run, session class)
CASES = {
    "xwayland_window": (case_xwayland_window, WestonSession),
    "xwayland_error_box": (case_xwayland_error_box, WestonSession),
    "wayland_window": (case_wayland_window, WestonSession),
    "wayland_error_box": (case_wayland_error_box, WestonSession),
    "mutter_window": (case_mutter_window, MutterSession),
}


def main():
    args = case_arguments(CASES, "--zentrova", "--source-dir")
    become_subreaper()
    run, session_class = CASES[args.case]
    return run_in_session(lambda: session_class(args), run, args)


if __name__ == "__main__":
    sys.exit(main())
