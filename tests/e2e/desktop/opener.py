"""The recording stand-in for the desktop's opener (tests/support/recording_opener.sh): installed
on a PATH of the test's own, and what it recorded."""
import os
import shutil
import signal

from desktop import SOURCE_DIR
from desktop.checks import wait_until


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
