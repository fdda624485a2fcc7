"""The desktop the end-to-end tests run the program on.

VirtualDisplay starts Xvfb on a display number it picks itself, optionally with the openbox
window manager, and stops both again. RecordingOpener installs the recording stand-in for
the desktop's opener (tests/support/recording_opener.sh) and reads what it recorded.
"""
import os
import shutil
import signal
import subprocess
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


def stop(proc, grace=5):
    """Ends a started process: SIGTERM, then SIGKILL if it is still there after `grace` s."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class VirtualDisplay:
    """Xvfb on a free display, with openbox when `window_manager`. `env` is the environment
    for openbox and for the X tools run through x(); DISPLAY is added to it.

    -noreset: by default Xvfb resets when its last client leaves, and the tests' own xdotool
    and xprop calls come and go while the program connects."""

    def __init__(self, screen="1280x1024x24", window_manager=False, env=None, log_dir=None):
        self.procs = []
        try:
            self._start_xvfb(screen)
            self.env = dict(os.environ if env is None else env, DISPLAY=self.name)
            if window_manager:
                self.start_window_manager(log_dir)
        except BaseException:
            self.close()
            raise

    def _start_xvfb(self, screen):
        read_fd, write_fd = os.pipe()
        try:
            self.procs.append(subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-noreset",
                 "-nolisten", "tcp"], pass_fds=(write_fd,),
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
        """Starts openbox (its messages to log_dir/openbox.log) and waits until it manages
        the display."""
        log_path = os.path.join(log_dir, "openbox.log") if log_dir else os.devnull
        with open(log_path, "w") as log:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                  stdout=subprocess.DEVNULL, stderr=log)
        self.procs.append(wm)
        # A window mapped while the window manager is still starting can be left unmanaged.
        if not wait_until(lambda: wm.poll() is not None or "window id" in self.x(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]), timeout=START_TIMEOUT_S) \
                or wm.poll() is not None:
            reason = ""
            if log_dir:
                with open(log_path) as log:
                    reason = log.read()
            raise RuntimeError(f"openbox did not start on {self.name}: {reason}")

    def x(self, argv):
        """Runs an X tool on this display; its standard output."""
        return subprocess.run(argv, env=self.env, capture_output=True, text=True,
                              timeout=60).stdout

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
