#!/usr/bin/env python3
"""What the real program's links hand to the desktop's opener, under Xvfb and openbox.

The web-page link's text comes from the version document, that is from the network: it opens
only http:// and https:// URLs. No link hands the opener an argument that begins with "-",
whatever its source (the configuration's company web site included). A refused link does
what a link without an opener does: nothing, and nothing is started. Each case runs its own
session (display, window manager, version server, program, recording opener; see
window_e2e.Session) and ends it.

Usage: links_e2e.py CASE --zentrova PATH --source-dir DIR --home-url URL --product-url URL
       [--cpu-load WORKERS]
Cases: options, local_file, share, script, web_page, screen_reader_retry. --cpu-load keeps
that many CPU workers busy for the case (cpu_load.py).
"""
import os
import sys
import time

from cpu_load import run_loaded
from desktop_session import case_arguments, check, wait_until
from window_e2e import BUTTON1, LABEL5, LABEL8, LAPPWEBPAGE, LZENTROVA, Session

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
    "screen_reader_retry": (VALID_PAGE, "www.example.com", VALID_PAGE, "www.example.com"),
}

# How long after a screen reader's click the accessibility registry may pass on its retry:
# many times the desktop's double-click interval (400 ms under the tests' session).
REGISTRY_HOLD_S = 3.0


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


def case_screen_reader_retry(s, args):
    """Orca 43 may click a link a second time, one pixel to the right, seconds after its first
    click: that opens nothing. A click one pixel down instead, as late, is the user's own and
    opens the page again. The gaps are the registry's and well over the double-click interval,
    so only where a click lands tells the two apart."""
    x, y = LAPPWEBPAGE
    seen = set()
    for second, opened, what, barrier, barrier_url in (
            ((x + 1, y), [[VALID_PAGE]], "the retry one pixel right opens nothing", LABEL5,
             args.home_url),
            ((x, y + 1), [[VALID_PAGE], [VALID_PAGE]], "a click one pixel down opens the page",
             LZENTROVA, args.product_url)):
        s.click((x, y))
        # The first click's page is on record; then the retry comes as late as the registry's.
        check(wait_until(lambda: any(argv == [VALID_PAGE] for _, (argv, _) in new_runs(s, seen)),
                         timeout=15), "the first click opens the page")
        time.sleep(REGISTRY_HOLD_S)
        s.click(second)
        s.click(barrier)
        runs = wait_until(lambda: runs_up_to_barrier(s, seen, barrier_url), timeout=15) or []
        seen.update(pid for pid, _ in runs)
        received = opened_urls(runs)
        check(received == sorted(opened + [[barrier_url]]), f"{what}: {received!r}")
    s.click(BUTTON1)
    check(s.wait_exit(5) == 0, "'Chiudi' ends the program with status 0")


def main():
    args = case_arguments(CASES, "--zentrova", "--source-dir", "--home-url", "--product-url",
                          optional=("--cpu-load",))
    web_page, company_site, _, _ = CASES[args.case]
    return run_loaded(args.cpu_load,
                      lambda: Session(args, web_page=web_page, company_site=company_site),
                      case_screen_reader_retry if args.case == "screen_reader_retry" else run_case,
                      args)


if __name__ == "__main__":
    sys.exit(main())
