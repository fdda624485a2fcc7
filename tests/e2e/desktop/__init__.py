"""What the end-to-end tests share: the desktop the program runs on and everything around it.

checks: waiting, the outcome of each check, a case script's command line. processes: ending
and finding what a test started. x11: the X tools and libX11 binding the tests read windows
with. virtual_display: Xvfb and openbox. opener: the recording stand-in for the desktop's
opener. servers: the servers a test points the program at. program: the program copied
beside its configuration, and one case's session. desktop_session.py re-exports them all.
"""
import os

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
