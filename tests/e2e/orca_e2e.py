#!/usr/bin/env python3
"""The notification window of the real program as a screen-reader user hears it: Orca, the
desktop's screen reader, runs on the program's desktop and the test reads what it speaks.

Each case starts the desktop of the AT-SPI test (Xvfb, openbox, a private session bus and
the accessibility bus), then speech-dispatcher with espeak-ng writing to ALSA's null device,
then Orca with its debug log written a line at a time (orca_line_buffered.py), and only then
the program, so that Orca hears the window open. Every daemon's settings and runtime files
live in the case's scratch folder. The case reads the "SPEECH OUTPUT" lines of Orca's log,
waiting for each with a deadline, and presses Orca's keys with xdotool as a user would.
When it ends, Orca (which ignores SIGTERM) is killed by its pid after a grace, and every
other process the case started, speech-dispatcher included, is ended by pid.

Usage: orca_e2e.py CASE --zentrova PATH --home-url URL --product-url URL --web-address TEXT
       [--locale NAME] [--cpu-load WORKERS]
Cases: window. --locale is the desktop's locale (C.UTF-8 when not given); Orca speaks its
own words in it. --cpu-load keeps that many CPU workers busy for the case (cpu_load.py).
"""
import os
import re
import subprocess
import sys

from a11y_e2e import APP_NAME, CAPTION, WEB_PAGE, Atspi, Session, node_at
from cpu_load import run_loaded
from desktop_session import XTools, become_subreaper, case_arguments, check, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
# How long Orca and speech-dispatcher may take to start, and Orca to speak after an event,
# on a loaded machine.
START_TIMEOUT_S = 30
SPEAK_TIMEOUT_S = 15
# How long Orca is given to end on its own before it is killed: it ignores SIGTERM.
ORCA_GRACE_S = 1.0

SPEECHD_CONF = """LogLevel 3
LogDir "{log_dir}"
DisableAutoSpawn
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DefaultLanguage "it"
"""


class OrcaLog:
    """Orca's debug log, read as Orca writes it: every line, and the utterances of its
    SPEECH OUTPUT lines."""

    # The utterance is followed by the voice Orca speaks it in, a dict or a list of them
    # ("... 'Chiudi'[{'established': ..."), or None.
    SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\S+)? ?(?:\[?\{'|None)")

    def __init__(self, path):
        self.path = path
        self.lines = []
        self.spoken = []  # every utterance so far, in order
        self.offset = 0
        self.mark_lines = 0
        self.mark_spoken = 0

    def _read(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return
        end = data.rfind(b"\n") + 1  # a line not yet complete is read next time
        self.offset += end
        for line in data[:end].decode("utf-8", "replace").splitlines():
            self.lines.append(line)
            match = self.SPEECH.search(line)
            if match:
                self.spoken.append(match.group(1))

    def mark(self):
        """Starts a new stretch: since() and wait_for() look only at what follows."""
        self._read()
        self.mark_lines = len(self.lines)
        self.mark_spoken = len(self.spoken)

    def since(self):
        """The utterances since the mark."""
        self._read()
        return self.spoken[self.mark_spoken:]

    def lines_since(self):
        self._read()
        return self.lines[self.mark_lines:]

    def wait_for(self, predicate, timeout=SPEAK_TIMEOUT_S):
        """Waits until predicate(utterances since the mark) holds; those utterances."""
        wait_until(lambda: predicate(self.since()), timeout=timeout, step=0.05)
        return self.since()

    def wait_for_line(self, predicate, timeout=SPEAK_TIMEOUT_S):
        """Waits until predicate(log lines since the mark) holds; those lines."""
        wait_until(lambda: predicate(self.lines_since()), timeout=timeout, step=0.05)
        return self.lines_since()


class OrcaSession(Session):
    """The AT-SPI test's session with speech-dispatcher and Orca started before the
    program."""

    def __init__(self, args):
        self.orca = None
        self.speechd = None
        super().__init__(args)

    def _start_program(self, config):
        available = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout
        if self.args.locale.lower().replace("-", "") not in available.lower().split():
            raise RuntimeError(f"the locale {self.args.locale} is not there "
                               "(./scripts/install-deps generates it)")
        self.env["LANG"] = self.args.locale
        self.env["XDG_DATA_HOME"] = os.path.join(self.tmp, "data")
        self._start_speech()
        self._start_orca()
        self.speech.mark()
        super()._start_program(config)

    def _start_speech(self):
        conf_dir = os.path.join(self.env["XDG_CONFIG_HOME"], "speech-dispatcher")
        os.makedirs(os.path.join(conf_dir, "modules"), exist_ok=True)
        log_dir = os.path.join(self.tmp, "speechd-log")
        os.makedirs(log_dir, exist_ok=True)
        with open(os.path.join(conf_dir, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF.format(log_dir=log_dir))
        open(os.path.join(conf_dir, "modules", "espeak-ng.conf"), "w").close()
        socket = os.path.join(self.tmp, "speechd.sock")
        self.env["SPEECHD_ADDRESS"] = "unix_socket:" + socket
        self.speechd = self._spawn(
            ["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir", conf_dir,
             "--communication-method", "unix_socket", "--socket-path", socket,
             "--pid-file", os.path.join(self.tmp, "speechd.pid")],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: os.path.exists(socket) or self.speechd.poll() is not None,
                          timeout=START_TIMEOUT_S) or self.speechd.poll() is not None:
            raise RuntimeError("speech-dispatcher did not start")

    def _start_orca(self):
        log = os.path.join(self.tmp, "orca-debug.log")
        self.speech = OrcaLog(log)
        with open(os.path.join(self.tmp, "orca-stderr.log"), "w") as stderr:
            self.orca = self._spawn(
                ["/usr/bin/python3", os.path.join(HERE, "orca_line_buffered.py"), log,
                 os.path.join(self.tmp, "orca-prefs")],
                env=self.env, stdout=subprocess.DEVNULL, stderr=stderr)
        # Orca says so once it listens ("Screen reader on.").
        if not self.speech.wait_for(lambda spoken: spoken, timeout=START_TIMEOUT_S):
            raise RuntimeError("Orca did not start: " + self.stderr_of_orca())

    def stderr_of_orca(self):
        with open(os.path.join(self.tmp, "orca-stderr.log")) as f:
            return f.read()[-2000:]

    def keys(self, *keys):
        """Presses keys on the program's display as a user does (xdotool key syntax)."""
        XTools(self.env).x(["xdotool", *keys])

    def close(self):
        # Orca ignores SIGTERM: it gets a grace, then SIGKILL, by its pid.
        if self.orca and self.orca.poll() is None:
            self.orca.terminate()
            try:
                self.orca.wait(timeout=ORCA_GRACE_S)
            except subprocess.TimeoutExpired:
                print("Orca outlived SIGTERM; killed")
                self.orca.kill()
                self.orca.wait()
        super().close()
        names = list(self.started.values())
        check(any(n.startswith("speech-dispatch") for n in names) and
              any(n.startswith("python3") for n in names),
              "speech-dispatcher and Orca ran and are ended")


# Orca's words for the roles it names, in the two locales the test runs in. A role's word is
# Orca's vocabulary, not the program's: where Orca's releases word a role differently, each
# of their words is taken ("push button", later "button", untranslated in Italian).
ROLE_WORDS = {
    "C.UTF-8": {"frame": "frame", "section": "section", "push button": ("push button", "button"),
                "link": "link", "label": "label", "image": "image", "status bar": "statusbar",
                "panel": "panel"},
    "it_IT.UTF-8": {"frame": "cornice", "section": "sezione",
                    "push button": ("pulsante", "button"), "link": "collegamento",
                    "label": "etichetta", "image": "immagine", "status bar": "barra di stato",
                    "panel": "pannello"},
}


def role_words(words, role):
    """Every word Orca may say for `role`."""
    word = words[role]
    return (word,) if isinstance(word, str) else word


def says_object(said, words, text, role, label=None):
    """Whether `said` is Orca naming an object: its text and its role, after the text of the
    label that labels it if Orca adds that, with or without a closing full stop."""
    prefix = f"(?:{re.escape(label)} )?" if label else ""
    roles = "|".join(map(re.escape, role_words(words, role)))
    return isinstance(said, str) and re.fullmatch(
        f"{prefix}{re.escape(text)} (?:{roles})\\.?", said) is not None
NEW_VERSION = "Nuova versione: 2.1.0.0"
INSTALLED_VERSION = "Versione in uso: 2.0.3.17"
COMPANY_SITE = "www.example.com/chi siamo"


def orca_key(key):
    """xdotool's arguments for `key` pressed with Orca's modifier (Insert) held."""
    return ["keydown", "Insert", "key", key, "keyup", "Insert"]


def bare_roles(spoken, words):
    """The utterances that are a role and nothing else ("panel.")."""
    roles = {re.escape(w) for role in words for w in role_words(words, role)}
    return [u for u in spoken if re.fullmatch(r"\s*(%s)\s*\.?\s*" % "|".join(roles), u)]


def hears_in_order(spoken, phrases):
    """Whether the utterances, joined, hold `phrases` one after the other."""
    text = " ".join(spoken)
    at = 0
    for phrase in phrases:
        at = text.find(phrase, at)
        if at < 0:
            return False
        at += len(phrase)
    return True


def check_opening(s, words):
    """On opening, without a key: the title, the news, the new and the installed version."""
    heard = [
        (CAPTION + " " + words["frame"], "the window's title"),
        ("Disponibile una nuova versione", "that a new version is available"),
        (NEW_VERSION, "the new version"),
        (INSTALLED_VERSION, "the installed version"),
    ]
    phrases = [phrase for phrase, _ in heard]
    spoken = s.speech.wait_for(lambda spoken: hears_in_order(spoken, phrases))
    print("spoken on opening:", spoken)
    for i, (phrase, why) in enumerate(heard):
        check(hears_in_order(spoken, phrases[:i + 1]), f"on opening Orca says {why}: {phrase!r}")
    check(not bare_roles(spoken, words), f"no bare role is spoken: {bare_roles(spoken, words)}")


def say(s, keys, expected_start):
    """Presses `keys` and returns the first utterance that follows starting with
    `expected_start` (Orca may echo the key first, and speaks of a focus change after the
    key's own handler)."""
    s.speech.mark()
    s.keys(*keys)
    spoken = s.speech.wait_for(lambda spoken: any(u.startswith(expected_start)
                                                  for u in spoken))
    matching = [u for u in spoken if u.startswith(expected_start)]
    return matching[0] if matching else None


# Orca's log frames its handling of a key press; the handler's own speech lies between.
HANDLER_START = re.compile(r"^vvvvv CONSUME ATSPI_KEY_PRESSED_EVENT: '(.*)' \(\d+\) vvvvv$")
HANDLER_END = re.compile(r"^\^\^\^\^\^ CONSUME ATSPI_KEY_PRESSED_EVENT: '(.*)' \(\d+\) \^\^\^\^\^$")
MODIFIERS = ("Insert", "KP_Insert")


def command(s, keys):
    """Presses `keys`, one Orca command, and returns the log lines of its handler (that of
    the last key pressed that is not Orca's modifier), waiting for them to be complete."""
    def handler(lines):
        start = None
        for i, line in enumerate(lines):
            match = HANDLER_START.match(line)
            if match and match.group(1) not in MODIFIERS:
                start = i
            elif start is not None and HANDLER_END.match(line):
                return lines[start + 1:i]
        return None

    s.speech.mark()
    s.keys(*keys)
    s.speech.wait_for_line(lambda lines: handler(lines) is not None or s.app.poll() is not None)
    lines = handler(s.speech.lines_since())
    if lines is None:
        # Nothing after this would tell more; the case ends here.
        raise RuntimeError(f"Orca handled no {keys} (the program's status: {s.app.poll()})")
    return lines


def spoken_in(lines):
    return [m.group(1) for m in map(OrcaLog.SPEECH.search, lines) if m]


def review(s, keys):
    """The one utterance of a flat-review command, or what it said instead."""
    spoken = spoken_in(command(s, keys))
    return spoken[0] if len(spoken) == 1 else spoken


def check_status_bar(s, args, words):
    """Orca's status-bar command (its modifier with Enter on the keypad, pressed twice)
    reads the bottom strip: its role, and what it shows, in order. Whether the links are
    then read one by one as well is the screen reader's choice (Orca 48 passes over links
    in a status bar and reads its name)."""
    shown = ["Zentrova", "Marbelto", args.web_address]
    # The role's word is the release's: Orca 43 says "statusbar" and "barra di stato", Orca 48
    # "status bar" in both languages.
    role_words = {words["status bar"], "status bar", "statusbar"}

    def found(spoken):
        text, at = " ".join(spoken), 0
        for part in shown:
            at = text.find(part, at)
            if at < 0:
                return False
            at += len(part)
        return any(word in text for word in role_words)

    s.speech.mark()
    s.keys("keydown", "Insert", "key", "KP_Enter", "KP_Enter", "keyup", "Insert")
    spoken = s.speech.wait_for(found)
    check(found(spoken), f"the status-bar command reads the bottom strip: {spoken!r}")


def flat_review_lines(words, args):
    """What flat review reads, line by line from the top, and the objects Orca names
    there: (line, [(words to the right, (the object's text, role, label))], why)."""
    return [
        (APP_NAME + ", icona", [(0, (f"{APP_NAME}, icona", "image", None))],
         "the icon, named after the application"),
        (APP_NAME, [], "the application's name"),
        ("Editor di note con foto", [], "its description"),
        (INSTALLED_VERSION, [], "the installed version"),
        ("Produttore: Studio Esempio", [], "the maker"),
        ("Sito web: " + COMPANY_SITE, [(2, (COMPANY_SITE, "link", "Sito web:"))],
         "the company's site, a link"),
        ("Disponibile una nuova versione", [], "the group's title, above its content"),
        (NEW_VERSION, [], "the new version"),
        ("Visita " + WEB_PAGE, [(0, ("Visita " + WEB_PAGE, "link", None))],
         "the web page, a link"),
        ("Chiudi", [(0, ("Chiudi", "push button", None))], "the button"),
        (f"Zentrova Marbelto {args.web_address}",
         [(0, ("Zentrova", "link", None)), (2, (args.web_address, "link", None))],
         "the bottom strip, its links as links and without stray blanks"),
    ]


def check_flat_review(s, args, words):
    command(s, ["key", "KP_Subtract"])  # into flat review
    for index, (line, items, why) in enumerate(flat_review_lines(words, args)):
        # The first line from the top of the window, then each next line.
        said = review(s, orca_key("KP_Home") if index == 0 else ["key", "KP_Page_Up"])
        check(said == line, f"flat review line {index + 1}, {why}: {said!r}")
        for words_in, (text, role, label) in items:
            for _ in range(words_in):
                review(s, ["key", "KP_Right"])
            said = review(s, orca_key("KP_Begin"))
            check(says_object(said, words, text, role, label),
                  f"its object is {text!r}, a {role}: {said!r}")
            for _ in range(words_in):
                review(s, ["key", "KP_Left"])


def click_link(s, window, path, repeat=1):
    """Clicks the link at `path` in `window` with the mouse, `repeat` times in a row."""
    extents = node_at(window, path).get_extents(Atspi.CoordType.SCREEN)
    s.keys("mousemove", "--sync", str(extents.x + 3), str(extents.y + extents.height // 2),
           "click", "--repeat", str(repeat), "--delay", "100", "1")


def pointer(s):
    """Where the pointer is on the program's display: (x, y)."""
    out = XTools(s.env).x(["xdotool", "getmouselocation", "--shell"])
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"])


def check_flat_review_click(s, args, words):
    """Orca's left click on the flat-review item "Visita ..." opens the web page once. Orca
    clicks a second time when it finds the pointer not yet where it aimed, which is likely
    when the pointer starts elsewhere: it is moved one pixel off the item here. A double
    click, two clicks made for sure, opens a link once too."""
    # From the bottom strip, two lines up.
    said = [review(s, ["key", "KP_Home"]) for _ in range(2)][-1]
    check(said == "Visita " + WEB_PAGE, f"flat review is back on the web page: {said!r}")
    window = s.top_level("frame", CAPTION)
    link = node_at(window, "0/8/2").get_extents(Atspi.CoordType.SCREEN)

    def on_link():
        x, y = pointer(s)
        return link.x <= x < link.x + link.width and link.y <= y < link.y + link.height

    command(s, orca_key("KP_Divide"))  # the pointer to the item
    check(wait_until(on_link, timeout=SPEAK_TIMEOUT_S),
          f"Orca routes the pointer onto the link: {pointer(s)}")
    s.keys("mousemove_relative", "--sync", "1", "0")
    clicked = command(s, ["key", "KP_Divide"])  # the click
    # For information: how Orca went about it (its log's words differ between releases).
    print("Orca's click:", [line for line in clicked if "ouse" in line])
    # The click's page first: a repeat of Orca's click would come with it or right after.
    wait_until(lambda: [WEB_PAGE] in s.opened().values(), timeout=SPEAK_TIMEOUT_S)
    click_link(s, window, "1/0", repeat=2)  # "Zentrova", double-clicked
    # A barrier: a click on a third link, after the clicks above in the X server's order.
    # Once its run is on record and no run is under way, so is every run they caused.
    click_link(s, window, "1/2")
    wait_until(lambda: [args.home_url] in s.opened().values(), timeout=SPEAK_TIMEOUT_S)
    wait_until(lambda: not s.opener.busy(), timeout=SPEAK_TIMEOUT_S)
    opened = list(s.opened().values())
    check(opened.count([WEB_PAGE]) == 1, f"Orca's click opens the web page once: {opened!r}")
    check(opened.count([args.product_url]) == 1,
          f"a double click opens the product page once: {opened!r}")
    check(opened.count([args.home_url]) == 1 and len(opened) == 3,
          f"the barrier's page opens, and nothing else: {opened!r}")


def case_window(s, args):
    words = ROLE_WORDS[args.locale]
    s.top_level("frame", CAPTION)
    check_opening(s, words)

    # Orca's commands with Enter come while Panel1 has the focus: on a loaded machine Orca
    # may not claim a key in time and the window then gets it too, which does nothing on
    # Panel1 but would press "Chiudi".
    # Where Am I, on the panel that has the focus, says it all again.
    said = spoken_in(command(s, ["key", "KP_Enter"]))
    # The panel's name and the news it holds; whether Orca names the role too is its own.
    expected = ["Disponibile una nuova versione", f"{NEW_VERSION}.", INSTALLED_VERSION]
    check(hears_in_order(said, expected), f"Where Am I says {expected!r}: {said!r}")
    check_status_bar(s, args, words)

    said = say(s, ["key", "Tab"], "Chiudi")
    check(says_object(said, words, "Chiudi", "push button"), f"after Tab, the button: {said!r}")

    check_flat_review(s, args, words)
    check_flat_review_click(s, args, words)

    s.keys("key", "KP_Subtract")  # out of flat review; the focus is still on "Chiudi"
    s.keys("key", "space")
    check(s.wait_exit(SPEAK_TIMEOUT_S) == 0, "'Chiudi' ends the program with status 0")


CASES = {
    "window": (case_window, {}),
}


def main():
    args = case_arguments(CASES, "--zentrova", "--home-url", "--product-url", "--web-address",
                          optional=("--locale", "--cpu-load"))
    args.locale = args.locale or "C.UTF-8"
    become_subreaper()
    run, options = CASES[args.case]
    return run_loaded(args.cpu_load, lambda: OrcaSession(args, **options), run, args)


if __name__ == "__main__":
    sys.exit(main())
