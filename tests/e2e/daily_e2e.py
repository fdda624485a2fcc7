#!/usr/bin/env python3
"""The daily run and the state it keeps, through the real program under Xvfb and openbox.

Each case gives its runs a state home of their own (XDG_STATE_HOME) and says what each run
ends with: its window, an error box, a line on standard error and a silent end, or a silent
end. Days are not waited for: a case that needs a week without a successful check writes the
state file with its times set back, as a run a week ago would have left it. Signed documents
are made with the publisher's minisign; the fullscreen window is a window of the test's own
that asks openbox for the fullscreen state.

Usage: daily_e2e.py --zentrova PATH
"""
import argparse
import ctypes
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_session import (ProgramCopy, ScriptedServer, VersionServer, VirtualDisplay, check,
                             exit_status, fotonota_fields, no_window_report, open_x_display,
                             session_env, stop, version_document, wait_until, xml_answer)

# How long a run may take to show something on a loaded machine: a hang guard, not a measure.
START_TIMEOUT_S = 60
CAPTION = "Fotonota - Zentrova"
BOX_TITLE = "Zentrova"
DAY = 24 * 60 * 60
# A path no server listens on: the connection is refused, as for a laptop without a network.
OFFLINE_URL = "http://127.0.0.1:9/version.xml"


def fnv1a64(data):
    """The 64-bit FNV-1a hash the program names its per-configuration files with."""
    value = 0xcbf29ce484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return value


def state_text(shown="", last_success=0, last_alert=0, newest_timestamp=0):
    lines = ["zentrova-state 1"]
    if shown:
        lines.append(f"shown_version {shown}")
    lines += [f"last_success {last_success}", f"last_alert {last_alert}",
              f"newest_timestamp {newest_timestamp}"]
    return "".join(line + "\n" for line in lines)


def parse_state(text):
    """The state file's keys and values; None when it is not one the program wrote."""
    lines = text.split("\n")
    if lines[0] != "zentrova-state 1" or lines[-1] != "":
        return None
    fields = dict(line.split(" ", 1) for line in lines[1:-1])
    return fields if all(v.isdigit() for k, v in fields.items() if k != "shown_version") else None


class FullscreenWindow:
    """A window of the test's own that openbox shows fullscreen and active; leave() asks for
    the fullscreen state to go, as a player does when its film ends."""

    def __init__(self, display_name):
        self.x11, self.display = open_x_display(display_name)
        x11 = self.x11
        atom = lambda name: x11.XInternAtom(self.display, name, 0)
        self.wm_state, self.fullscreen = atom(b"_NET_WM_STATE"), atom(b"_NET_WM_STATE_FULLSCREEN")
        root = x11.XDefaultRootWindow(self.display)
        self.root = root
        self.window = x11.XCreateSimpleWindow(self.display, root, 0, 0, 200, 100, 0, 0, 0)
        x11.XStoreName(self.display, self.window, b"fullscreen film")
        # The state asked for before the window is mapped: openbox shows it fullscreen.
        value = (ctypes.c_ulong * 1)(self.fullscreen)
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_void_p, ctypes.c_int]
        x11.XChangeProperty(self.display, self.window, self.wm_state, 4, 32, 0, value, 1)
        x11.XMapWindow(self.display, self.window)
        x11.XSync(self.display, 0)

    def leave(self):
        """Sends openbox the _NET_WM_STATE request that removes the fullscreen state."""
        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = self.window
        event.client.message_type = self.wm_state
        event.client.format = 32
        event.client.data[0], event.client.data[1] = 0, self.fullscreen  # remove
        event.client.data[3] = 1  # from an application
        self.x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.c_void_p]
        # SubstructureRedirectMask | SubstructureNotifyMask, as the window manager expects.
        self.x11.XSendEvent(self.display, self.root, 0, (1 << 20) | (1 << 19),
                            ctypes.byref(event))
        self.x11.XSync(self.display, 0)

    def close(self):
        self.x11.XDestroyWindow(self.display, self.window)
        self.x11.XSync(self.display, 0)
        self.x11.XCloseDisplay(self.display)


class Desktop:
    """The display, the servers, the signing keys and the program copies of every case."""

    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix="zentrova-daily-e2e-")
        os.chmod(self.tmp, 0o755)
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.parts, self.procs = [], []
        self.copies = 0
        try:
            self.display = VirtualDisplay(env=session_env(self.tmp), window_manager=True,
                                          log_dir=self.tmp)
            self.parts.append(self.display)
            self.news = {version: self.serve(VersionServer(version_document(
                "http://127.0.0.1:9/", version))) for version in ("2.1.0.0", "2.2.0.0")}
            self.same = self.serve(VersionServer(version_document("http://127.0.0.1:9/",
                                                                  "2.0.3.17")))
            self.unavailable = self.serve(ScriptedServer(default=xml_answer(b"", 503),
                                                         protocol="HTTP/1.1"))
            self.key, self.secret = self.make_key("publisher")
            self.other_key, self.other_secret = self.make_key("someone else")
        except BaseException:
            self.close()
            raise

    def serve(self, server):
        self.parts.append(server)
        return server

    def make_key(self, name):
        """A minisign key pair without a password: the public key's base64 line and the
        secret key's path."""
        folder = os.path.join(self.tmp, "keys-" + name.replace(" ", "-"))
        os.mkdir(folder)
        public, secret = os.path.join(folder, "key.pub"), os.path.join(folder, "key.sec")
        subprocess.run(["minisign", "-G", "-W", "-p", public, "-s", secret], check=True,
                       capture_output=True, timeout=60)
        with open(public) as f:
            return f.read().splitlines()[1], secret

    def signed_server(self, version, comment, secret=None):
        """A server of a version document announcing `version`, signed with `secret` (the
        publisher's by default) under the trusted comment `comment`."""
        folder = tempfile.mkdtemp(dir=self.tmp)
        document = os.path.join(folder, "version.xml")
        with open(document, "w") as f:
            f.write(version_document("http://127.0.0.1:9/", version))
        subprocess.run(["minisign", "-S", "-s", secret or self.secret, "-m", document,
                        "-t", comment], check=True, capture_output=True, timeout=60)
        with open(document, "rb") as f, open(document + ".minisig", "rb") as s:
            files = {"/version.xml": f.read(), "/version.xml.minisig": s.read()}
        return self.serve(ScriptedServer({path: xml_answer(body) for path, body in files.items()},
                                         default=xml_answer(b""), protocol="HTTP/1.1"))

    def program(self, url, **fields):
        """A copy of the program in a folder of its own, checking `url`."""
        self.copies += 1
        scratch = os.path.join(self.tmp, f"copy{self.copies}")
        os.mkdir(scratch)
        return ProgramCopy(scratch, self.args.zentrova, fotonota_fields(url, **fields))

    def run(self, copy, state_home, daily, expect, env=None):
        """Runs `copy` with its state under `state_home` until it shows what `expect` says
        ("window", "box", "journal" or "silent"); checks that it does, and that standard error
        has a line of its own exactly when the run is to warn (journal, or env asks with
        WARN=1). Returns standard error's lines."""
        run_env = dict(session_env(self.tmp, self.runtime), DISPLAY=self.display.name,
                       XDG_STATE_HOME=state_home, **(env or {}))
        warn = run_env.pop("WARN", None) == "1"
        if daily:
            run_env["ZENTROVA_RUN"] = "daily"
        errors = os.path.join(self.tmp, f"stderr{self.copies}-{len(self.procs)}")
        with open(errors, "w") as err:
            proc = copy.start(run_env, stderr=err)
        self.procs.append(proc)
        kind = "daily" if daily else "attended"
        if expect in ("window", "box"):
            title = CAPTION if expect == "window" else BOX_TITLE
            shown = wait_until(lambda: self.display.windows_named(title),
                               timeout=START_TIMEOUT_S)
            check(bool(shown), f"{kind} run: its {expect} appears"
                  + ("" if shown else f" ({no_window_report(self.display, proc)})"))
            others = self.display.windows_named(BOX_TITLE if expect == "window" else CAPTION)
            check(not others, f"{kind} run: and nothing else: {others}")
            if expect == "window" and not warn:
                # The state learns of the window once it is on screen: wait for that before
                # the run is ended, as a user's closing would come later still.
                wait_until(lambda: "shown_version" in (self.state(copy, state_home) or {}),
                           timeout=10)
            stop(proc)
            check(wait_until(lambda: not self.display.windows_named(title), timeout=10),
                  f"{kind} run: its {expect} goes with it")
        else:
            try:
                status = proc.wait(timeout=START_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                status = None
            check(status == 0, f"{kind} run: ends by itself with status 0 ({status}, "
                  f"{no_window_report(self.display, proc)})")
        with open(errors) as f:
            lines = f.read().splitlines()
        ours = [line for line in lines if line.startswith("zentrova: ")]
        if expect == "journal" or warn:
            check(len(ours) == 1, f"{kind} run: one line on standard error: {lines}")
        elif expect != "box":
            check(not ours, f"{kind} run: nothing on standard error: {lines}")
        return lines

    def state_path(self, copy, state_home):
        name = "config-%016x.state" % fnv1a64(os.path.realpath(copy.config).encode())
        return os.path.join(state_home, "zentrova", name)

    def state(self, copy, state_home):
        """The state file's fields, None when it is missing or not one the program wrote."""
        try:
            with open(self.state_path(copy, state_home)) as f:
                return parse_state(f.read())
        except (OSError, ValueError):
            return None

    def write_state(self, copy, state_home, text):
        path = self.state_path(copy, state_home)
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o600)

    def end_case(self):
        for proc in self.procs:
            stop(proc)
        self.procs = []
        check(wait_until(lambda: not self.display.windows_named(CAPTION)
                         and not self.display.windows_named(BOX_TITLE), timeout=10),
              "the case leaves no window")

    def close(self):
        self.end_case() if hasattr(self, "display") else None
        for part in reversed(self.parts):
            part.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def fresh_home(d, name):
    path = os.path.join(d.tmp, "state-" + name)
    os.mkdir(path, 0o700)
    return path


def case_only_news(d):
    """News once per version for the daily run; the log-in run reminds every time."""
    home = fresh_home(d, "news")
    copy = d.program(d.news["2.1.0.0"].url())
    d.run(copy, home, True, "window")
    check((d.state(copy, home) or {}).get("shown_version") == "2.1.0.0",
          f"the state keeps the version shown: {d.state(copy, home)}")
    d.run(copy, home, True, "silent")
    d.run(copy, home, False, "window")
    copy.write_config(fotonota_fields(d.news["2.2.0.0"].url()))
    d.run(copy, home, True, "window")
    check((d.state(copy, home) or {}).get("shown_version") == "2.2.0.0",
          f"the state keeps the newest version shown: {d.state(copy, home)}")


def case_quiet_network(d):
    """A lost network and a 503 go to the journal, until a week has passed without success:
    then one box, and the count starts again."""
    now = int(time.time())
    for name, url in (("offline", OFFLINE_URL), ("503", d.unavailable.url())):
        home = fresh_home(d, name)
        copy = d.program(url)
        d.write_state(copy, home, state_text(last_success=now - DAY))
        d.run(copy, home, True, "journal")
        d.run(copy, home, False, "box")
        d.write_state(copy, home, state_text(last_success=now - 7 * DAY - 60))
        d.run(copy, home, True, "box")
        alert = int((d.state(copy, home) or {}).get("last_alert", "0"))
        check(alert >= now, f"{name}: the box starts the count again: {d.state(copy, home)}")
        d.run(copy, home, True, "journal")
        # The next day: still within the week that the box started.
        d.write_state(copy, home, state_text(last_success=now - 8 * DAY, last_alert=now - DAY))
        d.run(copy, home, True, "journal")


def case_signatures(d):
    """A signature that does not hold is shown at once, in either run."""
    now = int(time.time())
    good = f"timestamp:{now - DAY}\tfile:version.xml"
    expired = d.signed_server("2.1.0.0", f"timestamp:{now - 9 * DAY}\tfile:version.xml"
                              "\texpires:2020-01-01")
    forged = d.signed_server("2.1.0.0", good, secret=d.other_secret)
    older = d.signed_server("2.1.0.0", f"timestamp:{now - 5 * DAY}\tfile:version.xml")
    genuine = d.signed_server("2.1.0.0", good)
    for daily in (True, False):
        for name, server in (("expired", expired), ("forged", forged)):
            home = fresh_home(d, f"{name}-{daily}")
            d.run(d.program(server.url(), AppPubKey=d.key), home, daily, "box")
        # A newer document accepted once: the older one is refused, even signed.
        home = fresh_home(d, f"rollback-{daily}")
        copy = d.program(genuine.url(), AppPubKey=d.key)
        d.run(copy, home, daily, "window")
        check((d.state(copy, home) or {}).get("newest_timestamp") == str(now - DAY),
              f"the accepted signature's time is kept: {d.state(copy, home)}")
        copy.write_config(fotonota_fields(older.url(), AppPubKey=d.key))
        d.run(copy, home, daily, "box")


def case_fullscreen(d):
    """News under an active fullscreen window waits until the window leaves fullscreen."""
    home = fresh_home(d, "fullscreen")
    copy = d.program(d.news["2.1.0.0"].url())
    film = FullscreenWindow(d.display.name)
    try:
        check(wait_until(lambda: d.display.active_window() == film.window
                         and "_NET_WM_STATE_FULLSCREEN" in d.display.prop(
                             hex(film.window), "_NET_WM_STATE"), timeout=START_TIMEOUT_S),
              "the film is active and fullscreen")
        env = dict(session_env(d.tmp, d.runtime), DISPLAY=d.display.name,
                   XDG_STATE_HOME=home, ZENTROVA_RUN="daily")
        proc = copy.start(env)
        d.procs.append(proc)
        # The check itself ends before the wait: the state records it, and the wait begins.
        check(wait_until(lambda: "last_success" in (d.state(copy, home) or {})
                         and d.state(copy, home)["last_success"] != "0",
                         timeout=START_TIMEOUT_S), "the daily run has checked")
        # A window that comes now comes wrongly: give it a moment to show itself.
        early = wait_until(lambda: d.display.windows_named(CAPTION), timeout=2)
        check(not early and proc.poll() is None,
              "no window while the film is fullscreen, and the run waits")
        film.leave()
        check(bool(wait_until(lambda: d.display.windows_named(CAPTION),
                              timeout=START_TIMEOUT_S)),
              "the window once the film has left fullscreen")
    finally:
        film.close()


def damaged_states(d, copy, home):
    """(name, how to damage the state of `copy` under `home`) for the damage cases."""
    folder = os.path.join(home, "zentrova")
    other = pwd.getpwnam("nobody").pw_uid

    def write(data):
        def damage():
            os.makedirs(folder, 0o700, exist_ok=True)
            with open(d.state_path(copy, home), "wb") as f:
                f.write(data)
        return damage

    def link():
        os.makedirs(folder, 0o700, exist_ok=True)
        target = os.path.join(d.tmp, "link-target-" + os.path.basename(home))
        with open(target, "w") as f:
            f.write(state_text())
        os.symlink(target, d.state_path(copy, home))

    def foreign():
        write(state_text().encode())()
        os.chown(d.state_path(copy, home), other, other)

    return list(zip(DAMAGE, [write(b"zentrova-state 1\nlast_success yesterday\n"),
                             write(b"zentrova-state 1\n" + b"#" * 100_000 + b"\n"),
                             write(os.urandom(512)), link, foreign]))


DAMAGE = ["corrupt", "oversized", "binary", "a symbolic link", "someone else's"]


def files_below(root):
    return sorted(os.path.join(dirpath, name) for dirpath, _, names in os.walk(root)
                  for name in names)


def case_damaged_state(d):
    """A damaged or refused state counts as empty: the window shows, with one line on
    standard error, and nothing is written elsewhere."""
    copy = d.program(d.news["2.1.0.0"].url())
    for index in range(len(DAMAGE)):
        home = fresh_home(d, f"damaged{index}")
        name, damage = damaged_states(d, copy, home)[index]
        damage()
        before = files_below(home)
        print(f"   state: {name}")
        d.run(copy, home, True, "window", env={"WARN": "1"})
        new = [path for path in files_below(home) if path not in before
               and not path.startswith(os.path.join(home, "zentrova") + "/")]
        check(not new, f"{name}: nothing written outside the state folder: {new}")
    # A state folder the run cannot write to: a file stands where the state home would be.
    blocked = os.path.join(d.tmp, "not-a-folder")
    with open(blocked, "w") as f:
        f.write("a file\n")
    d.run(copy, os.path.join(blocked, "state"), True, "window", env={"WARN": "1"})
    with open(blocked) as f:
        check(f.read() == "a file\n", "the file in the state home's way is left as it was")


def case_runs_at_once(d):
    """Twenty runs at once over two configurations leave two whole state files."""
    home = fresh_home(d, "at-once")
    copies = [d.program(d.same.url()), d.program(d.same.url(), AppName="Seconda")]
    env = dict(session_env(d.tmp), DISPLAY=d.display.name, XDG_STATE_HOME=home)
    procs = [copies[i % 2].start(env) for i in range(20)]
    d.procs += procs
    statuses = []
    for proc in procs:
        try:
            statuses.append(proc.wait(timeout=START_TIMEOUT_S))
        except subprocess.TimeoutExpired:
            statuses.append(None)
    check(statuses == [0] * 20, f"every run ends by itself with status 0: {statuses}")
    states = [d.state(copy, home) for copy in copies]
    check(all(state and state.get("last_success", "0") != "0" for state in states),
          f"both files parse and hold the check: {states}")
    leftovers = [name for name in os.listdir(os.path.join(home, "zentrova"))
                 if not name.endswith((".state", ".lock"))]
    check(not leftovers, f"no temporary file is left: {leftovers}")


CASES = [case_only_news, case_quiet_network, case_signatures, case_fullscreen,
         case_damaged_state, case_runs_at_once]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zentrova", required=True)
    parser.add_argument("--case", help="run only this case")
    args = parser.parse_args()
    d = Desktop(args)
    try:
        for case in CASES:
            if args.case and case.__name__ != "case_" + args.case:
                continue
            print(f"-- {case.__name__[5:]}")
            case(d)
            d.end_case()
    finally:
        d.close()
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
