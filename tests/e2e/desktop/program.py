"""The program as a user runs it: a copy alone beside its configuration, the example
application's configuration and version document, the user's environment, and everything one
case holds (CaseSession)."""
import os
import shutil
import subprocess
import tempfile

from desktop.processes import stop


# Points in the notification window's client area: the button "Chiudi", and the maker's web
# site under "Sito web:", a link.
CHIUDI_BUTTON = (280 + 37, 248 + 12)
COMPANY_SITE_LINK = (88 + 10, 96 + 7)


def version_document(web_page, version="2.1.0.0"):
    """The example application's version document, announcing `version` at `web_page`."""
    return (f"<Fotonota>\n<AppVersAvailable>{version}</AppVersAvailable>\n"
            f"<AppWebPage>{web_page}</AppWebPage>\n</Fotonota>\n")


def session_env(home, runtime_dir=None):
    """A desktop user's environment below `home`: the PATH of the test, a C.UTF-8 locale,
    XDG_RUNTIME_DIR `runtime_dir` (none when None). A sanitized build reads its options
    (leak suppressions among them) from the sanitizer variables, which are passed on."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "XDG_CONFIG_HOME": os.path.join(home, "config"),
           "XDG_CACHE_HOME": os.path.join(home, "cache"), "LANG": "C.UTF-8"}
    if runtime_dir is not None:
        env["XDG_RUNTIME_DIR"] = runtime_dir
    for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


class ProgramCopy:
    """A copy of the program alone in `scratch`/app, beside its ZentrovaConfig.xml (written
    from `fields`, (element, text) pairs in order; none when None) and `icon` if given."""

    def __init__(self, scratch, program, fields=None, icon=None, declaration=False):
        self.dir = os.path.join(scratch, "app")
        os.mkdir(self.dir)
        self.exe = os.path.join(self.dir, "zentrova")
        shutil.copy2(program, self.exe)
        self.config = os.path.join(self.dir, "ZentrovaConfig.xml")
        if fields is not None:
            self.write_config(fields, declaration)
        if icon:
            shutil.copy2(icon, self.dir)
        self.proc = None

    def write_config(self, fields, declaration=False):
        """Writes the configuration; the texts go in as they are, unescaped."""
        head = '<?xml version="1.0" encoding="UTF-8"?>\n' if declaration else ""
        with open(self.config, "w") as f:
            f.write(head + "<ZentrovaConfig>\n"
                    + "".join(f"  <{name}>{text}</{name}>\n" for name, text in fields)
                    + "</ZentrovaConfig>\n")

    def start(self, env, stderr=subprocess.DEVNULL, **popen):
        """Starts the copy; its Popen."""
        self.proc = subprocess.Popen([self.exe], env=env, stdout=subprocess.DEVNULL,
                                     stderr=stderr, **popen)
        return self.proc

    def wait_exit(self, timeout=10):
        """The exit status, or None while it still runs after `timeout` seconds."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        """Kills the program if it still runs, and reaps it."""
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class CaseSession:
    """What one case holds: a scratch folder, the desktop, the version server, the program
    copy and its opener, and the processes the case started itself (`procs`). close() ends
    them, the program first and the display last, and removes the folder."""

    def __init__(self, prefix):
        self.tmp = tempfile.mkdtemp(prefix=prefix)
        self.procs = []
        self.desktop = None
        self.server = None
        self.program = None
        self.opener = None
        self.app = None

    def guard(self, start, *args):
        """Runs start(*args); when it fails, closes what it had started and fails on."""
        try:
            start(*args)
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.program:
            self.program.stop()
        if self.opener:
            self.opener.close()
        for proc in reversed(self.procs):
            stop(proc)
        self.close_display()
        if self.server:
            self.server.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def close_display(self):
        if self.desktop:
            self.desktop.close()


def fotonota_fields(url, **changes):
    """The configuration of the example application, checking `url`; `changes` replace or
    (with None) leave out elements."""
    fields = {"AppName": "Fotonota", "AppDesc": "Editor di note con foto",
              "AppVersLocal": "2.0.3.17", "AppIcon": "fotonota.png",
              "CompanyName": "Studio Esempio", "CompanyWebsite": "http://www.example.com",
              "AppUrlChk": url}
    fields.update(changes)
    return [(name, text) for name, text in fields.items() if text is not None]
