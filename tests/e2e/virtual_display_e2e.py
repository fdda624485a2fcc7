"""The virtual desktop every end-to-end test runs on shows a window that is mapped as soon as
the desktop is ready, also when openbox starts slowly. openbox names itself on the root
window as soon as it has taken the display over, but until it has finished starting, a map
request is lost and the window is never shown. Its first start on a freshly installed
system is slow, while it builds a font cache of its own; each case here gives openbox an
empty font cache to build (a fontconfig configuration of its own), starts the program at
once, and expects its window shown. The desktop is then left as openbox leaves it alone: no
window listed, none active.
"""
import argparse
import os
import sys

from desktop_session import (CaseSession, ProgramCopy, VersionServer, VirtualDisplay, check,
                             exit_status, fotonota_fields, no_window_report, session_env,
                             version_document, wait_until)

CAPTION = "Fotonota - Zentrova"
ROUNDS = 3


def slow_first_start_env(home):
    """A user's environment under `home` whose fontconfig has no font cache yet."""
    conf = os.path.join(home, "fonts.conf")
    with open(conf, "w") as f:
        f.write('<?xml version="1.0"?>\n<fontconfig>\n  <dir>/usr/share/fonts</dir>\n'
                f'  <cachedir>{home}/fontconfig-cache</cachedir>\n</fontconfig>\n')
    return dict(session_env(home), FONTCONFIG_FILE=conf)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zentrova", required=True)
    args = parser.parse_args()
    server = VersionServer(version_document("http://www.example.com/fotonota"))
    try:
        for round_ in range(1, ROUNDS + 1):
            s = CaseSession("zentrova-virtual-display-e2e-")
            try:
                s.desktop = VirtualDisplay(window_manager=True, env=slow_first_start_env(s.tmp))
                check("0x" not in s.desktop.root_prop("_NET_CLIENT_LIST"),
                      f"round {round_}: the ready desktop lists no window")
                check("not found" in s.desktop.root_prop("_NET_ACTIVE_WINDOW"),
                      f"round {round_}: the ready desktop has no active window")
                s.program = ProgramCopy(s.tmp, args.zentrova, fotonota_fields(server.url()))
                s.app = s.program.start(dict(session_env(s.tmp), DISPLAY=s.desktop.name))
                shown = wait_until(lambda: s.desktop.viewable_window(CAPTION), timeout=30)
                check(shown, f"round {round_}: the window mapped at once is shown"
                      + ("" if shown else "; " + no_window_report(s.desktop, s.app)))
            finally:
                s.close()
    finally:
        server.close()
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
