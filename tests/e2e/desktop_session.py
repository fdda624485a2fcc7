"""The desktop the end-to-end tests run the program on, and what they share around it.

VirtualDisplay starts Xvfb on a display number it picks itself, optionally with the openbox
window manager, and stops both again; XTools asks any X display about the program's windows.
RecordingOpener installs the recording stand-in for the desktop's opener
(tests/support/recording_opener.sh) and reads what it recorded. VersionServer announces a
version on 127.0.0.1, ProgramCopy puts the program alone in a scratch folder beside its
configuration, CaseSession holds all of one case and ends it, and the process helpers find
and end what a test started, by pid. check() prints each outcome and exit_status() turns
the failed ones into the script's status.
"""
import argparse
import ctypes
import http.server
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# How long Xvfb may take to report its display, and openbox to take the display over.
START_TIMEOUT_S = 20


def wait_until(predicate, timeout=10.0, step=0.05):
    """Calls predicate until it gives a true value or `timeout` seconds have passed; returns
    its last value."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


failures = []


def check(condition, message):
    """Prints the outcome of one check; a failed one is also kept for exit_status()."""
    print(("ok:" if condition else "FAIL:"), message)
    if not condition:
        failures.append(message)


def exit_status():
    """1 when a check failed (and how many did), else 0."""
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


def case_arguments(cases, *required, optional=()):
    """The command line of a case script: the case, one of `cases`, and the options named
    in `required` and `optional`."""
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=cases)
    for option in required:
        parser.add_argument(option, required=True)
    for option in optional:
        parser.add_argument(option)
    return parser.parse_args()


def run_in_session(start_session, run, args):
    """Starts a session with start_session(), runs run(session, args) in it and closes it
    again whatever happens; the exit status of the checks."""
    session = start_session()
    try:
        run(session, args)
    finally:
        session.close()
    return exit_status()


def stop(proc, grace=5):
    """Ends a started process: SIGTERM, then SIGKILL if it is still there after `grace` s."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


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


class _ProbeWindow:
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
        probe = _ProbeWindow(self.name)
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


class RecordingOpener:
    """The recording stand-in for the desktop's opener, installed in `directory`/bin (put it
    on PATH), with its records in `directory`/log."""

    def __init__(self, directory):
        self.bin = os.path.join(directory, "bin")
        self.log = os.path.join(directory, "log")
        os.makedirs(self.bin, exist_ok=True)
        os.makedirs(self.log, exist_ok=True)

    def install(self, name="xdg-open"):
        path = os.path.join(self.bin, name)
        shutil.copyfile(os.path.join(SOURCE_DIR, "tests", "support", "recording_opener.sh"),
                        path)
        os.chmod(path, 0o755)
        return path

    def linger(self, on=True):
        """While on, new runs stay running, like a browser left open."""
        path = os.path.join(self.log, "linger")
        if on:
            open(path, "w").close()
        elif os.path.exists(path):
            os.remove(path)

    def runs(self):
        """The complete records: pid -> (arguments, targets of its open descriptors)."""
        runs = {}
        for name in os.listdir(self.log):
            if name.endswith(".argv"):
                pid = name[:-5]
                with open(os.path.join(self.log, name), "rb") as f:
                    argv = f.read().split(b"\0")[:-1]
                with open(os.path.join(self.log, pid + ".fds")) as f:
                    fds = f.read().split()
                runs[int(pid)] = ([a.decode() for a in argv[1:]], fds)
        return runs

    def busy(self):
        """Whether a run is still under way (a lingering one is). The program starts a run
        with posix_spawn, whose child runs the stand-in by the time the click's handler
        returns, and a run records itself before it ends: once none is busy, every run
        started so far is on record."""
        return any(_is_ours(int(name), self.bin) for name in os.listdir("/proc") if name.isdigit())

    def lingering(self):
        """The pids of runs that stayed running."""
        return [int(name.split(".")[0]) for name in os.listdir(self.log)
                if name.endswith(".lingering")]

    def close(self):
        """Ends runs still lingering: they notice the linger file is gone within 50 ms; one
        that has not ended after two seconds is killed by its pid (it runs in a session of
        its own)."""
        self.linger(False)
        pids = self.lingering()
        wait_until(lambda: not any(_is_ours(pid, self.bin) for pid in pids), timeout=2)
        for pid in pids:
            if _is_ours(pid, self.bin):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass


def _is_ours(pid, bin_dir):
    """Whether process `pid` runs a stand-in from `bin_dir` (a pid may be reused)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return bin_dir.encode() in f.read()
    except OSError:
        return False


# ---------------------------------------------------------------- the program and its server

# Points in the notification window's client area: the button "Chiudi", and the maker's web
# site under "Sito web:", a link.
CHIUDI_BUTTON = (280 + 37, 248 + 12)
COMPANY_SITE_LINK = (88 + 10, 96 + 7)

def version_document(web_page, version="2.1.0.0"):
    """The example application's version document, announcing `version` at `web_page`."""
    return (f"<Fotonota>\n<AppVersAvailable>{version}</AppVersAvailable>\n"
            f"<AppWebPage>{web_page}</AppWebPage>\n</Fotonota>\n")


class VersionServer:
    """Answers HEAD and GET of any path on 127.0.0.1 with `document`; the kernel picks the
    port. With `hold_gets`, every GET waits until release() (or close()), so that a run can
    be caught in the middle of its check; `got_get` is set when the first one comes."""

    HOLD_LIMIT_S = 120  # a forgotten release() must not hold a handler thread for ever

    def __init__(self, document, hold_gets=False):
        body = document.encode()
        self.released = threading.Event()
        self.got_get = threading.Event()
        if not hold_gets:
            self.released.set()
        released, got_get = self.released, self.got_get

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_HEAD(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/xml")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()

            def do_GET(self):
                got_get.set()
                released.wait(VersionServer.HOLD_LIMIT_S)
                self.do_HEAD()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path="/version.xml"):
        return f"http://127.0.0.1:{self.port}{path}"

    def release(self):
        """Lets held GETs, and every later one, be answered."""
        self.released.set()

    def close(self):
        self.released.set()
        self.server.shutdown()
        self.server.server_close()


def session_env(home, runtime_dir=None):
    """A desktop user's environment below `home`: the PATH of the test, a C.UTF-8 locale,
    XDG_RUNTIME_DIR `runtime_dir` (none when None). A sanitized build reads its options
    (leak suppressions among them) from the sanitizer variables, which are passed on."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "XDG_CONFIG_HOME": os.path.join(home, "config"),
           "XDG_CACHE_HOME": os.path.join(home, "cache"), "LANG": "C.UTF-8"}
    if runtime_dir is not None:
        env["XDG_RUNTIME_DIR"] = runtime_dir
    for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


class ProgramCopy:
    """A copy of the program alone in `scratch`/app, beside its ZentrovaConfig.xml (written
    from `fields`, (element, text) pairs in order; none when None) and `icon` if given."""

    def __init__(self, scratch, program, fields=None, icon=None, declaration=False):
        self.dir = os.path.join(scratch, "app")
        os.mkdir(self.dir)
        self.exe = os.path.join(self.dir, "zentrova")
        shutil.copy2(program, self.exe)
        self.config = os.path.join(self.dir, "ZentrovaConfig.xml")
        if fields is not None:
            self.write_config(fields, declaration)
        if icon:
            shutil.copy2(icon, self.dir)
        self.proc = None

    def write_config(self, fields, declaration=False):
        """Writes the configuration; the texts go in as they are, unescaped."""
        head = '<?xml version="1.0" encoding="UTF-8"?>\n' if declaration else ""
        with open(self.config, "w") as f:
            f.write(head + "<ZentrovaConfig>\n"
                    + "".join(f"  <{name}>{text}</{name}>\n" for name, text in fields)
                    + "</ZentrovaConfig>\n")

    def start(self, env, stderr=subprocess.DEVNULL, **popen):
        """Starts the copy; its Popen."""
        self.proc = subprocess.Popen([self.exe], env=env, stdout=subprocess.DEVNULL,
                                     stderr=stderr, **popen)
        return self.proc

    def wait_exit(self, timeout=10):
        """The exit status, or None while it still runs after `timeout` seconds."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        """Kills the program if it still runs, and reaps it."""
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class CaseSession:
    """What one case holds: a scratch folder, the desktop, the version server, the program
    copy and its opener, and the processes the case started itself (`procs`). close() ends
    them, the program first and the display last, and removes the folder."""

    def __init__(self, prefix):
        self.tmp = tempfile.mkdtemp(prefix=prefix)
        self.procs = []
        self.desktop = None
        self.server = None
        self.program = None
        self.opener = None
        self.app = None

    def guard(self, start, *args):
        """Runs start(*args); when it fails, closes what it had started and fails on."""
        try:
            start(*args)
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.program:
            self.program.stop()
        if self.opener:
            self.opener.close()
        for proc in reversed(self.procs):
            stop(proc)
        self.close_display()
        if self.server:
            self.server.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def close_display(self):
        if self.desktop:
            self.desktop.close()


def fotonota_fields(url, **changes):
    """The configuration of the example application, checking `url`; `changes` replace or
    (with None) leave out elements."""
    fields = {"AppName": "Fotonota", "AppDesc": "Editor di note con foto",
              "AppVersLocal": "2.0.3.17", "AppIcon": "fotonota.png",
              "CompanyName": "Studio Esempio", "CompanyWebsite": "http://www.example.com",
              "AppUrlChk": url}
    fields.update(changes)
    return [(name, text) for name, text in fields.items() if text is not None]


# ---------------------------------------------------------------- processes

# What the suite's own watch (scripts/lib/subreaper.py) knows of processes, for the cases
# that start daemons of their own.
sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts", "lib"))
import subreaper  # noqa: E402  (found through the path above)

become_subreaper = subreaper.become_subreaper


def process_table():
    """pid -> (parent pid, command name, state) of every process now."""
    return {pid: (parent, name, state)
            for pid, (parent, _, name, state) in subreaper.process_table().items()}


def running(pid):
    """Whether the process runs (neither gone nor a zombie)."""
    read = subreaper.stat_fields(pid)
    return read is not None and read[1][0] != "Z"


def program_state(proc):
    """For a failure message: how the Popen `proc` ended, or that it still runs and what each
    of its threads waits in (name, state, the kernel function it sleeps in)."""
    if proc.poll() is not None:
        return f"ended with status {proc.returncode}"
    threads = []
    task = f"/proc/{proc.pid}/task"
    for tid in sorted(os.listdir(task) if os.path.isdir(task) else []):
        try:
            with open(f"{task}/{tid}/comm") as comm, open(f"{task}/{tid}/wchan") as wchan:
                name, waits = comm.read().strip(), wchan.read().strip()
            state = subreaper.stat_fields(int(tid))
        except OSError:
            continue
        threads.append(f"[{name} {state[1][0] if state else '?'} {waits}]")
    return "still runs; its threads: " + " ".join(threads)


def no_window_report(desktop, proc):
    """For the failure message when a window of the program `proc` (a Popen) does not
    appear on `desktop`: the windows there and what the program does."""
    return f"windows: {desktop.window_titles()}; the program {program_state(proc)}"


def zombie_children(parent):
    """The pids of `parent`'s children that have ended and wait to be reaped."""
    return [pid for pid, (ppid, _, state) in process_table().items()
            if ppid == parent and state == "Z"]


def descendants(root=None):
    """pid -> command name of every living descendant of `root` (this process)."""
    root = os.getpid() if root is None else root
    return {pid: name for pid, (start, name) in subreaper.descendants(root).items()
            if subreaper.still_there(pid, start)}


def reap(timeout=0.0):
    """Collects every child that has ended, adopted orphans included; with `timeout`, waits
    that long for children still running to end."""
    end = time.monotonic() + timeout
    while subreaper.reap_orphans() and time.monotonic() < end:
        time.sleep(0.02)


def end_processes(pids):
    """Ends our descendants `pids` by pid: a polite request, then a kill for those still
    there."""
    for sig, grace in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 5.0)):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        wait_until(lambda: (reap(), not (set(pids) & set(descendants())))[1], timeout=grace)
        pids = [pid for pid in pids if pid in descendants()]
        if not pids:
            return


class Mark:
    """A variable put in the environment of what a test starts, so that the processes
    started from there can be found by it, however they were detached."""

    def __init__(self, name):
        self.name = name
        self.value = os.urandom(16).hex()

    def env(self):
        return {self.name: self.value}

    def processes(self, besides=()):
        """Live processes whose environment holds the mark, as (pid, name)."""
        found = []
        needle = f"{self.name}={self.value}\0".encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) in (os.getpid(), *besides):
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if needle not in f.read():
                        continue
                with open(f"/proc/{entry}/comm") as f:
                    found.append((int(entry), f.read().strip()))
            except OSError:
                continue
        return found

    @staticmethod
    def kill(processes):
        """Kills what a failed check found left behind, so that the test itself leaves
        nothing."""
        for pid, _ in processes:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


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


if __name__ == "__main__":
    if sys.argv[1:2] != ["display"]:
        sys.exit("usage: desktop_session.py display [--screen SIZE]... [--window-manager] "
                 "[--log-dir DIR]")
    sys.exit(serve_display(sys.argv[2:]))
