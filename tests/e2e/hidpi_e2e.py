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
import os
import sys

from desktop_session import (CaseSession, Mark, ProgramCopy, VersionServer, VirtualDisplay,
                             check, exit_status, fotonota_fields, no_window_report,
                             session_env, version_document, wait_until)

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


class Session(CaseSession):
    """One Xvfb at the given size and dpi (Xft.dpi), openbox, one program, with
    QT_SCALE_FACTOR set when `qt_scale_factor` is given."""

    def __init__(self, args, server, screen, dpi, qt_scale_factor):
        super().__init__("zentrova-hidpi-e2e-")
        self.mark = Mark("ZENTROVA_E2E_PROGRAM")
        self.guard(self._start, args, server, screen, dpi, qt_scale_factor)

    def _start(self, args, server, screen, dpi, qt_scale_factor):
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        self.desktop = VirtualDisplay(screen, window_manager=True, dpi=dpi, log_dir=self.tmp,
                                      env=session_env(self.tmp, runtime))
        self.program = ProgramCopy(
            self.tmp, args.zentrova, fotonota_fields(server.url()),
            icon=os.path.join(args.source_dir, "examples", "fotonota.png"))
        app_env = dict(self.desktop.env, **self.mark.env())
        if qt_scale_factor:
            app_env["QT_SCALE_FACTOR"] = str(qt_scale_factor)
        self.app = self.program.start(app_env)
        self.window = wait_until(lambda: self.desktop.viewable_window(CAPTION), timeout=15)
        if not self.window:
            raise RuntimeError("the window did not appear; "
                               + no_window_report(self.desktop, self.app))

    def client_geometry(self):
        return self.desktop.client_geometry(self.window)

    def close_by_button(self, scale):
        x, y, _, _ = self.client_geometry()
        self.desktop.x(["xdotool", "mousemove", "--sync", str(x + BUTTON1[0] * scale),
                        str(y + BUTTON1[1] * scale), "click", "1"])
        return self.program.wait_exit(10)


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
        icon = session.desktop.prop(session.window, "_NET_WM_ICON")
        check("Icon (128 x 128)" in icon and icon.count("Icon (") == 1,
              f"at {scale}x the window carries the one 128 x 128 application icon")
        image = session.desktop.settled_window_image(session.window)
        session.desktop.screenshot(session.window, screenshot)
        stray = session.mark.processes(besides=(session.app.pid,))
        check(not stray, f"at {scale}x the running program started no other process: {stray}")
        status = session.close_by_button(scale)
        check(status == 0, f"at {scale}x 'Chiudi' ends the program with status 0: {status}")
        stray = session.mark.processes()
        check(not stray, f"at {scale}x the program left no process behind: {stray}")
        Mark.kill(stray)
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
    server = VersionServer(version_document("http://www.example.com/fotonota"))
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
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
