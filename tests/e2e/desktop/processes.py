"""Ending and finding what a test started, by pid: its own children, the daemons a case starts,
and what those detach."""
import os
import signal
import subprocess
import sys
import time

from desktop import SOURCE_DIR
from desktop.checks import wait_until

# What the suite's own watch (scripts/lib/subreaper.py) knows of processes, for the cases
# that start daemons of their own.
sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts", "lib"))
import subreaper  # noqa: E402  (found through the path above)

become_subreaper = subreaper.become_subreaper


def stop(proc, grace=5):
    """Ends a started process: SIGTERM, then SIGKILL if it is still there after `grace` s."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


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
