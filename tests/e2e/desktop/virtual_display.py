"""Xvfb on a display number it picks itself, optionally with the openbox window manager, and
stopped again; serve_display keeps one for the C++ tests and the shell scripts."""
import argparse
import os
import signal
import subprocess
import sys
import threading
import time

from desktop.checks import wait_until
from desktop.processes import program_state, stop
from desktop.x11 import ProbeWindow, XTools

# How long Xvfb may take to report its display, and openbox to take the display over.
START_TIMEOUT_S = 20


class VirtualDisplay(XTools):
    """Xvfb on a free display, with openbox when `window_manager`. `env` is the environment
    for openbox and for the X tools run through x(); DISPLAY is added to it. With `dpi`, the
    server reports that resolution and the desktop's Xft.dpi resource says it too, as a
    desktop scaled to it does.

    -noreset: by default Xvfb resets when its last client leaves, and the tests' own xdotool
    and xprop calls come and go while the program connects; a reset would also drop the
    Xft.dpi resource once xrdb has disconnected."""

    def __init__(self, screen="1280x1024x24", window_manager=False, env=None, log_dir=None,
                 dpi=None, more_screens=()):
        self.procs = []
        try:
            self._start_xvfb([screen, *more_screens], dpi)
            super().__init__(dict(os.environ if env is None else env, DISPLAY=self.name))
            if dpi:
                subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True,
                               env=self.env, check=True, timeout=60)
            if window_manager:
                self.start_window_manager(log_dir)
        except BaseException:
            self.close()
            raise

    def _start_xvfb(self, screens, dpi):
        read_fd, write_fd = os.pipe()
        resolution = ["-dpi", str(dpi)] if dpi else []
        # Several screens are joined into one desktop, as monitors side by side are.
        layout = [a for i, size in enumerate(screens) for a in ("-screen", str(i), size)]
        if len(screens) > 1:
            layout.append("+xinerama")
        try:
            self.procs.append(subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), *layout, *resolution,
                 "-noreset", "-nolisten", "tcp"], pass_fds=(write_fd,),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        finally:
            os.close(write_fd)
        number = b""
        deadline = time.monotonic() + START_TIMEOUT_S
        with os.fdopen(read_fd, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                piece = pipe.read(16)
                if not piece:
                    break
                number += piece
        if not number.strip():
            raise RuntimeError("Xvfb did not report its display")
        self.name = ":" + number.decode().strip()

    def start_window_manager(self, log_dir=None):
        """Starts openbox (its messages, which go to both of its outputs, to
        log_dir/openbox.log) and waits until it manages windows."""
        log_path = os.path.join(log_dir, "openbox.log") if log_dir else os.devnull
        with open(log_path, "w") as log:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=log,
                                  stderr=subprocess.STDOUT)
        self.procs.append(wm)
        named = wait_until(lambda: wm.poll() is not None or "window id" in self.root_prop(
            "_NET_SUPPORTING_WM_CHECK"), timeout=START_TIMEOUT_S) and wm.poll() is None
        if not (named and self._manages_windows(wm)):
            reason = ""
            if log_dir:
                with open(log_path) as log:
                    reason = log.read()
            raise RuntimeError(f"openbox did not start managing windows on {self.name} "
                               f"(status {wm.poll()}): {reason}")

    def _manages_windows(self, wm):
        """Whether the window manager `wm`, which has named itself on the root window, goes
        on to manage a window. openbox names itself as soon as it has taken the display
        over, but a window mapped after that and before openbox has finished starting is
        never managed, and never shown: its map request is lost (seen when openbox's first
        start on a fresh system loads its fonts slowly). So a window of our own is mapped,
        and mapped again each half second, until openbox manages it; then it goes."""
        probe = ProbeWindow(self.name)
        managed = False
        try:
            deadline = time.monotonic() + START_TIMEOUT_S
            while not managed and wm.poll() is None and time.monotonic() < deadline:
                probe.request_map()
                managed = wait_until(lambda: "window state" in self.x(
                    ["xprop", "-id", str(probe.window), "WM_STATE"]), timeout=0.5)
        finally:
            probe.close()
        return managed and wait_until(lambda: "0x" not in self.root_prop("_NET_CLIENT_LIST"),
                                      timeout=START_TIMEOUT_S)

    def close(self):
        """Stops the window manager, then the X server."""
        for proc in reversed(self.procs):
            stop(proc)
        self.procs = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# The line that ends the display's answer to SIGUSR1.
REPORT_END = "end of report"


def serve_display(argv):
    """`desktop_session.py display [--screen SIZE]... [--window-manager] [--log-dir DIR]`:
    the virtual display for the C++ tests and the shell scripts. Prints its name (":N") once
    the display, and the window manager when asked for, are ready; keeps both until it is
    ended (SIGTERM, SIGINT or SIGHUP), then stops them. Exits 1 with the reason when they do
    not start."""
    parser = argparse.ArgumentParser(prog="desktop_session.py display")
    parser.add_argument("--screen", action="append", help="an Xvfb screen, like 1280x1024x24")
    parser.add_argument("--window-manager", action="store_true")
    parser.add_argument("--log-dir")
    args = parser.parse_args(argv)
    screens = args.screen or ["1280x1024x24"]
    ended = threading.Event()
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda *_: ended.set())
    # SIGUSR1 asks what the X server and the window manager are doing, for a failure message:
    # the answer comes on standard output, one line each, then a line REPORT_END.
    report = threading.Event()
    signal.signal(signal.SIGUSR1, lambda *_: report.set())
    try:
        display = VirtualDisplay(screens[0], window_manager=args.window_manager,
                                 log_dir=args.log_dir, more_screens=screens[1:])
    except (RuntimeError, OSError, subprocess.SubprocessError) as e:
        print(f"desktop_session.py: {e}", file=sys.stderr)
        return 1
    try:
        print(display.name, flush=True)
        # The X server or the window manager ending on its own explains a test's failure
        # that shows only later (a window never mapped): it is said when it happens.
        unexpected = set()
        while not ended.wait(0.1):
            if report.is_set():
                report.clear()
                for proc in display.procs:
                    print(f"{proc.args[0]} on {display.name} {program_state(proc)}")
                print(REPORT_END, flush=True)
            for proc in display.procs:
                if proc.pid not in unexpected and proc.poll() is not None:
                    unexpected.add(proc.pid)
                    print(f"desktop_session.py: {proc.args[0]} on {display.name} ended "
                          f"unasked, status {proc.returncode}", file=sys.stderr, flush=True)
    finally:
        display.close()
    return 0
