#!/usr/bin/env python3
"""One window per configuration, through the real program under Xvfb and openbox.

A run holds a lock named after its configuration in $XDG_RUNTIME_DIR/zentrova/ while it
checks and shows its window. Each case starts copies of the program against a version server
on 127.0.0.1 that announces a newer version, and counts their windows; it ends everything it
started before the next case begins.

Usage: run_lock_e2e.py --zentrova PATH
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from desktop_session import (CHIUDI_BUTTON, COMPANY_SITE_LINK, ProgramCopy, RecordingOpener,
                             VersionServer, VirtualDisplay, check, exit_status, fotonota_fields,
                             session_env, stop, version_document, wait_until)

# How long a start may take on a loaded machine: a hang guard, not a measure.
START_TIMEOUT_S = 60


class Desktop:
    """The display, the version servers, the runtime directory and the program copies of
    every case; end_case() stops the programs and openers of a case."""

    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix="zentrova-run-lock-e2e-")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.procs = []
        self.openers = []
        self.display = self.server = self.gated = None
        try:
            self.display = VirtualDisplay(env=session_env(self.tmp), window_manager=True,
                                          log_dir=self.tmp)
            self.server = VersionServer(version_document("http://127.0.0.1:9/"))
            self.gated = VersionServer(version_document("http://127.0.0.1:9/"), hold_gets=True)
        except BaseException:
            self.close()
            raise

    def program(self, name, url=None, app_name="Fotonota"):
        """A copy of the program in its own folder, with its own configuration."""
        scratch = os.path.join(self.tmp, name)
        os.mkdir(scratch)
        copy = ProgramCopy(scratch, self.args.zentrova,
                           fotonota_fields(url or self.server.url(), AppName=app_name))
        copy.opener = RecordingOpener(scratch)
        copy.opener.install("xdg-open")
        self.openers.append(copy.opener)
        return copy

    def start(self, copy, runtime=True):
        """Starts a run of `copy`, with XDG_RUNTIME_DIR unless `runtime` is false; its Popen."""
        env = dict(session_env(self.tmp, self.runtime if runtime else None),
                   DISPLAY=self.display.name, PATH=copy.opener.bin)
        proc = subprocess.Popen([copy.exe], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        return proc

    def windows(self, app_name="Fotonota"):
        """The viewable windows whose title is the application's."""
        return self.display.windows_named(app_name + " - Zentrova")

    def end_case(self):
        for proc in self.procs:
            stop(proc)
        for opener in self.openers:
            opener.close()
        self.procs, self.openers = [], []
        check(wait_until(lambda: not self.windows() and not self.windows("Seconda"), timeout=10),
              "the case leaves no window")

    def close(self):
        self.end_case()
        for part in (self.gated, self.server, self.display):
            if part:
                part.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def one_window(d, app_name="Fotonota"):
    return wait_until(lambda: len(d.windows(app_name)) == 1, timeout=START_TIMEOUT_S)


def case_same_configuration(d):
    copy = d.program("same")
    first = d.start(copy)
    check(one_window(d), "the first run shows its window")
    second = d.start(copy)
    wait_until(lambda: second.poll() is not None, timeout=10)
    check(second.poll() == 0,
          f"a second run for the same configuration ends with 0: {second.poll()}")
    check(len(d.windows()) == 1 and first.poll() is None,
          f"the first window stays the only one: {d.windows()}")


def case_while_checking(d):
    copy = d.program("checking", url=d.gated.url())
    first = d.start(copy)
    check(d.gated.got_get.wait(START_TIMEOUT_S), "the first run is in the middle of its check")
    second = d.start(copy)
    wait_until(lambda: second.poll() is not None, timeout=10)
    check(second.poll() == 0, f"a second run while the first checks ends with 0: {second.poll()}")
    d.gated.release()
    check(one_window(d) and first.poll() is None, "the first run then shows the one window")


def case_two_configurations(d):
    one, two = d.program("one"), d.program("two", app_name="Seconda")
    d.start(one)
    check(one_window(d), "the first application's window")
    d.start(two)
    check(one_window(d, "Seconda") and len(d.windows()) == 1,
          "the second application's window beside it")


def case_killed(d):
    copy = d.program("killed")
    first = d.start(copy)
    check(one_window(d), "a window")
    os.kill(first.pid, signal.SIGKILL)
    first.wait()
    check(wait_until(lambda: not d.windows(), timeout=10), "killing the run takes its window")
    d.start(copy)
    check(one_window(d), "the next run shows its window: the lock went with the killed run")


def case_browser_outlives(d):
    copy = d.program("browser")
    first = d.start(copy)
    check(one_window(d), "a window")
    copy.opener.linger()
    d.display.click_when_painted(d.windows()[0], COMPANY_SITE_LINK)
    lingering = wait_until(copy.opener.lingering, timeout=15)
    check(bool(lingering), "a browser stand-in is running")
    runs = copy.opener.runs()
    fds = [fd for _, run_fds in runs.values() for fd in run_fds]
    check(runs and not any("/zentrova/config-" in fd for fd in fds),
          f"the browser holds no lock file: {fds}")
    d.display.click_when_painted(d.windows()[0], CHIUDI_BUTTON)
    wait_until(lambda: first.poll() is not None, timeout=10)
    check(first.poll() == 0, f"'Chiudi' ends the run: {first.poll()}")
    check(bool(lingering) and os.path.exists(f"/proc/{lingering[0]}"),
          "the browser outlives the program")
    d.start(copy)
    check(one_window(d), "the next run shows its window while the browser runs on")


def case_without_runtime_directory(d):
    copy = d.program("unguarded")
    d.start(copy, runtime=False)
    check(one_window(d), "a window without XDG_RUNTIME_DIR")
    second = d.start(copy, runtime=False)
    check(wait_until(lambda: len(d.windows()) == 2, timeout=START_TIMEOUT_S),
          "without a runtime directory there is no guard: a second window")
    check(second.poll() is None, "and the second run goes on")


CASES = [case_same_configuration, case_while_checking, case_two_configurations, case_killed,
         case_browser_outlives, case_without_runtime_directory]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zentrova", required=True)
    args = parser.parse_args()
    d = Desktop(args)
    try:
        for case in CASES:
            print(f"-- {case.__name__[5:]}")
            case(d)
            d.end_case()
        locks = sorted(os.listdir(os.path.join(d.runtime, "zentrova")))
        check(len(locks) == 6 and all(n.startswith("config-") for n in locks),
              f"one lock file per guarded configuration: {locks}")
    finally:
        d.close()
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
