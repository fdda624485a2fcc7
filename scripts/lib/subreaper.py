#!/usr/bin/env python3
"""Runs a command as a child subreaper and fails when it leaves processes behind.

    subreaper.py [--grace SECONDS] COMMAND [ARGUMENT...]

This process marks itself a child subreaper (prctl PR_SET_CHILD_SUBREAPER) and runs the
command. Whatever the command starts stays a descendant of this process, also what
double-forks or calls setsid to get away: an orphan is handed to the nearest subreaper
above it, not to pid 1. So once the command has ended, every process still descending from
here was left by the command, and nothing else on the machine (a service pid 1 starts, a
user's own jobs) is counted.

Orphans that end are reaped here, while the command runs and after it. A process that is
just ending when the command returns is given --grace seconds (5 by default) to go; what
is still there then is named on standard error, one line each (pid, name, command line),
and ended: SIGTERM first, SIGKILL for what is still there a moment later.

Exit status: the command's own when it failed; otherwise 0 when it left nothing, and
LEFT_BEHIND (99) when it left something.
"""
import ctypes
import os
import signal
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
LEFT_BEHIND = 99
# How long processes get to end after SIGTERM before SIGKILL, and how often it is tried.
TERM_WAIT = 2.0
KILL_ROUNDS = 5


def stat_fields(pid):
    """(name, fields after the name) from /proc/PID/stat, or None when it is gone. The name
    may hold blanks and parentheses: it runs from the first '(' to the last ')'."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            raw = f.read().decode(errors="replace")
    except OSError:
        return None
    open_at, close_at = raw.find("("), raw.rfind(")")
    if open_at < 0 or close_at < open_at:
        return None
    return raw[open_at + 1:close_at], raw[close_at + 1:].split()


def become_subreaper():
    """Orphans of our descendants (a daemon that forks away from its parent) are handed to
    this process instead of init, so they can be found, reaped and ended by pid."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def process_table():
    """{pid: (parent pid, start time, name, state)} of every process now."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        read = stat_fields(entry)
        if read is None:
            continue
        name, fields = read
        # fields[0] is the state, [1] the parent, [19] the start time in clock ticks.
        table[int(entry)] = (int(fields[1]), int(fields[19]), name, fields[0])
    return table


def descendants(root):
    """{pid: (start time, name)} of every process below `root` now."""
    table = process_table()
    children = {}
    for pid, (parent, _, _, _) in table.items():
        children.setdefault(parent, []).append(pid)
    found, todo = {}, list(children.get(root, []))
    while todo:
        pid = todo.pop()
        if pid in found or pid == root:
            continue
        found[pid] = table[pid][1:3]
        todo.extend(children.get(pid, []))
    return found


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            raw = f.read()
    except OSError:
        return ""
    return " ".join(a.decode(errors="replace") for a in raw.split(b"\0") if a)


def reap_orphans():
    """Reaps every child of ours that has ended, without waiting; whether children are
    still running."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return False
        if pid == 0:
            return True


def still_there(pid, start):
    read = stat_fields(pid)
    return read is not None and int(read[1][19]) == start and read[1][0] != "Z"


def settle(root, grace):
    """What is still below `root` after up to `grace` seconds, reaping as it goes."""
    deadline = time.monotonic() + grace
    while True:
        reap_orphans()
        left = {p: v for p, v in descendants(root).items() if still_there(p, v[0])}
        if not left or time.monotonic() >= deadline:
            return left
        time.sleep(0.1)


def end_all(root):
    """Ends every process below `root` by its pid, gently first; true when none is left."""
    for round_number in range(KILL_ROUNDS):
        left = settle(root, 0)
        if not left:
            return True
        sig = signal.SIGTERM if round_number == 0 else signal.SIGKILL
        for pid, (start, _) in left.items():
            if still_there(pid, start):  # the same process, not a new one under its pid
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
        settle(root, TERM_WAIT)
    return not settle(root, 0)


STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def run(command):
    """Runs `command` and reaps orphans until it ends; its exit status."""
    # An interrupt from the terminal reaches the command's whole process group anyway; one
    # meant for us alone is passed on. Either way, the check afterwards still runs, and is
    # not interrupted: it ends within seconds and ends what the command left.
    running = []
    forward = lambda signum, _frame: running and os.kill(running[0], signum)
    for signum in STOP_SIGNALS:
        signal.signal(signum, forward)
    try:
        pid = os.posix_spawnp(command[0], command, os.environ, setsigdef=STOP_SIGNALS)
    except OSError as error:
        print(f"subreaper: cannot run {command[0]}: {error.strerror}", file=sys.stderr)
        return 127
    running.append(pid)
    while True:
        # Who ended is looked at before it is reaped: until then its pid stays taken, so a
        # signal passed on in between reaches the command's remains, never another process.
        ended = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOWAIT).si_pid
        if ended == pid:
            running.clear()
        _, status = os.waitpid(ended, 0)
        if ended == pid:
            for signum in STOP_SIGNALS:
                signal.signal(signum, signal.SIG_IGN)
            return os.waitstatus_to_exitcode(status)


def main(argv):
    grace = 5.0
    if len(argv) >= 2 and argv[0] == "--grace":
        grace, argv = float(argv[1]), argv[2:]
    if not argv:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        become_subreaper()
    except OSError as error:
        print(f"subreaper: prctl: {error.strerror}", file=sys.stderr)
        return 2
    root = os.getpid()
    status = run(argv)
    if status < 0:  # ended by a signal
        status = 128 - status
    left = settle(root, grace)
    if not left:
        return status
    print(f"FAIL: {argv[0]} left these processes running (pid, name, command line):",
          file=sys.stderr)
    for pid, (_, name) in sorted(left.items()):
        print(f"  {pid} {name!r} {command_line(pid)}", file=sys.stderr)
    if end_all(root):
        print("They have been ended.", file=sys.stderr)
    else:
        print("Some of them could not be ended.", file=sys.stderr)
    sys.stderr.flush()
    return status or LEFT_BEHIND


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
