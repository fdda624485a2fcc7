#!/usr/bin/env python3
"""The leftover check of CI (scripts/lib/subreaper.py) run over stand-in suites: small
shell scripts that leave a process behind, or seem to, in the ways a real suite can.
Each must be caught, named and ended, or ignored, as its row says."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SUBREAPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                         "lib", "subreaper.py")
LEFT_BEHIND = 99
GRACE = "1.5"
# A name the kernel keeps whole (15 bytes at most) that trips a reader which splits
# /proc/PID/stat at blanks or at the first ')': its 4th field would read "1".
ODD_NAME = "x) S 1 (y z"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)


def alive(pid):
    """True while `pid` is a process that has not ended (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def run_suite(script, tmp):
    """Runs `script` (sh) under the subreaper; (status, stderr, pids the script wrote)."""
    # Standard error goes to a file: a process left holding a pipe would keep it open.
    err_path = os.path.join(tmp, "stderr")
    with open(err_path, "w") as err:
        returncode = subprocess.run(
            [sys.executable, SUBREAPER, "--grace", GRACE, "sh", "-c", script], cwd=tmp,
            stdout=subprocess.DEVNULL, stderr=err, timeout=60).returncode
    with open(err_path) as err:
        stderr = err.read()
    pids = []
    pid_file = os.path.join(tmp, "pids")
    if os.path.exists(pid_file):
        with open(pid_file) as f:
            pids = [int(line) for line in f if line.strip()]
        os.remove(pid_file)
    return returncode, stderr, pids


def main():
    tmp = tempfile.mkdtemp(prefix="zentrova-subreaper-test-")
    try:
        # sleep under a name of its own: the kernel names a process after the file it runs.
        os.symlink(shutil.which("sleep"), os.path.join(tmp, ODD_NAME))
        cases = [
            # (why, script, expected status, names the report must hold)
            ("a clean suite passes", "true", 0, []),
            ("a failing suite keeps its status", "exit 3", 3, []),
            ("a daemon that double-forks is caught, named and ended",
             "(sleep 300 & echo $! >pids) ; exit 0", LEFT_BEHIND, ["'sleep'", "sleep 300"]),
            ("a daemon that starts its own session and ignores SIGTERM is ended too",
             "setsid sh -c 'trap \"\" TERM; echo $$ >>pids; while :; do sleep 1; done' &"
             " sleep 0.2", LEFT_BEHIND, ["'sh'"]),
            ("a name with blanks and parentheses is named whole",
             f"('./{ODD_NAME}' 300 & echo $! >pids) ; exit 0", LEFT_BEHIND,
             [repr(ODD_NAME)]),
            ("a process still ending as the suite returns is given time",
             "(sleep 0.5 & echo $! >pids) ; exit 0", 0, []),
        ]
        for why, script, status, names in cases:
            got, stderr, pids = run_suite(script, tmp)
            check(got == status, f"{why}: status {got}, not {status}; stderr: {stderr}")
            for name in names:
                check(name in stderr, f"{why}: {name} is not named in: {stderr}")
            if status == LEFT_BEHIND:
                check("have been ended" in stderr, f"{why}: not reported ended: {stderr}")
            else:
                check(stderr == "", f"{why}: the check wrote: {stderr}")
            for pid in pids:
                check(not alive(pid), f"{why}: process {pid} still runs")
                if alive(pid):
                    os.kill(pid, 9)

        # A job that another process starts while the suite runs is none of the suite's.
        suite = subprocess.Popen([sys.executable, SUBREAPER, "--grace", GRACE, "sleep", "1"],
                                 stderr=subprocess.PIPE, text=True)
        unrelated = subprocess.Popen(["sleep", "300"])
        try:
            _, stderr = suite.communicate(timeout=60)
            check(suite.returncode == 0 and stderr == "",
                  f"an unrelated job is ignored: status {suite.returncode}, stderr: {stderr}")
            check(unrelated.poll() is None, "the unrelated job is left alone")
        finally:
            unrelated.kill()
            unrelated.wait()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        return 1
    print("every stand-in suite was caught or ignored as it must be")
    return 0


if __name__ == "__main__":
    sys.exit(main())
