"""The desktop the end-to-end tests run the program on, and what they share around it: the
names of the modules of tests/e2e/desktop, in one place for the tests to import.

Run as `desktop_session.py display [--screen SIZE]... [--window-manager] [--log-dir DIR]`, it
keeps a virtual display for the C++ tests and the shell scripts (virtual_display.serve_display).
"""
import sys

from desktop import SOURCE_DIR
from desktop.checks import (case_arguments, check, exit_status, failures,
                            run_in_session, wait_until)
from desktop.opener import RecordingOpener
from desktop.processes import (Mark, become_subreaper, descendants, end_processes,
                               no_window_report, process_table, program_state, reap, running,
                               stop, zombie_children)
from desktop.program import (CHIUDI_BUTTON, COMPANY_SITE_LINK, CaseSession,
                             ProgramCopy, fotonota_fields, session_env, version_document)
from desktop.servers import (Answer, RawServer, ScriptedServer, VersionServer, reset,
                             wait_acknowledged, xml_answer)
from desktop.virtual_display import REPORT_END, VirtualDisplay, serve_display
from desktop.x11 import XTools, XWMHints, open_x_display

__all__ = ["Answer", "become_subreaper", "case_arguments", "CaseSession", "check",
           "CHIUDI_BUTTON", "COMPANY_SITE_LINK", "descendants", "end_processes", "exit_status",
           "failures", "fotonota_fields", "Mark", "no_window_report", "open_x_display",
           "process_table", "program_state", "ProgramCopy", "RawServer", "reap",
           "RecordingOpener", "REPORT_END", "reset", "run_in_session", "running",
           "ScriptedServer", "serve_display", "session_env", "SOURCE_DIR", "stop",
           "version_document", "VersionServer", "VirtualDisplay", "wait_acknowledged",
           "wait_until", "xml_answer", "XTools", "XWMHints", "zombie_children"]

if __name__ == "__main__":
    if sys.argv[1:2] != ["display"]:
        sys.exit("usage: desktop_session.py display [--screen SIZE]... [--window-manager] "
                 "[--log-dir DIR]")
    sys.exit(serve_display(sys.argv[2:]))
