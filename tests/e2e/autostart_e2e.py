#!/usr/bin/env python3
"""The autostart entry's command line, run as a desktop session runs it at log-in.

The Exec value is unquoted by the rules of desktop entries and started with a PATH that
holds only stand-ins: `zentrova` records when it was started, `nm-online` and `systemctl`
answer as each case says (or are missing). The entry must ask a user manager to start the
daily timer, quietly and within a bound, and start the program once the network is up, or
after a bounded wait, never later and never twice. systemd's autostart generator must make
no unit of it.

Usage: autostart_e2e.py --entry PATH
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_session import check, exit_status, running

# The entry's own bound: nm-online -t 30 under timeout -k 5 35. A stand-in that ignores its
# timeout and even SIGTERM is ended after 40 seconds; a little room for a loaded machine.
WORST_WAIT = 40
SLACK = 10

def read_entry(path):
    """The [Desktop Entry] group's keys, with the string escapes of values undone."""
    values = {}
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                group = line
                continue
            if group == "[Desktop Entry]":
                key, _, value = line.partition("=")
                out, i = [], 0
                while i < len(value):
                    if value[i] == "\\" and i + 1 < len(value):
                        out.append({"s": " ", "n": "\n", "t": "\t", "r": "\r",
                                    "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1]))
                        i += 2
                    else:
                        out.append(value[i])
                        i += 1
                values[key.strip()] = "".join(out)
    return values


def split_exec(value):
    """Splits an Exec value into arguments: blanks separate them, double quotes group, and
    inside quotes a backslash escapes ", `, $ and \\."""
    args, current, quoted, have, i = [], [], False, False, 0
    while i < len(value):
        c = value[i]
        if quoted:
            if c == "\\" and i + 1 < len(value) and value[i + 1] in '"`$\\':
                current.append(value[i + 1])
                i += 1
            elif c == '"':
                quoted = False
            else:
                current.append(c)
        elif c == '"':
            quoted = have = True
        elif c == " ":
            if current or have:
                args.append("".join(current))
            current, have = [], False
        else:
            current.append(c)
            have = True
        i += 1
    if quoted:
        raise ValueError("unterminated quote in Exec")
    if current or have:
        args.append("".join(current))
    return args


# Each case: what nm-online does, and what systemctl does; None when there is none on PATH.
NEVER_ANSWERS = "trap '' TERM\nexec /bin/sleep 1000\n"
CASES = {
    "no NetworkManager": (None, None),
    "connected at once": ("exit 0\n", None),
    "network up after 3 s": ("/bin/sleep 3\n", None),
    "no network within its timeout": ("exit 1\n", None),
    # Ignores its -t and SIGTERM alike (an ignored signal stays ignored across exec): only
    # the bound of the entry ends it.
    "never answers": (NEVER_ANSWERS, None),
    "a user manager starts the timer": ("exit 0\n", "exit 0\n"),
    "no user manager": (None, "echo 'Failed to connect to bus: No medium found' >&2\nexit 1\n"),
    "no such unit": (None, "echo 'Failed to start zentrova.timer: Unit not found.' >&2\nexit 5\n"),
    "a user manager that does not answer": (None, NEVER_ANSWERS),
}
# The entry's bound for systemctl: timeout -k 2 10.
SYSTEMCTL_WORST_WAIT = 12


def run_case(argv, name, script, systemctl, work):
    bin_dir = os.path.join(work, "bin")
    log = os.path.join(work, "log")
    os.makedirs(bin_dir)
    os.makedirs(log)
    # The tools the entry itself names, and nothing else of the machine.
    for tool in ("sh", "timeout"):
        os.symlink(shutil.which(tool), os.path.join(bin_dir, tool))
    stand_ins = {"zentrova": f"echo \"$(/bin/date +%s.%N) $#\" > {log}/zentrova.tmp\n"
                             f"/bin/mv {log}/zentrova.tmp {log}/zentrova\n"}
    if script is not None:
        stand_ins["nm-online"] = (f"echo \"$$ $*\" > {log}/nm-online.args\n" + script)
    if systemctl is not None:
        stand_ins["systemctl"] = (f"echo \"$$ $*\" > {log}/systemctl.args\n" + systemctl)
    for tool, body in stand_ins.items():
        path = os.path.join(bin_dir, tool)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)

    env = {"PATH": bin_dir, "HOME": work, "LANG": "C.UTF-8"}
    started = time.time()
    proc = subprocess.Popen(argv, env=env, cwd=work, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    try:
        output, _ = proc.communicate(timeout=WORST_WAIT + SLACK)
    except subprocess.TimeoutExpired:
        proc.kill()
        output, _ = proc.communicate()
        check(False, f"{name}: the entry still runs after {WORST_WAIT + SLACK} s")
        return
    ended = time.time()

    record = os.path.join(log, "zentrova")
    check(os.path.exists(record), f"{name}: the program was started ({output.strip()!r})")
    if not os.path.exists(record):
        return
    with open(record) as f:
        at, argc = f.read().split()
    waited = float(at) - started
    check(argc == "0", f"{name}: the program gets no arguments ({argc})")
    check(proc.returncode == 0, f"{name}: the entry ends with the program's status "
          f"({proc.returncode})")
    systemctl_args = os.path.join(log, "systemctl.args")
    if systemctl is not None:
        check(output == "", f"{name}: systemctl's messages stay out of the log ({output!r})")
        pid, args = "", None
        if os.path.exists(systemctl_args):
            with open(systemctl_args) as f:
                pid, _, args = f.read().strip().partition(" ")
        check(args == "--user start --no-block zentrova.timer",
              f"{name}: the user manager is asked to start the timer, without waiting ({args})")
        check(not pid or not running(int(pid)),
              f"{name}: systemctl is gone when the program starts")
    nm_args = os.path.join(log, "nm-online.args")
    if systemctl == NEVER_ANSWERS:
        check(SYSTEMCTL_WORST_WAIT - 3 <= waited <= SYSTEMCTL_WORST_WAIT + SLACK,
              f"{name}: the program starts after the entry's bound for systemctl "
              f"({waited:.1f} s)")
    elif script is None:
        check(not os.path.exists(nm_args) and waited < 5,
              f"{name}: the program starts at once ({waited:.1f} s)")
    else:
        with open(nm_args) as f:
            pid, _, args = f.read().strip().partition(" ")
        flags = args.split()
        check("-t" in flags and 0 < int(flags[flags.index("-t") + 1]) <= WORST_WAIT,
              f"{name}: nm-online is asked to wait a bounded time ({args})")
        check(not running(int(pid)), f"{name}: nm-online is gone when the program starts")
        if script.startswith("/bin/sleep 3"):
            check(waited >= 3, f"{name}: the program starts after the network ({waited:.1f} s)")
        check(waited <= WORST_WAIT + SLACK,
              f"{name}: the program starts within the bound ({waited:.1f} s)")
    print(f"{name}: program started after {waited:.1f} s, entry ended after "
          f"{ended - started:.1f} s")


GENERATOR = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator"


def check_generator(entry):
    """systemd's generator, run on the entry installed for every user, makes no unit of it:
    where the user manager starts autostart entries, the units do the entry's work."""
    work = tempfile.mkdtemp(prefix="zentrova-generator-")
    try:
        os.makedirs(os.path.join(work, "xdg", "autostart"))
        shutil.copyfile(entry, os.path.join(work, "xdg", "autostart", "zentrova.desktop"))
        out = [os.path.join(work, "out", d) for d in ("normal", "early", "late")]
        for d in out:
            os.makedirs(d)
        env = {"HOME": work, "XDG_CONFIG_HOME": os.path.join(work, "config"),
               "XDG_CONFIG_DIRS": os.path.join(work, "xdg"), "SYSTEMD_LOG_LEVEL": "debug"}
        result = subprocess.run([GENERATOR, *out], env=env, capture_output=True, text=True,
                                timeout=60)
        made = [os.path.relpath(os.path.join(d, f), work)
                for d in out for _, _, files in os.walk(d) for f in files]
        read = result.returncode == 0 and "zentrova.desktop" in result.stderr
        check(read, f"the generator read the entry (status {result.returncode})"
              + ("" if read else f": {result.stderr.strip()!r}"))
        check(made == [], f"the generator makes no unit of the entry: {made}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--entry", required=True)
    args = parser.parse_args()

    entry = read_entry(args.entry)
    validate = subprocess.run(["desktop-file-validate", args.entry], capture_output=True,
                              text=True)
    check(validate.returncode == 0 and not validate.stdout.strip(),
          f"desktop-file-validate accepts the entry: {validate.stdout.strip()!r}")
    delay = entry.get("X-GNOME-Autostart-Delay", "")
    check(delay.isdigit() and 0 < int(delay) <= 60,
          f"GNOME starts the entry a little after log-in: X-GNOME-Autostart-Delay={delay}")
    argv = split_exec(entry["Exec"])
    print("Exec:", argv)
    check(not any(a.startswith("%") or "%" in a for a in argv),
          "the command line has no field codes")

    check(entry.get("X-systemd-skip") == "true",
          "desktops that start graphical-session.target leave the entry to the units: "
          f"X-systemd-skip={entry.get('X-systemd-skip')}")
    check_generator(args.entry)
    for name, (script, systemctl) in CASES.items():
        work = tempfile.mkdtemp(prefix="zentrova-autostart-")
        try:
            run_case(argv, name, script, systemctl, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
