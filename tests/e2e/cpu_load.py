"""A bounded load on the machine's cores for the length of one end-to-end case: stress-ng's
CPU workers, started before the case's session and ended by pid when it ends, so that a
case that counts what the program did shows its counts do not depend on how quickly the
machine answers. stress-ng's own time-out bounds the load even if the test is killed.
"""
import shutil
import subprocess

from desktop_session import run_in_session, stop

# The longest a case may run (its ctest TIMEOUT), and a little more: stress-ng ends itself
# by then whatever happens to the test.
LOAD_BOUND_S = 130
STOP_GRACE_S = 5


class CpuLoad:
    """`workers` busy CPU workers while the `with` block runs; none when `workers` is 0."""

    def __init__(self, workers):
        self.workers = int(workers or 0)
        self.proc = None

    def __enter__(self):
        if self.workers:
            if not shutil.which("stress-ng"):
                raise RuntimeError("stress-ng is not there (./scripts/install-deps installs it)")
            self.proc = subprocess.Popen(
                ["stress-ng", "--cpu", str(self.workers), "--timeout", f"{LOAD_BOUND_S}s",
                 "--quiet"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            print(f"under load: {self.workers} stress-ng CPU workers (pid {self.proc.pid})")
        return self

    def stop(self):
        """Ends the load by its pid (stress-ng ends and reaps its workers on SIGTERM)."""
        if self.proc:
            stop(self.proc, grace=STOP_GRACE_S)

    def __exit__(self, *exc):
        self.stop()
        return False

    def around(self, run):
        """run(session, args), with the load ended as soon as it returns, before the session
        is closed and checked for processes left behind."""
        def loaded(session, args):
            try:
                run(session, args)
            finally:
                self.stop()
        return loaded


def run_loaded(workers, start_session, run, args):
    """run_in_session(start_session, run, args) under `workers` CPU workers."""
    with CpuLoad(workers) as load:
        return run_in_session(start_session, load.around(run), args)
