#!/usr/bin/env python3
"""The systemd user units under a real user manager: the check at log-in, the daily timer,
one window at a time, a check skipped without a display, a silent one, and the end of the
session.

PID 1 need not be systemd. As root, the test runs itself again inside a mount namespace of
its own (unshare -m) and there gives a user manager what it needs: a test user (copies of
/etc/passwd and /etc/group with the user added, bound over the real ones, so the system's
files are never written), a tmpfs over /run/systemd holding system/ (the mark of a system
started by systemd), a cgroup handed to the user in each cgroup hierarchy, and a writable
file over /dev/console. It installs the build with `cmake --install` under a scratch prefix,
puts the installed units into the user's ~/.config/systemd/user with a drop-in that makes the
timer elapse every 10 seconds, and stands in for a desktop with Xvfb and a session target
that binds graphical-session.target, as a desktop's own session target does. The version
server runs on 127.0.0.1.

At the end everything goes again: the user manager and all it started, the cgroups, the
mounts and with them the user. The outer run then checks that no process of the test user
is left and no cgroup of the test remains.

Usage: user_manager_e2e.py --build-dir DIR        (as root; exit 77 means skipped)
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from desktop_session import (CHIUDI_BUTTON, COMPANY_SITE_LINK, RecordingOpener, VersionServer,
                             VirtualDisplay, check, exit_status, failures, stop, version_document,
                             wait_until)

USER = "zentrova-um-test"
CAPTION = "Fotonota - Zentrova"
INSTALLED_VERSION = "2.0.3.17"  # AppVersLocal of the installed example configuration
# The timer elapses every 10 seconds: a step that waits for an elapse waits at most that,
# and more on a loaded machine. Hang guards, not measures.
ELAPSE_TIMEOUT_S = 25
START_TIMEOUT_S = 30
INNER_TIMEOUT_S = 240
SANITIZER_VARIABLES = ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")

SESSION_TARGET = """[Unit]
Description=Stand-in for a desktop's session target
BindsTo=graphical-session.target
Before=graphical-session.target
"""
TIMER_DROP_IN = """[Timer]
OnCalendar=
OnCalendar=*:*:0/10
RandomizedDelaySec=0
AccuracySec=1s
"""


def run(argv, **kwargs):
    """Runs a command as root and fails loudly; its standard output."""
    return subprocess.run(argv, check=True, capture_output=True, text=True, timeout=60,
                          **kwargs).stdout


# ---------------------------------------------------------------- outside the namespace

def processes_of(uid):
    """pids of the processes whose real or effective user is `uid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/status") as f:
                uids = next(line for line in f if line.startswith("Uid:")).split()[1:3]
        except (OSError, StopIteration):
            continue
        if str(uid) in uids:
            found.append(int(entry))
    return found


def free_uid():
    """A user and group id no account, group or process has."""
    with open("/etc/passwd") as f:
        users = {line.split(":")[2] for line in f if line.count(":") >= 3}
    with open("/etc/group") as f:
        groups = {line.split(":")[2] for line in f if line.count(":") >= 3}
    for uid in range(64100, 65000):
        if str(uid) not in users and str(uid) not in groups and not processes_of(uid):
            return uid
    raise RuntimeError("no free user id in 64100-64999")


def cgroup_parents():
    """Where the test's cgroups go: beside this process's own cgroup, in the unified
    hierarchy and, on a hybrid system, in systemd's named one."""
    mounts = {}
    with open("/proc/self/mounts") as f:
        for line in f:
            _, point, fstype, options = line.split()[:4]
            if fstype == "cgroup2":
                mounts["0"] = point
            elif fstype == "cgroup" and "name=systemd" in options.split(","):
                mounts["name=systemd"] = point
    parents = []
    with open("/proc/self/cgroup") as f:
        for line in f:
            number, controllers, path = line.rstrip("\n").split(":", 2)
            key = "0" if number == "0" else controllers
            if key in mounts:
                parents.append(mounts[key] + path.rstrip("/"))
    return parents


def remove_cgroup(path):
    """Kills what is left in the cgroup tree at `path` and removes it, deepest first."""
    if not os.path.isdir(path):
        return
    kill = os.path.join(path, "cgroup.kill")
    if os.path.exists(kill):
        with open(kill, "w") as f:
            f.write("1")
    for _ in range(100):
        pids = []
        for directory, _, files in os.walk(path):
            if "cgroup.procs" in files:
                with open(os.path.join(directory, "cgroup.procs")) as f:
                    pids += [int(p) for p in f.read().split()]
        if not pids:
            break
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)
    for directory, _, _ in sorted(os.walk(path), key=lambda w: -w[0].count("/")):
        try:
            os.rmdir(directory)
        except OSError as error:
            print(f"cannot remove cgroup {directory}: {error}")


def outer(args):
    if os.geteuid() != 0:
        print("SKIP: a user manager for a test user needs root")
        return 77
    for tool in ("unshare", "setpriv", "systemctl", "Xvfb", "xdotool", "xwininfo", "cmake"):
        if not shutil.which(tool):
            print(f"FAIL: {tool} is missing")
            return 1
    uid = free_uid()
    cgroups = [os.path.join(parent, f"zentrova-um-test-{os.getpid()}")
               for parent in cgroup_parents()]
    try:
        inner = subprocess.run(
            ["unshare", "--mount", "--propagation", "private", sys.executable,
             os.path.abspath(__file__), "--build-dir", args.build_dir, "--inner", str(uid),
             *[arg for path in cgroups for arg in ("--cgroup", path)]],
            timeout=INNER_TIMEOUT_S)
        status = inner.returncode
    except subprocess.TimeoutExpired:
        print(f"FAIL: the test did not end within {INNER_TIMEOUT_S} s")
        status = 1
    # What the namespace's clean-up should have left: nothing.
    left = processes_of(uid)
    if left:
        print(f"FAIL: processes of the test user are left: {left}")
        status = 1
    for path in cgroups:
        if os.path.exists(path):
            print(f"FAIL: the cgroup {path} is left")
            status = 1
        remove_cgroup(path)
    for pid in processes_of(uid):
        os.kill(pid, signal.SIGKILL)
    return status


# ---------------------------------------------------------------- inside the namespace

class Stage:
    """The scratch folder, the mounts, the cgroups, the servers and the processes of the
    run, and the steps that undo them, run last first."""

    def __init__(self, uid, cgroups):
        self.uid = uid
        self.cgroups = cgroups
        self.undo = []
        self.tmp = tempfile.mkdtemp(prefix="zentrova-user-manager-")
        self.undo.append(lambda: shutil.rmtree(self.tmp, ignore_errors=True))
        os.chmod(self.tmp, 0o755)
        self.home = self.own_dir("home", 0o755)
        self.runtime = self.own_dir("runtime", 0o700)
        self.manager = None

    def own_dir(self, name, mode):
        path = os.path.join(self.tmp, name)
        os.mkdir(path, mode)
        os.chown(path, self.uid, self.uid)
        return path

    def close(self):
        while self.undo:
            step = self.undo.pop()
            try:
                step()
            except Exception as error:  # every other step must still run
                print(f"FAIL: clean-up step failed: {error!r}")
                check(False, "the clean-up completes")

    def bind(self, source, target):
        run(["mount", "--bind", source, target])
        self.undo.append(lambda: run(["umount", target]))

    def add_user(self):
        """The test user, in copies of the account files bound over the real ones."""
        for name, line in (("passwd", f"{USER}:x:{self.uid}:{self.uid}::{self.home}:/bin/sh\n"),
                           ("group", f"{USER}:x:{self.uid}:\n")):
            copy = os.path.join(self.tmp, name)
            shutil.copyfile(f"/etc/{name}", copy)
            with open(copy, "a") as f:
                f.write(line)
            self.bind(copy, f"/etc/{name}")

    def mark_systemd_booted(self):
        """A private /run/systemd with system/ in it, so that systemd --user agrees to run;
        and a /dev/console it may write to."""
        if not os.path.isdir("/run/systemd"):
            os.mkdir("/run/systemd", 0o755)
            self.undo.append(lambda: os.rmdir("/run/systemd"))
        run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/run/systemd"])
        self.undo.append(lambda: run(["umount", "/run/systemd"]))
        os.mkdir("/run/systemd/system")
        console = os.path.join(self.tmp, "console")
        open(console, "w").close()
        os.chmod(console, 0o666)
        self.bind(console, "/dev/console")

    def delegate_cgroups(self):
        for path in self.cgroups:
            os.mkdir(path)
            self.undo.append(lambda path=path: remove_cgroup(path))
            for directory, _, files in os.walk(path):
                os.chown(directory, self.uid, self.uid)
                for name in files:
                    os.chown(os.path.join(directory, name), self.uid, self.uid)

    def user_env(self):
        return {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "USER": USER,
                "LOGNAME": USER, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}

    def as_user(self):
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.uid}", "--clear-groups",
                "env", "-i", *[f"{k}={v}" for k, v in self.user_env().items()]]

    def start_manager(self):
        """systemd --user as the test user, in the cgroups handed to it."""
        joins = "".join(f"echo $$ > {path}/cgroup.procs; " for path in self.cgroups)
        self.manager_log = os.path.join(self.tmp, "manager.log")
        with open(self.manager_log, "w") as log:
            self.manager = subprocess.Popen(
                ["sh", "-c", joins + 'exec "$@"', "sh", *self.as_user(),
                 "/usr/lib/systemd/systemd", "--user"], stdout=log, stderr=subprocess.STDOUT)
        self.undo.append(self.stop_manager)
        state = wait_until(lambda: self.systemctl("is-system-running").stdout.strip()
                           in ("running", "degraded"), timeout=START_TIMEOUT_S)
        status = self.systemctl("is-system-running").stdout.strip()
        check(state and status == "running", f"the user manager is running: {status}")
        return status == "running"

    def stop_manager(self):
        self.systemctl("exit")
        try:
            self.manager.wait(timeout=15)
        except subprocess.TimeoutExpired:
            print("the user manager did not exit; it is killed")
        stop(self.manager)

    def systemctl(self, *args):
        """systemctl --user as the test user; the CompletedProcess."""
        return subprocess.run([*self.as_user(), "systemctl", "--user", *args],
                              capture_output=True, text=True, timeout=60)

    def prop(self, unit, name):
        return self.systemctl("show", unit, "-p", name, "--value").stdout.strip()

    def number(self, unit, name):
        value = self.prop(unit, name)
        return int(value) if value.isdigit() else 0


class Desktop:
    """The display, the version servers, the installed program and its opener."""

    def __init__(self, stage, build_dir):
        self.stage = stage
        self.display = VirtualDisplay()
        stage.undo.append(self.display.close)
        self.newer = VersionServer(version_document("http://127.0.0.1:9/", "2.1.0.0"))
        stage.undo.append(self.newer.close)
        self.same = VersionServer(version_document("http://127.0.0.1:9/", INSTALLED_VERSION))
        stage.undo.append(self.same.close)
        # Newer versions still, for the daily run, which speaks only of what it has not shown.
        self.newest = [VersionServer(version_document("http://127.0.0.1:9/", version))
                       for version in ("2.2.0.0", "2.3.0.0")]
        for server in self.newest:
            stage.undo.append(server.close)

        prefix = os.path.join(stage.tmp, "prefix")
        run(["cmake", "--install", build_dir, "--prefix", prefix])
        self.config = os.path.join(prefix, "etc", "zentrova", "ZentrovaConfig.xml")
        self.serve(self.newer)
        units = os.path.join(stage.home, ".config", "systemd", "user")
        os.makedirs(os.path.join(units, "zentrova.timer.d"))
        for unit in ("zentrova.service", "zentrova-daily-check.service", "zentrova-daily.service",
                     "zentrova.timer"):
            shutil.copy(os.path.join(prefix, "lib", "systemd", "user", unit), units)
        with open(os.path.join(units, "zentrova.timer.d", "every-10-s.conf"), "w") as f:
            f.write(TIMER_DROP_IN)
        with open(os.path.join(units, "test-session.target"), "w") as f:
            f.write(SESSION_TARGET)
        self.opener = RecordingOpener(os.path.join(stage.tmp, "opener"))
        self.opener.install("xdg-open")
        stage.undo.append(self.opener.close)
        for directory, _, files in [*os.walk(stage.home), *os.walk(self.opener.log)]:
            os.chown(directory, stage.uid, stage.uid)
            for name in files:
                os.chown(os.path.join(directory, name), stage.uid, stage.uid)

    def serve(self, server):
        """Points the installed configuration at `server`."""
        with open(self.config) as f:
            text = f.read()
        with open(self.config, "w") as f:
            f.write(re.sub(r"<AppUrlChk>.*</AppUrlChk>",
                           f"<AppUrlChk>{server.url()}</AppUrlChk>", text))

    def windows(self):
        return self.display.windows_named(CAPTION)

    def click(self, point):
        self.display.click_when_painted(self.windows()[0], point)


# ---------------------------------------------------------------- the steps

def now_us():
    """Now on the monotonic clock that the user manager's timestamps count on."""
    return int(time.monotonic() * 1e6)


def wait_for_elapse(s):
    """Waits for the next elapse of the timer: until the oneshot it starts has run. The
    monotonic time the wait began, which is before anything the elapse started; 0 when it did
    not come."""
    since = now_us()
    ran = wait_until(lambda: s.number("zentrova-daily.service",
                                      "ExecMainExitTimestampMonotonic") > since,
                     timeout=ELAPSE_TIMEOUT_S, step=0.2)
    return since if ran else 0


def count(d, n, why, timeout=START_TIMEOUT_S):
    check(wait_until(lambda: len(d.windows()) == n, timeout=timeout),
          f"{why}: {n} window(s) ({len(d.windows())})")


def steps(s, d):
    enabled = s.systemctl("enable", "zentrova.service", "zentrova.timer")
    check(enabled.returncode == 0, "systemctl --user enable"
          + ("" if enabled.returncode == 0 else f": {enabled.stderr.strip()}"))
    # The service's exposure as the user manager itself scores it (5.0 or lower: the
    # threshold counts in tenths).
    security = subprocess.run([*s.as_user(), "systemd-analyze", "--user", "security",
                               "--threshold=50", "zentrova.service"],
                              capture_output=True, text=True, timeout=60)
    lines = security.stdout.strip().splitlines()
    check(security.returncode == 0 and lines and "Overall exposure" in lines[-1],
          "systemd-analyze security: " + (lines[-1] if lines else security.stderr.strip()))
    # What a desktop hands the user manager at log-in; a sanitized build also gets its
    # options, as the other end-to-end tests pass them, but for the leak check at exit: it
    # stops the process's threads with ptrace, which the service's system-call filter
    # refuses, and every other test of the sanitizer suite checks for leaks.
    sanitizer = [f"{name}={os.environ[name]}" for name in SANITIZER_VARIABLES
                 if name in os.environ]
    if "ASAN_OPTIONS" in os.environ:
        sanitizer = [v for v in sanitizer if not v.startswith("ASAN_OPTIONS=")]
        sanitizer.append("ASAN_OPTIONS=" + os.environ["ASAN_OPTIONS"].replace(
            "detect_leaks=1", "detect_leaks=0"))
    s.systemctl("set-environment", f"DISPLAY={d.display.name}",
                f"PATH={d.opener.bin}:/usr/bin:/bin", *sanitizer)

    # Log-in: the desktop's session target brings graphical-session.target up.
    s.systemctl("start", "test-session.target")
    count(d, 1, "log-in")
    if not d.windows():
        print(s.systemctl("status", "--no-pager", "-l", "zentrova.service").stdout)
        with open(os.path.join(s.tmp, "console"), errors="replace") as f:
            print("the user manager's console:\n" + "".join(f.readlines()[-15:]))
    check(s.prop("zentrova.timer", "ActiveState") == "active", "the timer runs with the session")
    lock_dir = os.path.join(s.runtime, "zentrova")
    locks = os.listdir(lock_dir) if os.path.isdir(lock_dir) else []
    check(len(locks) == 1, f"the service's run holds its lock in the user's runtime directory: "
          f"{locks}")

    # The service's limits hold for the program: no new privileges, a system call filter,
    # and its cgroup's memory cap.
    pid = s.prop("zentrova.service", "MainPID")
    status = proc_status(pid)
    check(status.get("NoNewPrivs") == "1" and status.get("Seccomp") == "2",
          f"the program runs with no new privileges and a filter: {status.get('NoNewPrivs')}, "
          f"{status.get('Seccomp')}")
    memory_max = cgroup_file(pid, "memory.max")
    check(memory_max in ("536870912", None),
          f"the program's cgroup holds its memory cap: {memory_max}")
    if memory_max is None:
        print("note: no memory controller in the test's cgroup; the cap is not read back")

    # The timer elapses while the window is open: the check that runs goes on alone.
    check(wait_for_elapse(s), "the timer elapses while the window is open")
    count(d, 1, "a second elapse while the window is open")
    check(s.prop("zentrova.service", "MainPID") == pid, "the same check goes on")
    check(s.prop("zentrova.timer", "SubState") == "waiting",
          f"the timer is waiting: {s.prop('zentrova.timer', 'SubState')}")

    # A browser opened from the window, then the window closed: the browser stays.
    d.opener.linger()
    d.click(COMPANY_SITE_LINK)
    browser = wait_until(d.opener.lingering, timeout=15)
    check(bool(browser), "a link opens the browser stand-in")
    if browser:
        unit = cgroup_of(browser[0]).rsplit("/", 1)[-1]
        check(unit.startswith("run-") and unit.endswith(".service"),
              f"the user manager started the browser in a unit of its own: {unit}")
        check(proc_status(browser[0]).get("NoNewPrivs") == "0",
              "the browser has none of the service's limits")
    d.click(CHIUDI_BUTTON)
    count(d, 0, "closed")
    check(wait_until(lambda: s.prop("zentrova.service", "ActiveState") == "inactive", timeout=10),
          "the check's service has ended")
    check(bool(browser) and os.path.exists(f"/proc/{browser[0]}"),
          "the browser outlives the window")
    d.opener.linger(False)

    # The next elapse is the daily run: the version was shown at log-in, so it keeps quiet.
    check(daily_check_ran(s, wait_for_elapse(s)), "the timer elapses again and its check ends")
    count(d, 0, "the daily run after the log-in showed the same version", timeout=1)

    # A newer version comes: the next elapse shows it, as the daily run.
    d.serve(d.newest[0])
    check(wait_for_elapse(s), "the timer elapses with a version not shown yet")
    count(d, 1, "the daily run with news")
    daily = s.prop("zentrova-daily-check.service", "MainPID")
    check(run_kind(daily) == "daily", f"the timer's run is the daily run: {run_kind(daily)}")
    d.click(CHIUDI_BUTTON)
    count(d, 0, "closed again")
    wait_until(lambda: s.prop("zentrova-daily-check.service", "ActiveState") == "inactive",
               timeout=10)

    # A new log-in reminds of the pending update, shown before or not: it is not a daily run.
    s.systemctl("stop", "test-session.target")
    wait_until(lambda: s.prop("graphical-session.target", "ActiveState") == "inactive",
               timeout=10)
    s.systemctl("start", "test-session.target")
    count(d, 1, "the next log-in")
    login = s.prop("zentrova.service", "MainPID")
    check(run_kind(login) is None, f"the log-in run is not the daily run: {run_kind(login)}")
    d.click(CHIUDI_BUTTON)
    count(d, 0, "closed after the log-in")
    wait_until(lambda: s.prop("zentrova.service", "ActiveState") == "inactive", timeout=10)

    # No display: the check is skipped.
    started = s.number("zentrova-daily-check.service", "ExecMainStartTimestampMonotonic")
    s.systemctl("unset-environment", "DISPLAY")
    at = wait_for_elapse(s)
    check(at, "the timer elapses without a display")
    check(wait_until(lambda: s.number("zentrova-daily-check.service",
                                      "ConditionTimestampMonotonic") > at, timeout=10)
          and s.prop("zentrova-daily-check.service", "ConditionResult") == "no",
          "without a display the check's condition fails")
    check(s.number("zentrova-daily-check.service", "ExecMainStartTimestampMonotonic") == started,
          "and the program is not started")
    count(d, 0, "no display", timeout=1)

    # The version is not newer: the check runs and ends silently with status 0.
    s.systemctl("set-environment", f"DISPLAY={d.display.name}")
    d.serve(d.same)
    check(daily_check_ran(s, wait_for_elapse(s)), "the check runs on the next elapse and ends")
    check(s.prop("zentrova-daily-check.service", "ExecMainStatus") == "0" and
          s.prop("zentrova-daily-check.service", "Result") == "success",
          f"with status 0: {s.prop('zentrova-daily-check.service', 'ExecMainStatus')}")
    count(d, 0, "version not newer", timeout=1)

    # The end of the session: the window goes with it, and so does the timer.
    d.serve(d.newest[1])
    check(wait_for_elapse(s), "the timer elapses with a newer version again")
    count(d, 1, "a window before the end of the session")
    s.systemctl("stop", "test-session.target")
    count(d, 0, "end of the session")
    for unit in ("zentrova-daily-check.service", "zentrova.timer", "graphical-session.target"):
        check(wait_until(lambda: s.prop(unit, "ActiveState") == "inactive", timeout=10),
              f"{unit} has stopped: {s.prop(unit, 'ActiveState')}")
    programs = [pid for pid in user_pids(s) if comm(pid) == "zentrova"]
    check(not programs, f"no program is left running: {programs}")


def daily_check_ran(s, at):
    """Whether the daily check started after the monotonic time `at` ran and has ended."""
    return bool(at) and wait_until(
        lambda: s.number("zentrova-daily-check.service", "ExecMainExitTimestampMonotonic") > at
        and s.prop("zentrova-daily-check.service", "ActiveState") == "inactive", timeout=20)


def run_kind(pid):
    """The ZENTROVA_RUN value in the environment of process `pid`; None when unset or gone."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            variables = f.read().split(b"\0")
    except OSError:
        return None
    for variable in variables:
        if variable.startswith(b"ZENTROVA_RUN="):
            return variable.split(b"=", 1)[1].decode(errors="replace")
    return None


def proc_status(pid):
    """The fields of /proc/PID/status; empty when the process is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            return dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
    except OSError:
        return {}


def cgroup_of(pid):
    """The process's cgroup in the unified hierarchy, as /proc/PID/cgroup names it."""
    try:
        with open(f"/proc/{pid}/cgroup") as f:
            return next((line.strip()[3:] for line in f if line.startswith("0::")), "")
    except OSError:
        return ""


def cgroup_file(pid, name):
    """The content of `name` in the process's unified cgroup; None when there is none."""
    mounts = [line.split()[1] for line in open("/proc/self/mounts") if line.split()[2] == "cgroup2"]
    for mount in mounts:
        try:
            with open(os.path.join(mount + cgroup_of(pid), name)) as f:
                return f.read().strip()
        except OSError:
            continue
    return None


def user_pids(s):
    pids = []
    for path in s.cgroups:
        for directory, _, files in os.walk(path):
            if "cgroup.procs" in files:
                with open(os.path.join(directory, "cgroup.procs")) as f:
                    pids += [int(p) for p in f.read().split()]
    return pids


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def inner(args):
    s = Stage(args.inner, args.cgroup)
    try:
        s.add_user()
        s.mark_systemd_booted()
        s.delegate_cgroups()
        d = Desktop(s, args.build_dir)
        if s.start_manager():
            steps(s, d)
    finally:
        if failures and s.manager is not None:
            with open(s.manager_log) as f:
                print("user manager's log:\n" + f.read()[-4000:])
        s.close()
    return exit_status()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--inner", type=int)
    parser.add_argument("--cgroup", action="append", default=[])
    args = parser.parse_args()
    return inner(args) if args.inner is not None else outer(args)


if __name__ == "__main__":
    sys.exit(main())
