#!/usr/bin/env python3
"""The notification window at 1x and at 2x, under Xvfb and openbox.

The same program and configuration run twice: on a 1920 x 1080 screen at 96 dpi, and on a
3840 x 2160 screen with Xft.dpi 192 and QT_SCALE_FACTOR=2. At 2x the window must be the
same layout at twice the size, centred, with the 128 x 128 application icon, and its
pixels, halved, must draw what the 1x window draws: text cut, moved or sized otherwise at
2x only shows there.
Both screenshots (frame included) are saved. There is no session bus, and the program
must leave no process behind. Every process the test starts is ended by its pid.

Usage: hidpi_e2e.py --zentrova PATH --source-dir DIR --screenshot-1x PNG --screenshot-2x PNG
"""
import argparse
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
import uuid

CLIENT_W, CLIENT_H = 374, 299
CAPTION = "Fotonota - Zentrova"
BUTTON1 = (280 + 37, 248 + 12)  # "Chiudi", in client coordinates at 1x
# Halving the 2x window gives back the 1x one but for the finer drawing of text and icons.
# "Ink" is every pixel darker than INK_LEVEL (text in any of the window's colours, lines,
# the icon); ink of one window with no ink of the other within a pixel of it is a miss.
# Finer drawing leaves a few scattered misses; a glyph cut, moved or drawn at another size
# leaves a cluster of them. No 16 x 16 block may hold more than MAX_MISSES_PER_BLOCK.
INK_LEVEL = 160
BLOCK = 16
MAX_MISSES_PER_BLOCK = 8

failures = []


def check(condition, message):
    print(("ok:" if condition else "FAIL:"), message)
    if not condition:
        failures.append(message)


def wait_until(predicate, timeout=10.0, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def marked_processes(mark, besides=()):
    """Live processes whose environment holds `mark`, as (pid, name)."""
    found = []
    needle = mark.encode() + b"\0"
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


class VersionServer:
    """Answers HEAD and GET of any path with a version document that announces 2.1.0.0."""

    def __init__(self):
        body = (b"<Fotonota>\n<AppVersAvailable>2.1.0.0</AppVersAvailable>\n"
                b"<AppWebPage>http://www.example.com/fotonota</AppWebPage>\n</Fotonota>\n")

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_HEAD(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/xml")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()

            def do_GET(self):
                self.do_HEAD()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Session:
    """One Xvfb at the given size and dpi (Xft.dpi), openbox, one program, with
    QT_SCALE_FACTOR set when `qt_scale_factor` is given."""

    def __init__(self, args, server, screen, dpi, qt_scale_factor):
        self.procs = []
        self.app = None
        self.tmp = tempfile.mkdtemp(prefix="zentrova-hidpi-e2e-")
        self.mark = "ZENTROVA_E2E_PROGRAM=" + uuid.uuid4().hex
        try:
            self._start(args, server, screen, dpi, qt_scale_factor)
        except BaseException:
            self.close()
            raise

    def _spawn(self, argv, **kwargs):
        proc = subprocess.Popen(argv, **kwargs)
        self.procs.append(proc)
        return proc

    def _start(self, args, server, screen, dpi, qt_scale_factor):
        read_fd, write_fd = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-dpi",
                     str(dpi), "-nolisten", "tcp", "-noreset"], pass_fds=[write_fd],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display,
                    "HOME": self.tmp, "XDG_CONFIG_HOME": self.tmp + "/config",
                    "XDG_CACHE_HOME": self.tmp + "/cache", "XDG_RUNTIME_DIR": runtime,
                    "LANG": "C.UTF-8"}
        subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True, env=self.env,
                       check=True)
        wm_log = os.path.join(self.tmp, "openbox.log")
        with open(wm_log, "w") as log:
            # openbox writes its messages to standard output
            wm = self._spawn(["openbox", "--sm-disable"], env=self.env, stdout=log,
                             stderr=subprocess.STDOUT)
        if not wait_until(lambda: wm.poll() is not None or "window id" in self.x(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]), timeout=20) or wm.poll():
            with open(wm_log) as log:
                raise RuntimeError(f"openbox did not start on {self.display} "
                                   f"(status {wm.poll()}): {log.read()}")

        app_dir = os.path.join(self.tmp, "app")
        os.mkdir(app_dir)
        self.exe = os.path.join(app_dir, "zentrova")
        shutil.copy2(args.zentrova, self.exe)
        shutil.copy2(os.path.join(args.source_dir, "examples", "fotonota.png"), app_dir)
        with open(os.path.join(app_dir, "ZentrovaConfig.xml"), "w") as f:
            f.write("<ZentrovaConfig>\n<AppName>Fotonota</AppName>\n"
                    "<AppDesc>Editor di note con foto</AppDesc>\n"
                    "<AppVersLocal>2.0.3.17</AppVersLocal>\n<AppIcon>fotonota.png</AppIcon>\n"
                    "<CompanyName>Studio Esempio</CompanyName>\n"
                    "<CompanyWebsite>http://www.example.com</CompanyWebsite>\n"
                    f"<AppUrlChk>http://127.0.0.1:{server.port}/version.xml</AppUrlChk>\n"
                    "</ZentrovaConfig>\n")
        name, value = self.mark.split("=")
        app_env = dict(self.env, **{name: value})
        if qt_scale_factor:
            app_env["QT_SCALE_FACTOR"] = str(qt_scale_factor)
        self.app = self._spawn([self.exe], env=app_env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        self.window = wait_until(self._find_window, timeout=15)
        if not self.window:
            raise RuntimeError("the window did not appear")

    def x(self, argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True).stdout

    def _find_window(self):
        for wid in self.x(["xdotool", "search", "--name", "^" + CAPTION + "$"]).split():
            if "IsViewable" in self.x(["xwininfo", "-id", wid]):
                return wid
        return None

    def client_geometry(self):
        info = self.x(["xwininfo", "-id", self.window])
        value = {k: int(re.search(k + r":\s+(-?\d+)", info).group(1))
                 for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        return tuple(value.values())

    def settled_client_image(self):
        """The client area's RGB bytes once two looks a moment apart agree."""
        def grab():
            return subprocess.run(["import", "-window", self.window, "-depth", "8", "rgb:-"],
                                  env=self.env, capture_output=True).stdout
        previous = grab()
        for _ in range(20):
            time.sleep(0.2)
            current = grab()
            if current == previous:
                return current
            previous = current
        return previous

    def screenshot(self, path):
        """The window with the frame openbox draws around it."""
        extents = self.x(["xprop", "-id", self.window, "_NET_FRAME_EXTENTS"]).split("=")[-1]
        left, right, top, bottom = (int(v) for v in extents.split(","))
        x, y, w, h = self.client_geometry()
        subprocess.run(["import", "-window", "root", "-crop",
                        f"{w + left + right}x{h + top + bottom}+{x - left}+{y - top}",
                        "+repage", path], env=self.env, check=True)
        print("screenshot:", path)

    def close_by_button(self, scale):
        x, y, _, _ = self.client_geometry()
        self.x(["xdotool", "mousemove", "--sync", str(x + BUTTON1[0] * scale),
                str(y + BUTTON1[1] * scale), "click", "1"])
        try:
            return self.app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


def halve(image, width, height):
    """`image` (RGB, width x height) scaled down to half by averaging 2 x 2 blocks."""
    out = bytearray((width // 2) * (height // 2) * 3)
    row = width * 3
    i = 0
    for y in range(0, height - 1, 2):
        top, bottom = y * row, (y + 1) * row
        for x in range(0, width - 1, 2):
            for c in range(3):
                p = x * 3 + c
                out[i] = (image[top + p] + image[top + p + 3] + image[bottom + p] +
                          image[bottom + p + 3] + 2) // 4
                i += 1
    return bytes(out)


def ink(image, width, height):
    """Per pixel of an RGB image: whether its luminance is below INK_LEVEL."""
    return [[(image[i] * 299 + image[i + 1] * 587 + image[i + 2] * 114) // 1000 < INK_LEVEL
             for i in range(y * width * 3, (y + 1) * width * 3, 3)] for y in range(height)]


def worst_block_of_misses(a, b, width, height):
    """The most ink pixels of `a` without ink of `b` within one pixel, in any block, and
    where that block is."""
    counts = {}
    for y in range(height):
        for x in range(width):
            if a[y][x] and not any(b[yy][xx] for yy in range(max(0, y - 1), min(height, y + 2))
                                   for xx in range(max(0, x - 1), min(width, x + 2))):
                key = (x // BLOCK * BLOCK, y // BLOCK * BLOCK)
                counts[key] = counts.get(key, 0) + 1
    return max(((n, key) for key, n in counts.items()), default=(0, None))


def run(args, server, screen, dpi, scale, screenshot, qt_scale_factor=None):
    """One window on `screen` at `scale`, signalled by the desktop's Xft.dpi or by the
    user's QT_SCALE_FACTOR; both multiply, so a 2x session sets one of them."""
    session = Session(args, server, screen, dpi, qt_scale_factor)
    try:
        width, height = (int(v) for v in screen.split("x")[:2])
        # Qt places windows in device-independent pixels: the centre is rounded there, so
        # at 2x an odd remainder leaves the window one device pixel above the exact middle.
        w, h = CLIENT_W * scale, CLIENT_H * scale
        expected = ((width // scale - CLIENT_W) // 2 * scale,
                    (height // scale - CLIENT_H) // 2 * scale, w, h)
        check(session.client_geometry() == expected,
              f"at {scale}x on {width} x {height} the client area is {expected}: "
              f"{session.client_geometry()}")
        icon = session.x(["xprop", "-id", session.window, "_NET_WM_ICON"])
        check("Icon (128 x 128)" in icon and icon.count("Icon (") == 1,
              f"at {scale}x the window carries the one 128 x 128 application icon")
        image = session.settled_client_image()
        session.screenshot(screenshot)
        stray = marked_processes(session.mark, besides=(session.app.pid,))
        check(not stray, f"at {scale}x the running program started no other process: {stray}")
        status = session.close_by_button(scale)
        check(status == 0, f"at {scale}x 'Chiudi' ends the program with status 0: {status}")
        stray = marked_processes(session.mark)
        check(not stray, f"at {scale}x the program left no process behind: {stray}")
        for pid, _ in stray:  # ended here, so that the test itself leaves nothing
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return image
    finally:
        session.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zentrova", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--screenshot-1x", required=True)
    parser.add_argument("--screenshot-2x", required=True)
    args = parser.parse_args()
    server = VersionServer()
    try:
        one = run(args, server, "1920x1080x24", 96, 1, args.screenshot_1x)
        # A 2x desktop says so through Xft.dpi; a user may instead ask Qt for it.
        two = run(args, server, "3840x2160x24", 192, 2, args.screenshot_2x)
        forced = run(args, server, "3840x2160x24", 96, 2, args.screenshot_2x.replace(".png", "-qt-scale.png"),
                     qt_scale_factor=2)
    finally:
        server.close()

    for label, two in (("Xft.dpi 192", two), ("QT_SCALE_FACTOR=2", forced)):
        if len(one) != CLIENT_W * CLIENT_H * 3 or len(two) != CLIENT_W * CLIENT_H * 12:
            check(False, f"both windows were captured whole ({label}): {len(one)} and "
                  f"{len(two)} bytes")
            continue
        at_1x = ink(one, CLIENT_W, CLIENT_H)
        at_2x = ink(halve(two, CLIENT_W * 2, CLIENT_H * 2), CLIENT_W, CLIENT_H)
        for a, b, what in ((at_1x, at_2x, "missing at 2x"), (at_2x, at_1x, "only at 2x")):
            misses, where = worst_block_of_misses(a, b, CLIENT_W, CLIENT_H)
            check(misses <= MAX_MISSES_PER_BLOCK,
                  f"the 2x window ({label}) halved draws what the 1x one does: at most "
                  f"{misses} pixels {what} in a {BLOCK} x {BLOCK} block (at {where}; "
                  f"limit {MAX_MISSES_PER_BLOCK})")
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
