#!/usr/bin/env python3
"""The notification window and the error box of the real program as a screen reader sees
them: read over AT-SPI, the accessibility bus of the Linux desktop, with its client library.

Each case starts on its own an X server (Xvfb) on a free display, the openbox window manager,
a private session message bus, the accessibility bus launcher (it starts the accessibility
bus, whose registry daemon starts when the program registers), a version server on
127.0.0.1 with a port the kernel picks, and a copy of the program beside its
ZentrovaConfig.xml. Accessibility is on from the program's start. The case compares the
tree the program exposes with a table, then works its controls through their AT-SPI actions.
When it ends, every process it started is ended by pid, the daemons' own children included:
the test is their subreaper, so a daemon that detaches still counts as its descendant.

Usage: a11y_e2e.py CASE --zentrova PATH --home-url URL --product-url URL --web-address TEXT
Cases: window, error_ok, error_cancel; dump prints the window's tree.
"""
import os
import shutil
import subprocess
import sys
import warnings

import gi

from desktop_session import (CaseSession, ProgramCopy, RecordingOpener, VersionServer,
                             VirtualDisplay, become_subreaper, case_arguments, check,
                             descendants, end_processes, fotonota_fields, process_table, reap,
                             run_in_session, session_env, version_document, wait_until)

# The action name's getter is marked deprecated, but this version's introspection data
# offers no other that is not translated.
warnings.filterwarnings("ignore", message="Atspi.Action.get_action_name is deprecated")
gi.require_version("Atspi", "2.0")
gi.require_version("Gio", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

APP_NAME = "Fotonota"
CAPTION = APP_NAME + " - Zentrova"
# What the version document announces: blanks, quotes and shell syntax must reach the
# opener as one untouched argument.
WEB_PAGE = "http://127.0.0.1:9/note e foto?a=1&b='2' \"3\" $(touch pwned);ls"
COMPANY_SITE = "www.example.com/chi siamo"  # no scheme: handed on as it is


SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <!-- No service directories: nothing is started on demand behind the test's back. -->
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Session(CaseSession):
    """One X server, window manager, session bus, accessibility bus, version server and
    program. `config` False leaves the configuration out, which ends in the error box."""

    def __init__(self, args, config=True):
        super().__init__("zentrova-a11y-e2e-")
        self.args = args
        self.started = {}  # what the test started or saw started: pid -> command name
        self.guard(self._start, config)

    def _spawn(self, argv, **kwargs):
        proc = subprocess.Popen(argv, **kwargs)
        self.procs.append(proc)
        self.started[proc.pid] = os.path.basename(argv[0])
        return proc

    def _start(self, config):
        self.desktop = VirtualDisplay(window_manager=True, log_dir=self.tmp,
                                      env=session_env(self.tmp, self.tmp))
        for proc in self.desktop.procs:
            self.started[proc.pid] = os.path.basename(proc.args[0])
        self.env = self.desktop.env
        self._start_buses()
        self._start_program(config)

    def _start_buses(self):
        # The session bus forks away from its starter and tells its address and pid.
        config = os.path.join(self.tmp, "session-bus.conf")
        with open(config, "w") as f:
            f.write(SESSION_BUS_CONFIG.format(dir=self.tmp))
        bus = self._spawn(["dbus-daemon", "--config-file=" + config, "--fork",
                           "--print-address=1", "--print-pid=1"],
                          env=self.env, stdout=subprocess.PIPE, text=True)
        address = bus.stdout.readline().strip()
        pid = bus.stdout.readline().strip()
        bus.stdout.close()
        bus.wait()
        if not address or not pid.isdigit():
            raise RuntimeError("the session bus did not start")
        self.started[int(pid)] = "dbus-daemon (session)"
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                    env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

        def a11y_address():
            try:
                reply = connection.call_sync(
                    "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                    GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 2000, None)
            except GLib.Error:
                return None
            return reply.unpack()[0]

        self.a11y_address = wait_until(a11y_address, timeout=20, step=0.1)
        connection.close_sync(None)
        if not self.a11y_address:
            raise RuntimeError("the accessibility bus did not start")
        # This process is the screen reader: its AT-SPI client reads these on first use.
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            os.environ[name] = self.env[name]
        os.environ["AT_SPI_BUS_ADDRESS"] = self.a11y_address

    def _start_program(self, config):
        self.server = VersionServer(version_document(WEB_PAGE))
        fields = fotonota_fields(self.server.url("/v.xml"), AppIcon=None,
                                 CompanyWebsite=COMPANY_SITE)
        self.program = ProgramCopy(self.tmp, self.args.zentrova, fields if config else None)
        self.config_path = self.program.config
        # The opener the program finds on PATH: the recording stand-in for xdg-open.
        self.opener = RecordingOpener(self.tmp)
        self.opener.install("xdg-open")
        app_env = dict(self.env, PATH=self.opener.bin, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.app = self.program.start(app_env)
        self.started[self.app.pid] = "zentrova"

    def application(self):
        """The program's accessible application, once it has a window showing."""
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == self.app.pid:
                if app.get_child_count() > 0:
                    return app
        return None

    def top_level(self, role, name):
        """The program's top-level accessible of `role` and `name`, waited for."""
        def find():
            app = self.application()
            if app is None:
                return None
            for i in range(app.get_child_count()):
                child = app.get_child_at_index(i)
                if role_name(child) == role and child.get_name() == name and (
                        child.get_state_set().contains(Atspi.StateType.SHOWING)):
                    return child
            return None
        found = wait_until(find, timeout=20, step=0.2)
        if not found:
            raise RuntimeError(f"no {role} {name!r} appeared: " + repr(dump(self.application())))
        return found

    def opened(self):
        """The argument lists the opener was run with, by pid."""
        return {pid: argv for pid, (argv, _) in self.opener.runs().items()}

    def wait_exit(self, timeout=10):
        return self.program.wait_exit(timeout)

    def close(self):
        """Ends every process the case started, by pid, and checks that none is left."""
        if self.program:
            self.program.stop()
        if self.opener:
            self.opener.close()
        # Everything below us: what the test spawned and what the daemons spawned or
        # detached (the accessibility bus, the registry daemon, the forked session bus).
        left = descendants()
        self.started.update(left)
        procs = (self.desktop.procs if self.desktop else []) + self.procs
        ordered = [p.pid for p in reversed(procs)] + sorted(left)
        end_processes([pid for pid in dict.fromkeys(ordered) if pid in left])
        for proc in procs:
            proc.poll()
        reap()
        if self.desktop:
            self.desktop.close()
        if self.server:
            self.server.close()
        print("ended:", ", ".join(f"{name} ({pid})" for pid, name in sorted(self.started.items())))
        names = list(self.started.values())
        check(all(any(n.startswith(d) for n in names) for d in ("at-spi-bus-laun",
                                                                 "at-spi2-registr")) and
              sum(n.startswith("dbus-daemon") for n in names) >= 2,
              "the session bus, the accessibility bus, its launcher and registry daemon ran")
        remaining = descendants()
        check(not remaining, f"nothing the test started is left running: {remaining}")
        table = process_table()
        alive = {pid: name for pid, name in self.started.items()
                 if pid in table and table[pid][2] != "Z"}
        check(not alive, f"every process seen is gone, by pid: {alive}")
        shutil.rmtree(self.tmp, ignore_errors=True)


# ---------------------------------------------------------------- the tree

# A role by the name it had before a newer accessibility library renamed it: the push
# button, which the library of Debian 13 calls "button". The role itself is the same.
RENAMED_ROLES = {Atspi.Role.PUSH_BUTTON: "push button"}


def role_name(node):
    return RENAMED_ROLES.get(node.get_role(), node.get_role_name())


def actions(node):
    if "Action" not in node.get_interfaces():
        return []
    return [node.get_action_name(i) for i in range(node.get_n_actions())]


def dump(root):
    """Rows (path, role, name, relations, actions) of `root` and every node under it, in
    depth-first order. A path is the child indices from `root` joined by "/" ("" is
    `root`); a relation is (type, path of its target)."""
    if root is None:
        return []
    nodes = []

    def walk(node, path):
        nodes.append((path, node))
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), f"{path}/{i}" if path else str(i))

    walk(root, "")
    path_of = {node.path: path for path, node in nodes}
    rows = []
    for path, node in nodes:
        relations = []
        for relation in node.get_relation_set():
            kind = relation.get_relation_type().value_nick
            for i in range(relation.get_n_targets()):
                relations.append((kind, path_of.get(relation.get_target(i).path, "outside")))
        rows.append((path, role_name(node), node.get_name(), sorted(relations),
                     actions(node)))
    return rows


# The window as a screen reader reads it: (path, role, name, relations, actions). A path
# counts child indices from the window; a relation names its type and the path of its target.
def window_tree(args):
    return [
        ("", "frame", CAPTION, [], []),  # named by its caption
        # Panel1: a section named after the news, read when it takes the focus.
        ("0", "section", "Disponibile una nuova versione", [], []),
        ("0/0", "image", APP_NAME + ", icona", [], []),  # Image1, after the application
        ("0/1", "label", APP_NAME, [], []),  # Lappname
        ("0/2", "label", "Editor di note con foto", [], []),  # Lappdesc
        ("0/3", "label", "Versione in uso: 2.0.3.17", [], []),  # Lappvers
        ("0/4", "label", "Produttore:", [("label-for", "0/5")], []),  # Label1 labels Label7
        ("0/5", "label", "Studio Esempio", [("labelled-by", "0/4")], []),
        ("0/6", "label", "Sito web:", [("label-for", "0/7")], []),  # Label2 labels Label8
        ("0/7", "link", COMPANY_SITE, [("labelled-by", "0/6")], ["Press"]),  # Label8
        # GroupBox1: its caption labels what it holds.
        ("0/8", "panel", "Disponibile una nuova versione",
         [("label-for", "0/8/1"), ("label-for", "0/8/2")], []),
        # Its caption, as a label of its own above what it holds.
        ("0/8/0", "label", "Disponibile una nuova versione", [], []),
        ("0/8/1", "label", "Nuova versione: 2.1.0.0", [("labelled-by", "0/8")], []),
        ("0/8/2", "link", "Visita " + WEB_PAGE, [("labelled-by", "0/8")], ["Press"]),
        # Button1: Qt tells that its click reaches the window.
        ("0/9", "push button", "Chiudi", [("controller-for", "")], ["Press", "SetFocus"]),
        # Panel2, the bottom strip, named by what it shows.
        ("1", "status bar", f"Zentrova, Marbelto, {args.web_address}", [], []),
        ("1/0", "link", "Zentrova", [], ["Press"]),  # lzentrova, without its trailing blank
        ("1/1", "label", "Marbelto", [], []),  # Label6
        ("1/2", "link", args.web_address, [], ["Press"]),  # Label5
    ]


def box_tree(s):
    return [
        ("", "alert", "Zentrova", [], []),  # titled by the application title
        ("0", "image", "", [], []),  # the error icon
        ("1", "label", f'Unable to open file "{s.config_path}".\n\n'
         "Press OK to ignore and risk data corruption.\nPress Cancel to kill the program.",
         [], ["SetFocus"]),
        ("2", "panel", "", [], []),  # the button row
        ("2/0", "push button", "OK", [("controller-for", "2")], ["Press", "SetFocus"]),
        ("2/1", "push button", "Cancel", [("controller-for", "2")], ["Press", "SetFocus"]),
    ]


def check_tree(root, expected, what):
    rows = dump(root)
    got = {row[0]: row for row in rows}
    for row in expected:
        check(got.get(row[0]) == row, f"{what} {row[0] or '(top)'}: {got.get(row[0])!r}")
    extra = [row for row in rows if row[0] not in {e[0] for e in expected}]
    check(not extra, f"{what} has nothing more: {extra!r}")


def node_at(root, path):
    node = root
    for index in path.split("/") if path else []:
        node = node.get_child_at_index(int(index))
    return node


def press(node):
    """Does the node's Press action, as a screen reader does."""
    names = actions(node)
    check("Press" in names and node.do_action(names.index("Press")),
          f"{role_name(node)} {node.get_name()!r} is pressed")


def nodes_in_state(root, state):
    return sorted(path for path, *_ in dump(root)
                  if node_at(root, path).get_state_set().contains(state))


def case_window(s, args):
    window = s.top_level("frame", CAPTION)
    check_tree(window, window_tree(args), "window")
    # The keyboard as before: the focus is on Panel1 and only "Chiudi" takes it.
    check(nodes_in_state(window, Atspi.StateType.FOCUSED) == ["0"],
          "the focus is on Panel1: " + repr(nodes_in_state(window, Atspi.StateType.FOCUSED)))
    check(nodes_in_state(window, Atspi.StateType.FOCUSABLE) == ["0/9"],
          "only 'Chiudi' takes the focus: "
          + repr(nodes_in_state(window, Atspi.StateType.FOCUSABLE)))

    links = [
        ("0/8/2", WEB_PAGE, "the web page from the version document, without 'Visita '"),
        ("0/7", COMPANY_SITE, "the company web site as configured, without a scheme"),
        ("1/0", args.product_url, "the product page"),
        ("1/2", args.home_url, "the maker's home page"),
    ]
    seen = set()
    for path, url, why in links:
        # Pressed twice at once, as a screen reader's repeated click would: the second
        # press is queued behind the first, and a link followed once opens once.
        press(node_at(window, path))
        press(node_at(window, path))
        wait_until(lambda: set(s.opened()) - seen, timeout=15)
        wait_until(lambda: not s.opener.busy(), timeout=15)
        runs = {p: a for p, a in s.opened().items() if p not in seen}
        seen.update(runs)
        check(list(runs.values()) == [[url]], f"{why}, once: {list(runs.values())!r}")
    check(not os.path.exists(os.path.join(s.tmp, "app", "pwned")) and
          not os.path.exists(os.path.join(s.tmp, "pwned")), "no shell ran the URL")

    press(node_at(window, "0/9"))
    status = s.wait_exit(10)
    check(status == 0, f"pressing 'Chiudi' ends the program with status 0: {status}")


def case_error(button):
    def run(s, args):
        box = s.top_level("alert", "Zentrova")
        check_tree(box, box_tree(s), "error box")
        press(node_at(box, "2/0" if button == "OK" else "2/1"))
        status = s.wait_exit(10)
        check(status == 0, f"pressing {button} in the error box ends the program with "
                           f"status 0: {status}")
    return run


def case_dump(s, args):
    for row in dump(s.top_level("frame", CAPTION)):
        print(row)


CASES = {
    "window": (case_window, {}),
    "error_ok": (case_error("OK"), {"config": False}),
    "error_cancel": (case_error("Cancel"), {"config": False}),
    "dump": (case_dump, {}),
}


def main():
    args = case_arguments(CASES, "--zentrova", "--home-url", "--product-url", "--web-address")
    become_subreaper()
    run, options = CASES[args.case]
    return run_in_session(lambda: Session(args, **options), run, args)


if __name__ == "__main__":
    sys.exit(main())
