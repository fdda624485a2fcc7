#!/usr/bin/env python3
"""What the real program's links hand to the desktop's opener, under Xvfb and openbox.

The web-page link's text comes from the version document, that is from the network: it opens
only http:// and https:// URLs. No link hands the opener an argument that begins with "-",
whatever its source (the configuration's company web site included). A refused link does
what a link without an opener does: nothing, and nothing is started. Each case runs its own
session (display, window manager, version server, program, recording opener; see
window_e2e.Session) and ends it. A click one pixel right of the last is a screen reader's
retry only within the hold and while an assistive technology is active: screen_reader_retry
runs on the AT-SPI test's desktop (a11y_e2e.Session, with Debian's Python), one_pixel_right
on a desktop without one.

Usage: links_e2e.py CASE --zentrova PATH --source-dir DIR --home-url URL --product-url URL
       [--cpu-load WORKERS]
Cases: options, local_file, share, script, web_page, screen_reader_retry, one_pixel_right.
--cpu-load keeps that many CPU workers busy for the case (cpu_load.py).
"""
import os
import sys
import time

from cpu_load import run_loaded
from desktop_session import become_subreaper, case_arguments, check, wait_until
from window_e2e import BUTTON1, CAPTION, LABEL5, LABEL8, LAPPWEBPAGE, LZENTROVA, Session

# A valid page: blanks, quotes and shell syntax inside reach the opener as one argument.
VALID_PAGE = "https://127.0.0.1:9/note e foto?a='1' \"2\" $(touch pwned);ls"

# Case: (the document's AppWebPage, the configuration's CompanyWebsite, what the opener
# receives for a click on each of the two links; None where the link is refused).
CASES = {
    "options": ("--option", "-x", None, None),
    "local_file": ("file:///etc/passwd", " --renderer-cmd-prefix=touch pwned", None, None),
    "share": ("smb://host/share", "www.example.com", None, "www.example.com"),
    "script": ("javascript:alert(1)", "www.example.com", None, "www.example.com"),
    "web_page": (VALID_PAGE, "www.example.com/chi siamo", VALID_PAGE, "www.example.com/chi siamo"),
    # The two cases of a click one pixel right open the web page alone; the AT-SPI test's
    # desktop announces its own (a11y_e2e.WEB_PAGE).
    "screen_reader_retry": (VALID_PAGE, "www.example.com", VALID_PAGE, "www.example.com"),
    "one_pixel_right": (VALID_PAGE, "www.example.com", VALID_PAGE, "www.example.com"),
}

# The link's LinkLabel::kScreenReaderRetryHold: how long after a click, on the input's time
# stamps, a click one pixel to its right is a screen reader's retry while one is active.
RETRY_HOLD_S = 5.0
# The desktop's double-click interval: Qt's own, as no settings daemon runs in the tests.
DOUBLE_CLICK_S = 0.4
# How far past a span of time the tests click, for the X server's coarse clock.
MARGIN_S = 0.25


def new_runs(s, seen):
    """The opener runs recorded since `seen`: (pid, run) pairs, in no particular order."""
    return [(pid, run) for pid, run in s.opener.runs().items() if pid not in seen]


def runs_up_to_barrier(s, seen, barrier_url):
    """The new runs once one for `barrier_url` is among them and every run started before it
    is on record too, else None. The program starts the openers in the order of the clicks,
    but each records itself when it gets to it, so a later one's record may come first; and
    pids wrap, so they do not tell the order either. An opener started before the barrier's
    is running or done when the barrier's record appears: once none is running, all are on
    record."""
    if not any(argv == [barrier_url] for _, (argv, _) in new_runs(s, seen)):
        return None
    return None if s.opener.busy() else new_runs(s, seen)


def opened_urls(runs):
    """What the runs were asked to open, sorted: a click's run and its barrier's may have
    recorded themselves in either order."""
    return sorted(argv for _, (argv, _) in runs)


def run_case(s, args):
    web_page, company_site, web_opened, company_opened = CASES[args.case]
    clients_before = s.root_prop("_NET_CLIENT_LIST")
    seen = set()
    # After each click another link is the barrier: the opener's run for it starts after
    # anything the click started, so once it is on record and no run is going on, the runs
    # before it are complete.
    # Each click has a barrier of its own, so that no link is clicked twice in a row.
    for point, text, opened, what, barrier, barrier_url in (
            (LAPPWEBPAGE, web_page, web_opened, "the document's web page", LABEL5, args.home_url),
            (LABEL8, company_site, company_opened, "the configured company web site", LZENTROVA,
             args.product_url)):
        s.click(point)
        s.click(barrier)
        runs = wait_until(lambda: runs_up_to_barrier(s, seen, barrier_url), timeout=15) or []
        seen.update(pid for pid, _ in runs)
        received = opened_urls(runs)
        if opened is None:
            check(received == [[barrier_url]],
                  f"{what} {text!r} is refused: nothing started before the barrier: {received!r}")
        else:
            check(received == sorted([[opened], [barrier_url]]),
                  f"{what} reaches the opener as one untouched argument: {received!r}")
    # Nothing else happens: no message, no other window, the program keeps running. The
    # barriers' runs show the program is past the clicks; the window manager is brought
    # past whatever the program asked of it before them.
    check(s.window_manager_past_requests(), "the window manager is past the program's requests")
    check(s.app.poll() is None, "the program keeps running")
    check(s.root_prop("_NET_CLIENT_LIST") == clients_before, "no window appeared")
    check(not os.path.exists(os.path.join(s.tmp, "app", "pwned")) and
          not os.path.exists(os.path.join(s.tmp, "pwned")), "nothing ran a command")
    s.click(BUTTON1)
    check(s.wait_exit(5) == 0, "'Chiudi' ends the program with status 0")


def wait_past(start, seconds):
    """Returns once `seconds` have passed since `start` (time.monotonic()). A click's time
    stamp is the X server's time when it handles the click, which runs at the same rate: a
    click made now comes at least that long after one handled before `start`."""
    time.sleep(max(0.0, start + seconds + MARGIN_S - time.monotonic()))


def click_on_record(s, point, seen):
    """Clicks the web-page link at `point` and waits until its page is on record; the time
    (time.monotonic()) by which the X server had handled the click."""
    before = {pid for pid, (argv, _) in new_runs(s, seen) if argv == [s.web_page]}
    s.click(point)
    check(wait_until(lambda: any(argv == [s.web_page] and pid not in before
                                 for pid, (argv, _) in new_runs(s, seen)), timeout=15),
          f"a click at {point} opens the page")
    return time.monotonic()


def second_click(s, point, barrier, barrier_url, seen):
    """Clicks `point`, then `barrier`; what was opened since `seen`, sorted, once the
    barrier's run is on record, and marks it seen."""
    s.click(point)
    s.click(barrier)
    runs = wait_until(lambda: runs_up_to_barrier(s, seen, barrier_url), timeout=15) or []
    seen.update(pid for pid, _ in runs)
    return opened_urls(runs)


def case_screen_reader_retry(s, args):
    """With an assistive technology active, a click one pixel right of the last one on a link,
    past the double-click interval but within the hold, is a screen reader's retry and opens
    nothing; the same click after the hold is the user's and opens the page again."""
    s.top_level("frame", CAPTION)  # the program serves the accessibility bus
    x, y = LAPPWEBPAGE
    page = [s.web_page]
    seen = set()
    started = time.monotonic()
    clicked = click_on_record(s, (x, y), seen)
    wait_past(clicked, 2 * DOUBLE_CLICK_S)
    received = second_click(s, (x + 1, y), LABEL5, args.home_url, seen)
    took = time.monotonic() - started
    check(received == sorted([page, [args.home_url]]),
          f"one pixel right within the hold ({took:.1f} s of {RETRY_HOLD_S} s, both clicks "
          f"included) opens nothing: {received!r}")

    clicked = click_on_record(s, (x, y), seen)
    wait_past(clicked, RETRY_HOLD_S)
    received = second_click(s, (x + 1, y), LZENTROVA, args.product_url, seen)
    check(received == sorted([page, page, [args.product_url]]),
          f"one pixel right after the hold opens the page: {received!r}")
    s.click(BUTTON1)
    check(s.wait_exit(5) == 0, "'Chiudi' ends the program with status 0")


def case_one_pixel_right(s, args):
    """With no assistive technology, a click one pixel right of the last one on a link is the
    user's as soon as the double-click interval is over."""
    x, y = LAPPWEBPAGE
    page = [s.web_page]
    seen = set()
    started = time.monotonic()
    clicked = click_on_record(s, (x, y), seen)
    wait_past(clicked, 2 * DOUBLE_CLICK_S)
    received = second_click(s, (x + 1, y), LABEL5, args.home_url, seen)
    took = time.monotonic() - started
    check(received == sorted([page, page, [args.home_url]]),
          f"one pixel right, {took:.1f} s after the first click, opens the page: {received!r}")
    check(took < RETRY_HOLD_S, f"the second click came within the hold ({took:.1f} s), where "
          "only the missing assistive technology lets it open")
    s.click(BUTTON1)
    check(s.wait_exit(5) == 0, "'Chiudi' ends the program with status 0")


def reader_session(args):
    """The AT-SPI test's desktop: a session bus, the accessibility bus and the program with
    its accessibility on, whose links the test clicks with the pointer."""
    import a11y_e2e  # reads the accessibility bus through gi: Debian's Python only

    class ReaderSession(a11y_e2e.Session):
        web_page = a11y_e2e.WEB_PAGE

        def __init__(self, args):
            self.window = None
            super().__init__(args)
            self.guard(self._find_window)

        def _find_window(self):
            self.window = wait_until(lambda: self.desktop.viewable_window(CAPTION), timeout=60)
            if not self.window:
                raise RuntimeError("the window did not appear")

        def click(self, client_point):
            self.desktop.click(self.window, client_point)

    become_subreaper()  # the buses' daemons detach: the session ends them as descendants
    return ReaderSession(args)


def main():
    args = case_arguments(CASES, "--zentrova", "--source-dir", "--home-url", "--product-url",
                          optional=("--cpu-load",))
    web_page, company_site, _, _ = CASES[args.case]
    if args.case == "screen_reader_retry":
        return run_loaded(args.cpu_load, lambda: reader_session(args), case_screen_reader_retry,
                          args)
    run = case_one_pixel_right if args.case == "one_pixel_right" else run_case
    return run_loaded(args.cpu_load,
                      lambda: Session(args, web_page=web_page, company_site=company_site), run,
                      args)


if __name__ == "__main__":
    sys.exit(main())
