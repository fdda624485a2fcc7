"""Waiting for what another process does, the outcome of each check and the command line of a
case script."""
import argparse
import time


def wait_until(predicate, timeout=10.0, step=0.05):
    """Calls predicate until it gives a true value or `timeout` seconds have passed; returns
    its last value."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


failures = []


def check(condition, message):
    """Prints the outcome of one check; a failed one is also kept for exit_status()."""
    print(("ok:" if condition else "FAIL:"), message)
    if not condition:
        failures.append(message)


def exit_status():
    """1 when a check failed (and how many did), else 0."""
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


def case_arguments(cases, *required, optional=()):
    """The command line of a case script: the case, one of `cases`, and the options named
    in `required` and `optional`."""
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=cases)
    for option in required:
        parser.add_argument(option, required=True)
    for option in optional:
        parser.add_argument(option)
    return parser.parse_args()


def run_in_session(start_session, run, args):
    """Starts a session with start_session(), runs run(session, args) in it and closes it
    again whatever happens; the exit status of the checks."""
    session = start_session()
    try:
        run(session, args)
    finally:
        session.close()
    return exit_status()
