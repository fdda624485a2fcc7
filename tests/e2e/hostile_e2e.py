#!/usr/bin/env python3
"""The built program against hostile servers and bad local files.

Each case copies the program alone into a new folder beside a configuration file, starts
a virtual X display (Xvfb) of its own and, where the case needs one, a raw-socket server
on 127.0.0.1 with a port the kernel picks, runs the program and watches how it ends:

  box     an error message box titled "Zentrova" appears; it is answered (Escape is
          Cancel, Return is OK) and the program must then end;
  silent  the program ends by itself without any window;
  window  the notification window appears (a newer version is announced); the suite presses
          its button "Chiudi" and the program must then end.

In every case the exit status must be 0, the run must end within the case's time bound
(a hang guard, not a speed test), no process of the program may be left, and its peak
resident memory (ru_maxrss) must stay within the case's bound, which is proportional to
what the server really sent.

  hostile_e2e.py --program PATH [--short-deadline-program PATH] [--box-spy LIB] --case NAME
                                              run one case; the rows that wait out the
                                              deadline run the test build with an 8 s one

With --box-spy (the library built from hostile_box_spy.cpp), the box's title and text are
recorded from inside the program and must be exactly the text the program's own
ErrorBoxText makes of the case's message, as the error_box_text tool named by
ZENTROVA_ERROR_BOX_TEXT prints it (the test list sets it).
  hostile_e2e.py --list                       list the cases

With --tls (a program built with the TLS layer), the https cases are listed and run: each
makes a test CA and certificates with the openssl command line, serves TLS with Python's
ssl module, and starts the program with SSL_CERT_FILE naming that CA. Without it, the one
https case expects the https URL to be refused.
"""

import argparse
import base64
import fcntl
import os
import pwd
import resource
import shutil
import signal
import ssl
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

from desktop_session import SOURCE_DIR, RawServer, VirtualDisplay, reset, wait_acknowledged

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
from test_ca import TestCa  # noqa: E402  (the one test authority, found through the path above)

MIB = 1024 * 1024
# The program's own time-outs: 30 s to connect and 30 s of silence while reading.
PROGRAM_TIMEOUT_S = 30

# The deadline for the whole check (HEAD, GET, signature), and the limits on one answer.
CHECK_DEADLINE_S = 120
CHECK_TIMED_OUT = ("Update check timed out: the server took longer than the limit of %d seconds for "
                   "the whole check." % CHECK_DEADLINE_S)
BODY_TOO_LARGE = "Response too large: the server sent a body over the limit of 64 MiB."
TEXT_TOO_LARGE = "Response too large: the server's document makes a text over the limit of 64 MiB."
# A byte that decodes to four characters in this charset.
FOURFOLD = (b"TSCII", b"\x82")
TOO_MANY_HEADER_LINES = "Response header too large: the server sent over the limit of 500000 header lines."
HEADER_TOO_LARGE = "Response header too large: the server sent header lines over the limit of 16 MiB."
# No answer may take the program over 256 MiB: what an answer may add to the base.
ANSWER_MIB = 256 - 64

APP_NAME = "Hostile"
LOCAL_VERSION = "1.0.0.0"
DOC_SAME = b"<AppVersAvailable>1.0.0.0</AppVersAvailable><AppWebPage>http://x/</AppWebPage>"

OK_EMPTY = b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"


# ---------------------------------------------------------------- handlers

def head_ok_then(get_reply):
    """HEAD gets an empty 200 and keeps the connection; GET is answered by get_reply."""
    def handler(server, conn, method, request, index):
        if method == "HEAD":
            server.send(conn, OK_EMPTY)
            return True
        get_reply(server, conn, request)
        return False
    return handler


def same_version_reply(server, conn, request):
    server.send(conn, b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(DOC_SAME) + DOC_SAME)


def never_answers(server, conn, method, request, index):
    server.stopping.wait(PROGRAM_TIMEOUT_S + 30)
    return False


def one_byte_a_second(server, conn, request):
    server.drip(conn, b"HTTP/1.1 404 X\r\n\r\n", 1.0)


def long_header(length):
    """A HEAD answer with one header line of `length` bytes before its line feed."""
    def handler(server, conn, method, request, index):
        if method != "HEAD":
            same_version_reply(server, conn, request)
            return False
        # "X: " + filler + CR = length bytes, then the LF.
        line = b"X: " + b"a" * (length - 4) + b"\r\n"
        assert len(line) == length + 1
        server.send(conn, b"HTTP/1.1 200 OK\r\n" + line + b"Content-Length: 0\r\n\r\n")
        return True
    return handler


def million_header_lines(server, conn, request):
    lines = b"".join(b"X-%07d: v\r\n" % i for i in range(1000000))
    server.send(conn, b"HTTP/1.1 200 OK\r\n" + lines + b"Content-Length: %d\r\n\r\n" % len(DOC_SAME) + DOC_SAME)


def huge_chunk(server, conn, request):
    server.send(conn, b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n" + DOC_SAME)
    for _ in range(16):
        server.send(conn, b"z" * 65536)


def content_length(value):
    def reply(server, conn, request):
        server.send(conn, b"HTTP/1.1 200 OK\r\nContent-Length: " + value + b"\r\n\r\n" + DOC_SAME)
    return reply


def announced_not_sent(server, conn, request):
    server.send(conn, b"HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n" + DOC_SAME)
    server.send(conn, b"f" * MIB)


def big_body(size):
    def reply(server, conn, request):
        server.send(conn, b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size + DOC_SAME)
        block = b"0123456789abcdef" * 65536
        left = size - len(DOC_SAME)
        while left > 0:
            server.send(conn, block[:min(left, len(block))])
            left -= min(left, len(block))
    return reply


def body_in_charset(size, charset, unit, status=b"200 OK"):
    """An answer of `size` body bytes in `charset`: the document, then `unit` again and again
    (written piece by piece, so that the test itself stays small)."""
    def reply(server, conn, request):
        server.send(conn, b"HTTP/1.1 %s\r\nContent-Type: text/plain; charset=%s\r\n"
                          b"Content-Length: %d\r\n\r\n" % (status, charset, size) + DOC_SAME)
        block = unit * (MIB // len(unit))
        left = size - len(DOC_SAME)
        while left > 0:
            server.send(conn, block[:min(left, len(block))])
            left -= min(left, len(block))
    return reply


def endless(first, block):
    """A reply that sends `first`, then `block` again and again until the program hangs up."""
    def reply(server, conn, request):
        server.send(conn, first)
        while not server.stopping.is_set():
            server.send(conn, block)
    return reply


def endless_header_lines(make_line):
    """A HEAD answer whose header lines never end; make_line(i) gives the i-th."""
    def handler(server, conn, method, request, index):
        server.send(conn, b"HTTP/1.1 200 OK\r\n")
        i = 0
        while not server.stopping.is_set():
            server.send(conn, b"".join(make_line(i + k) for k in range(4096)))
            i += 4096
        return False
    return handler


def drip_after_status_line(pause_s, count):
    """The status line at once, then `count` bytes of a header line, one every `pause_s`:
    each wait is well inside the 30 s time-out, so only the deadline for the whole check can
    end it; then the rest of the answer."""
    def reply(server, conn, request):
        server.send(conn, b"HTTP/1.1 200 OK\r\n")
        server.drip(conn, b"X-Slow: " + b"s" * (count - 8) + b"\r", pause_s)
        server.send(conn, b"\nContent-Length: %d\r\n\r\n" % len(DOC_SAME) + DOC_SAME)
    return reply


def reset_mid_body(server, conn, request):
    server.send(conn, b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + DOC_SAME + b"r" * 50000)
    wait_acknowledged(conn)
    reset(conn)


GARBAGE = b"SSH-2.0-OpenSSH_9.2p1 Debian-2"


def garbage_status(server, conn, method, request, index):
    """Another kind of server on the port: its greeting instead of a status line."""
    server.send(conn, GARBAGE + b"\r\n")
    return False


def head_with_header(make_lines):
    """HEAD gets a 200 with the header lines make_lines() gives (built only when needed, so
    that the test's own memory stays small while the program starts)."""
    def handler(server, conn, method, request, index):
        if method != "HEAD":
            server.get_request = request
            same_version_reply(server, conn, request)
            return False
        server.send(conn, b"HTTP/1.1 200 OK\r\n" + make_lines() + b"Content-Length: 0\r\n\r\n")
        return True
    return handler


def cookie_lines(count):
    return b"".join(b"Set-Cookie: c%d=v%d; Path=/\r\n" % (i, i) for i in range(count))


def set_cookies_in_both_answers(count):
    """HEAD and GET each set `count` cookies of their own (the most that fit in one answer's
    header), the GET's after its Cookie line is recorded."""
    def handler(server, conn, method, request, index):
        first = 0 if method == "HEAD" else count
        lines = b"".join(b"Set-Cookie: c%d=v; Path=/\r\n" % i for i in range(first, first + count))
        body = b"" if method == "HEAD" else DOC_SAME
        if method != "HEAD":
            server.get_request = request
        server.send(conn, b"HTTP/1.1 200 OK\r\n" + lines + b"Content-Length: %d\r\n\r\n" % len(body) + body)
        return method == "HEAD"
    return handler


def cookies_then(count, get_reply):
    """HEAD sets `count` cookies; the GET, which carries them back, is answered by get_reply."""
    def handler(server, conn, method, request, index):
        if method != "HEAD":
            get_reply(server, conn, request)
            return False
        server.send(conn, b"HTTP/1.1 200 OK\r\n" + cookie_lines(count) + b"Content-Length: 0\r\n\r\n")
        return True
    return handler


NEWER_VERSION = b"<AppVersAvailable>2.0.0.0</AppVersAvailable>"


def newer_with_web_page(size, document_size=0):
    """The GET's answer: a UTF-8 document that announces a newer version and a web page of
    `size` bytes, so that the window shows them, then "a" up to `document_size` bytes."""
    def reply(server, conn, request):
        page = b"http://x/" + b"p" * (size - 9)
        document = NEWER_VERSION + b"<AppWebPage>" + page + b"</AppWebPage>"
        total = max(len(document), document_size)
        server.send(conn, b"HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                          b"Content-Length: %d\r\n\r\n" % total + document)
        left = total - len(document)
        block = b"a" * MIB
        while left > 0:
            server.send(conn, block[:min(left, MIB)])
            left -= min(left, MIB)
    return reply


def cookie_values(first, count, size):
    """`count` Set-Cookie lines from c`first` on, each with a value of `size` bytes."""
    return b"".join(b"Set-Cookie: c%d=%s; Path=/\r\n" % (i, b"w" * size)
                    for i in range(first, first + count))


def cookies_then_replaced(head_lines, get_lines, body):
    """HEAD sets the cookies head_lines() gives; the GET's answer replaces some with the
    lines get_lines() gives, then sends its body as body(server, conn, request) does, minus
    its status line: that reply's own head lines come after these."""
    def handler(server, conn, method, request, index):
        if method == "HEAD":
            server.send(conn, b"HTTP/1.1 200 OK\r\n" + head_lines() + b"Content-Length: 0\r\n\r\n")
            return True
        server.get_request = request
        class Prefixed:
            """The reply's connection, with the cookie lines put behind its status line."""
            first = True
            def sendall(self, data):
                if self.first:
                    self.first = False
                    status, rest = data.split(b"\r\n", 1)
                    lines = get_lines()
                    server.sent += len(lines)
                    data = status + b"\r\n" + lines + rest
                conn.sendall(data)
        body(server, Prefixed(), request)
        return False
    return handler


def cookie_line_within(limit):
    def check(server):
        request = getattr(server, "get_request", b"")
        cookie = [l for l in request.split(b"\r\n") if l.startswith(b"Cookie: ")]
        size = len(cookie[0]) if cookie else 0
        return None if 0 < size <= limit else "the GET's Cookie line has %d bytes" % size
    return check


def cookie_pairs_sent(count):
    def check(server):
        request = getattr(server, "get_request", b"")
        cookie = [l for l in request.split(b"\r\n") if l.startswith(b"Cookie: ")]
        pairs = len(cookie[0].split(b"; ")) if cookie else 0
        return None if pairs == count else "the GET carried %d cookies, expected %d" % (pairs, count)
    return check


def cookies_came_back(count):
    def check(server):
        request = getattr(server, "get_request", b"")
        cookie = [l for l in request.split(b"\r\n") if l.startswith(b"Cookie: ")]
        if len(cookie) != 1:
            return "the GET carried no Cookie line"
        pairs = cookie[0][len(b"Cookie: "):].split(b"; ")
        if len(pairs) != count or pairs[0] != b"c0=v0" or pairs[-1] != b"c%d=v%d" % (count - 1, count - 1):
            return "the GET's Cookie line has %d pairs, expected %d in order" % (len(pairs), count)
        return None
    return check


# ---------------------------------------------------------------- local files

def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + b"\x80\x40\x20" * width for _ in range(height)) if width * height < 4096 else b""
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def config_bytes(url, icon=""):
    return ("<?xml version=\"1.0\"?>\r\n<Config>\r\n<AppIcon>%s</AppIcon>\r\n"
            "<AppVersLocal>%s</AppVersLocal>\r\n<AppName>%s</AppName>\r\n"
            "<AppDesc>d</AppDesc>\r\n<CompanyName>c</CompanyName>\r\n"
            "<CompanyWebsite>w</CompanyWebsite>\r\n<AppUrlChk>%s</AppUrlChk>\r\n</Config>\r\n"
            % (icon, LOCAL_VERSION, APP_NAME, url)).encode()


def signed_config(url):
    """The configuration with a publisher's key (a well-formed one that signed nothing here):
    the check asks for the signature after the document."""
    key = base64.b64encode(b"Ed" + bytes(range(40))).decode()
    return config_bytes(url).replace(b"</Config>", b"<AppPubKey>%s</AppPubKey>\r\n</Config>"
                                     % key.encode())


def document_then_signature(document_reply, signature_reply):
    """HEAD gets an empty 200; the GET of the document is answered by document_reply on the
    kept connection, the GET of its signature by signature_reply."""
    def handler(server, conn, method, request, index):
        if method == "HEAD":
            server.send(conn, OK_EMPTY)
            return True
        if b".minisig " in request.split(b"\r\n", 1)[0]:
            signature_reply(server, conn, request)
            return False
        document_reply(server, conn, request)
        return True
    return handler


SIGNATURE_TOO_LARGE = ('Malformed signature: "version.xml.minisig" is larger than 4 KiB, and a '
                       "minisign signature file is about 300 bytes.")


# ---------------------------------------------------------------- cases

class Case:
    def __init__(self, name, outcome, handler=None, seconds=20, mib=0, config=None,
                 icon=None, prepare=None, as_nobody=False, answer="Escape", check=None,
                 max_connections=4, message=None, tls=None, scheme="http", sanitized_mib=None,
                 short_deadline=False):
        self.name = name
        self.outcome = outcome          # "box", "silent" or "window"
        self.handler = handler          # server handler, or None for no server
        self.seconds = seconds          # hang guard for the whole run
        self.mib = mib                  # memory allowed on top of the base, in MiB
        # What the sanitizer build may use instead, where its redzones and its quarantine of
        # freed memory weigh more than the answer itself; the plain build holds `mib`.
        self.sanitized_mib = mib if sanitized_mib is None else sanitized_mib
        self.config = config            # function(url) -> bytes, or None for the default
        self.icon = icon                # (file name, bytes or callable(path)) or None
        self.prepare = prepare          # function(dir, url) run before the program starts
        self.as_nobody = as_nobody
        self.answer = answer
        self.check = check              # function(server) -> error text or None
        self.max_connections = max_connections
        self.message = message          # the box's message; {dir} is the program's folder
        self.tls = tls                  # function(TestCa) -> server ssl.SSLContext, or None
        self.scheme = scheme            # of the URL in the configuration
        self.short_deadline = short_deadline  # run the test build with SHORT_DEADLINE_S


def write_config_dir(path, url):
    os.remove(os.path.join(path, "ZentrovaConfig.xml"))
    os.mkdir(os.path.join(path, "ZentrovaConfig.xml"))


def write_big_config(path, url):
    """The usual tags, then 100 MiB of comment lines of 1 KiB (written piece by piece, so
    that the test itself stays small)."""
    line = b"<!-- padding " + b"p" * 1006 + b" -->\n"
    with open(os.path.join(path, "ZentrovaConfig.xml"), "wb") as f:
        f.write(config_bytes(url))
        for _ in range(100):
            f.write(line * 1024)


def make_fifo(path):
    os.mkfifo(path)


def make_dir(path):
    os.mkdir(path)


CONFIG_MESSAGE = 'Unable to open file "{dir}/ZentrovaConfig.xml"'


def box_text(message):
    """The text of the error message box for an error message, as the program makes it: the
    error_box_text tool built beside it (ZENTROVA_ERROR_BOX_TEXT names it)."""
    tool = os.environ["ZENTROVA_ERROR_BOX_TEXT"]
    made = subprocess.run([tool, message], capture_output=True, check=True, timeout=30)
    return made.stdout.decode("utf-8", "replace")


CASES = [
    # Hostile servers.
    Case("never_answers", "box", never_answers, seconds=PROGRAM_TIMEOUT_S + 30, message="Read timed out."),
    Case("one_byte_a_second", "box", head_ok_then(one_byte_a_second), seconds=60, message="HTTP/1.1 404 X"),
    Case("header_line_16384", "silent", long_header(16384)),
    Case("header_line_16385", "box", long_header(16385), message="Max line length exceeded."),
    Case("million_header_lines", "box", head_ok_then(million_header_lines), seconds=60, mib=ANSWER_MIB,
         message=TOO_MANY_HEADER_LINES),
    Case("200k_header_lines", "silent", head_with_header(lambda: b"".join(b"X-%07d: v\r\n" % i for i in range(200000))),
         seconds=60, mib=ANSWER_MIB),
    Case("chunk_size_ffffffffffffffff", "box", head_ok_then(huge_chunk), mib=16, message=BODY_TOO_LARGE),
    Case("content_length_negative", "silent", head_ok_then(content_length(b"-5"))),
    Case("content_length_not_a_number", "silent", head_ok_then(content_length(b"12abc"))),
    Case("gib_announced_not_sent", "box", head_ok_then(announced_not_sent), mib=16, message=BODY_TOO_LARGE),
    Case("body_16_mib_sent", "silent", head_ok_then(big_body(16 * MIB)), seconds=60, mib=5 * 16),
    Case("body_300_mib_sent", "box", head_ok_then(big_body(300 * MIB)), seconds=120, mib=ANSWER_MIB,
         message=BODY_TOO_LARGE),
    # The text a body makes has the body's limit: a charset that gives four characters for a
    # byte reaches it with a quarter of the body's limit, and a longer body fails at once.
    Case("body_64_mib_utf8", "silent", head_ok_then(body_in_charset(64 * MIB, b"utf-8", "\u00e9".encode())),
         seconds=60, mib=ANSWER_MIB),
    # Under the sanitizers the freed body and text sit in the quarantine: about 315 MiB there.
    Case("body_16_mib_fourfold_text", "silent", head_ok_then(body_in_charset(16 * MIB, *FOURFOLD)),
         seconds=60, mib=ANSWER_MIB, sanitized_mib=320),
    Case("body_17_mib_fourfold_text", "box", head_ok_then(body_in_charset(17 * MIB, *FOURFOLD)),
         seconds=60, mib=ANSWER_MIB, message=TEXT_TOO_LARGE),
    Case("body_64_mib_fourfold_text", "box", head_ok_then(body_in_charset(64 * MIB, *FOURFOLD)),
         seconds=60, mib=ANSWER_MIB, message=TEXT_TOO_LARGE),
    # What one check holds at once: the most cookies the store keeps, and a document text at
    # its limit, held by the window and looked through.
    Case("most_cookies_and_64_mib_text", "silent",
         cookies_then(250000, body_in_charset(64 * MIB, b"utf-8", b"a")), seconds=90, mib=ANSWER_MIB,
         sanitized_mib=640),
    # With a key, a third answer: the largest document, then a signature that never ends.
    # The signature is not read past its few KiB while the document is held.
    Case("signed_64_mib_document_and_endless_signature", "box",
         document_then_signature(body_in_charset(64 * MIB, b"utf-8", b"a"),
                                 endless(b"HTTP/1.1 200 OK\r\n\r\n", b"s" * MIB)),
         config=signed_config, seconds=90, mib=ANSWER_MIB, sanitized_mib=640,
         message=SIGNATURE_TOO_LARGE),
    # An error's body only gives the error a text that nothing shows: it is read, not held.
    Case("error_body_64_mib", "box", head_ok_then(body_in_charset(64 * MIB, b"utf-8", b"e", b"404 Not Found")),
         seconds=60, mib=16, message="HTTP/1.1 404 Not Found"),
    # An answer that never ends, or announces more than it may, ends at its limit.
    Case("endless_body", "box", head_ok_then(endless(b"HTTP/1.1 200 OK\r\n\r\n", b"e" * MIB)), seconds=60,
         mib=ANSWER_MIB, message=BODY_TOO_LARGE),
    Case("endless_chunked_body", "box",
         head_ok_then(endless(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", b"10000\r\n" + b"c" * 65536 + b"\r\n")),
         seconds=60, mib=ANSWER_MIB, message=BODY_TOO_LARGE),
    Case("endless_header_lines", "box", endless_header_lines(lambda i: b"X-%d: v\r\n" % i), seconds=60,
         mib=ANSWER_MIB, message=TOO_MANY_HEADER_LINES),
    Case("endless_set_cookie_lines", "box", endless_header_lines(lambda i: b"Set-Cookie: c%d=v%d; Path=/\r\n" % (i, i)),
         seconds=60, mib=ANSWER_MIB, message=HEADER_TOO_LARGE),
    Case("content_length_10_gb", "box", head_ok_then(content_length(b"10000000000")), mib=16,
         message=BODY_TOO_LARGE),
    Case("reset_mid_body", "box", head_ok_then(reset_mid_body), message="Socket Error # 104\r\nConnection reset by peer."),
    Case("garbage_status_line", "box", garbage_status, message=GARBAGE.decode()),
    Case("set_cookie_1_mib", "box", head_with_header(lambda: b"Set-Cookie: a=" + b"b" * MIB + b"\r\n"), mib=8, message="Max line length exceeded."),
    # Quadratic cookie storage would take minutes here; linear takes about a second.
    Case("200k_set_cookie_lines", "silent", head_with_header(lambda: cookie_lines(200000)),
         seconds=60, mib=400, check=cookies_came_back(200000)),
    # Cookies from every answer of one check: the store keeps at most 250,000.
    # Under the sanitizers each of the million small strings carries its redzones, and the
    # freed header lines sit in the quarantine: about 530 MiB there, 166 MiB in the plain build.
    Case("450k_cookies_in_head_and_get", "silent", set_cookies_in_both_answers(450000), seconds=90,
         mib=ANSWER_MIB, sanitized_mib=640, check=cookie_pairs_sent(250000)),
    # A server's text in the window: a label shows a few hundred characters of it, however
    # long, and the window appears as designed (1,262 MiB for 32 MiB before the labels cut).
    Case("caption_1_mib", "window", head_ok_then(newer_with_web_page(MIB)), seconds=60,
         mib=ANSWER_MIB),
    Case("caption_32_mib", "window", head_ok_then(newer_with_web_page(32 * MIB)), seconds=60,
         mib=ANSWER_MIB),
    # The store's bytes: 250,000 small cookies, then a thousand replaced by 16 KB values, and
    # the largest document. The store keeps 8 MiB of them; the rest are dropped (285 MiB
    # before, with a 29.6 MB Cookie line).
    Case("cookie_bytes_and_64_mib_text", "silent",
         cookies_then_replaced(lambda: cookie_lines(250000), lambda: cookie_values(0, 1000, 16000),
                               body_in_charset(64 * MIB, b"utf-8", b"a")),
         seconds=90, mib=ANSWER_MIB, sanitized_mib=640),
    # Every limit at once: the store full of cookies and bytes (so the GET's Cookie line is
    # at the store's limit), replacements in the GET's answer, the largest document with a
    # newer version and a 1 MiB web page, shown in the window.
    Case("every_limit_at_once", "window",
         cookies_then_replaced(lambda: cookie_lines(250000) + cookie_values(250000, 450, 16000),
                               lambda: cookie_values(0, 900, 16000),
                               newer_with_web_page(MIB, 64 * MIB)),
         seconds=90, mib=ANSWER_MIB, sanitized_mib=640, check=cookie_line_within(9 * MIB)),
    Case("five_thousand_cookies", "silent", head_with_header(lambda: cookie_lines(5000)), mib=64,
         check=cookies_came_back(5000)),
    Case("box_answered_ok", "box", garbage_status, answer="Return", message=GARBAGE.decode()),
    # Bad local input.
    Case("config_missing", "box", config=lambda url: None, message=CONFIG_MESSAGE),
    Case("config_empty", "box", config=lambda url: b"", message="Unknown Protocol"),
    Case("config_binary", "box", config=lambda url: bytes((i * 37 + 11) & 0xFF for i in range(65536)), message="Unknown Protocol"),
    Case("config_100_mib", "silent", head_ok_then(same_version_reply), prepare=write_big_config,
         seconds=60, mib=5 * 100),
    Case("config_is_directory", "box", prepare=write_config_dir, message=CONFIG_MESSAGE),
    Case("config_unreadable", "box", head_ok_then(same_version_reply), as_nobody=True,
         prepare=lambda path, url: os.chmod(os.path.join(path, "ZentrovaConfig.xml"), 0), message=CONFIG_MESSAGE),
    Case("config_locked", "box", head_ok_then(same_version_reply), prepare="lock", message=CONFIG_MESSAGE),
    Case("icon_truncated", "box", head_ok_then(same_version_reply), icon=("icon.png", png(16, 16)[:40]), message="Unable to read image data"),
    Case("icon_zero_bytes", "box", head_ok_then(same_version_reply), icon=("icon.png", b""), message="Unable to read image data"),
    Case("icon_directory", "silent", head_ok_then(same_version_reply), icon=("icon.png", make_dir)),
    Case("icon_fifo", "box", head_ok_then(same_version_reply), icon=("icon.png", make_fifo), message='Unable to open file "{dir}/icon.png"'),
    Case("icon_image_bomb", "box", head_ok_then(same_version_reply), icon=("icon.png", png(100000, 100000)), message="Unable to read image data"),
]


# ---------------------------------------------------------------- https

LOOPBACK_SAN = "IP:127.0.0.1,DNS:localhost"


def tls_server(make_certificate, old_protocols=False):
    """A function(ca) giving the server's TLS context with the certificate
    make_certificate(ca) returns; with old_protocols, TLS 1.0 and 1.1 only."""
    def make(ca):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*make_certificate(ca))
        if old_protocols:
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
            context.minimum_version = ssl.TLSVersion.MINIMUM_SUPPORTED
            context.maximum_version = ssl.TLSVersion.TLSv1_1
        return context
    return make


def valid(ca):
    return ca.issue(LOOPBACK_SAN)


def raw_handler(act):
    """A handler that gets the bare connection before any request is read: for servers that
    misbehave during the handshake. act(server, conn) does what the server does."""
    act.raw = True
    return act


@raw_handler
def plain_http_server(server, conn):
    """A plain web server on the https port: it takes the handshake message for a bad
    request, answers 400 and closes."""
    conn.settimeout(10)
    try:
        conn.recv(65536)
    except OSError:
        return
    server.send(conn, b"HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\nContent-Length: 0\r\n"
                      b"Connection: close\r\n\r\n")


@raw_handler
def close_mid_handshake(server, conn):
    """Takes in the program's first handshake message, then closes."""
    conn.settimeout(10)
    try:
        conn.recv(65536)
    except OSError:
        pass


def secure_cookie(server, conn, method, request, index):
    """HEAD sets a Secure cookie and a plain one; the GET's request is kept."""
    if method == "HEAD":
        server.send(conn, b"HTTP/1.1 200 OK\r\nSet-Cookie: s=1; Secure\r\nSet-Cookie: p=1\r\n"
                          b"Content-Length: 0\r\n\r\n")
        return True
    server.get_request = request
    same_version_reply(server, conn, request)
    return False


def cookie_line_is(expected):
    def check(server):
        request = getattr(server, "get_request", b"")
        lines = [l for l in request.split(b"\r\n") if l.startswith(b"Cookie: ")]
        got = lines[0][len(b"Cookie: "):] if lines else None
        if got != expected:
            return "the GET's Cookie line holds %r, expected %r" % (got, expected)
        return None
    return check


def one_connection(server):
    if server.handshakes != 1:
        return "%d TLS connections for the HEAD and the GET, expected 1" % server.handshakes
    return None


UNTRUSTED = ("Certificate not trusted: no authority this system trusts has signed the server's "
             "certificate.")
EXPIRED = ("Certificate expired or not yet valid: check the server's certificate and this "
           "computer's date.")
HANDSHAKE_FAILED = "TLS handshake failed: the server does not speak TLS 1.2 or newer on this port."

TLS_CASES = [
    Case("https_valid_certificate", "silent", head_ok_then(same_version_reply), scheme="https",
         tls=tls_server(valid), check=one_connection),
    Case("https_other_host", "box", head_ok_then(same_version_reply), scheme="https",
         tls=tls_server(lambda ca: ca.issue("DNS:updates.example.org,IP:127.0.0.2")),
         message="Certificate issued for another host: it does not name 127.0.0.1."),
    Case("https_expired", "box", head_ok_then(same_version_reply), scheme="https",
         tls=tls_server(lambda ca: ca.issue(LOOPBACK_SAN, "20200101000000Z", "20200201000000Z")),
         message=EXPIRED),
    Case("https_self_signed", "box", head_ok_then(same_version_reply), scheme="https",
         tls=tls_server(lambda ca: ca.self_signed(LOOPBACK_SAN)), message=UNTRUSTED),
    Case("https_tls10_11_only", "box", head_ok_then(same_version_reply), scheme="https",
         tls=tls_server(valid, old_protocols=True), message=HANDSHAKE_FAILED),
    Case("https_plain_http_server", "box", plain_http_server, scheme="https",
         message=HANDSHAKE_FAILED),
    Case("https_handshake_never_completes", "box", never_answers, scheme="https",
         seconds=PROGRAM_TIMEOUT_S + 30, message="Connect timed out."),
    Case("https_closed_mid_handshake", "box", close_mid_handshake, scheme="https",
         message="Connection closed during the TLS handshake."),
    Case("https_secure_cookie_sent", "silent", secure_cookie, scheme="https",
         tls=tls_server(valid), check=cookie_line_is(b"s=1; p=1")),
    Case("http_secure_cookie_kept_back", "silent", secure_cookie, check=cookie_line_is(b"p=1")),
]

# Without the TLS layer an https URL is refused before any connection.
NO_TLS_CASES = [
    Case("https_without_tls_layer", "box", head_ok_then(same_version_reply), scheme="https",
         check=lambda server: "a connection was made" if server.requests else None,
         message="IOHandler value is not valid"),
]


# ---------------------------------------------------------------- the deadline

# The test build of the program (zentrova_short_deadline) ends the whole check after this.
SHORT_DEADLINE_S = 8
SHORT_TIMED_OUT = CHECK_TIMED_OUT.replace("%d seconds" % CHECK_DEADLINE_S, "%d seconds" % SHORT_DEADLINE_S)


class Channel:
    """One connection's bytes, plain or with TLS run by hand (ssl.SSLObject over memory
    buffers), so that the handler decides how the bytes go out on the wire: a whole TLS
    record one byte at a time, say."""

    def __init__(self, server, conn, tls):
        self.server = server
        self.conn = conn
        self.tls = None
        conn.settimeout(10)
        if tls:
            self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
            self.tls = server.tls.wrap_bio(self.incoming, self.outgoing, server_side=True)
            self._until_done(self.tls.do_handshake)

    def _until_done(self, step):
        while True:
            try:
                result = step()
                self.server.send(self.conn, self.outgoing.read())
                return result
            except ssl.SSLWantReadError:
                self.server.send(self.conn, self.outgoing.read())
                data = self.conn.recv(65536)
                if not data:
                    raise OSError("closed by the program")
                self.incoming.write(data)

    def read_request(self):
        """Reads up to the empty line that ends a request (looking only at what is new)."""
        pieces = []
        tail = b""
        while b"\r\n\r\n" not in tail:
            chunk = (self._until_done(lambda: self.tls.read(65536)) if self.tls
                     else self.conn.recv(65536))
            if not chunk:
                raise OSError("closed by the program")
            pieces.append(chunk)
            tail = tail[-3:] + chunk
        return b"".join(pieces)

    def wire_bytes(self, data):
        """What `data` becomes on the wire: itself, or TLS records (one up to 16 KiB)."""
        if not self.tls:
            return data
        self.tls.write(data)
        return self.outgoing.read()

    def send(self, data):
        self.server.send(self.conn, self.wire_bytes(data))


def own_tls_handler(act):
    """A raw handler (see raw_handler) that runs TLS itself, through a Channel."""
    act.raw = True
    act.own_tls = True
    return act


def trickled_answer(tls, pause_s):
    """Answers the HEAD in one piece, over https one TLS record, that goes out a byte every
    `pause_s`: each byte comes well inside the read time-out, but over https no byte of the
    answer can be read before the whole record is in. Then answers the GET at once."""
    @own_tls_handler
    def handler(server, conn):
        channel = Channel(server, conn, tls)
        channel.read_request()
        server.drip(conn, channel.wire_bytes(OK_EMPTY), pause_s)
        channel.read_request()
        channel.send(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(DOC_SAME) + DOC_SAME)
    return handler


def long_request_reader(tls, bytes_per_s):
    """Sets cookies in the HEAD's answer that make the GET's request some 15 MiB long, then
    takes that request in at `bytes_per_s` (None: at once, and answers it). A slow reader
    gives each of the program's writes room well inside the time-out, but the request as a
    whole cannot go out before the deadline."""
    @own_tls_handler
    def handler(server, conn):
        channel = Channel(server, conn, tls)
        channel.read_request()
        cookies = b"".join(b"Set-Cookie: c%d=%s\r\n" % (i, b"v" * 3000) for i in range(5000))
        channel.send(b"HTTP/1.1 200 OK\r\n" + cookies + b"Content-Length: 0\r\n\r\n")
        if bytes_per_s is None:
            channel.read_request()
            channel.send(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(DOC_SAME) + DOC_SAME)
            return
        while not server.stopping.wait(0.1):
            if not conn.recv(bytes_per_s // 10):
                return
    return handler


def deadline_cases(tls):
    """Each way of holding the check, over http or https: within the short deadline (the
    check ends silently) and past it (the deadline's box)."""
    scheme = "https" if tls else "http"
    prefix = scheme + "_"
    common = dict(seconds=SHORT_DEADLINE_S + 30, short_deadline=True, scheme=scheme,
                  tls=tls_server(valid) if tls else None)
    return [
        Case(prefix + "answer_trickled_within_deadline", "silent", trickled_answer(tls, 0.05), **common),
        Case(prefix + "answer_trickled_past_deadline", "box", trickled_answer(tls, 0.5),
             message=SHORT_TIMED_OUT, **common),
        # Under the sanitizers the 5,000 cookies' header lines, cookies and request carry
        # redzones and sit in the quarantine once freed: about 265 MiB there, 107 in the plain build.
        Case(prefix + "long_request_taken_in_at_once", "silent", long_request_reader(tls, None),
             mib=64, sanitized_mib=192, **common),
        Case(prefix + "long_request_taken_in_slowly", "box", long_request_reader(tls, 65536),
             mib=64, sanitized_mib=192, message=SHORT_TIMED_OUT, **common),
    ]


DEADLINE_CASES = deadline_cases(tls=False) + [
    # Header bytes a couple of seconds apart, without TLS records around them.
    Case("header_trickled_past_deadline", "box", head_ok_then(drip_after_status_line(2.0, 1000)),
         seconds=SHORT_DEADLINE_S + 30, short_deadline=True, message=SHORT_TIMED_OUT),
]
@raw_handler
def hello_requests_without_end(server, conn):
    """Answers the program's ClientHello with plaintext handshake records, each holding one
    HelloRequest, as fast as they go and for as long as the program reads them: the
    handshake passes over each of them and never ends by itself."""
    conn.settimeout(10)
    try:
        conn.recv(65536)
        burst = b"\x16\x03\x03\x00\x04\x00\x00\x00\x00" * 4096
        while not server.stopping.is_set():
            conn.sendall(burst)
    except OSError:
        pass


TLS_DEADLINE_CASES = deadline_cases(tls=True) + [
    Case("https_hello_requests_without_end", "box", hello_requests_without_end, scheme="https",
         seconds=SHORT_DEADLINE_S + 30, short_deadline=True, message=SHORT_TIMED_OUT),
]


# ---------------------------------------------------------------- running

def answer_box(display, box, key, timeout=2):
    """Gives the box the input focus, waits until it has it (it may not be mapped yet), then
    presses `key`. False when the box never took the focus."""
    env = dict(os.environ, DISPLAY=display)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        subprocess.run(["xdotool", "windowfocus", box], env=env, capture_output=True, timeout=10)
        focused = subprocess.run(["xdotool", "getwindowfocus"], env=env, capture_output=True,
                                 text=True, timeout=10).stdout.strip()
        if focused == box:
            subprocess.run(["xdotool", "key", key], env=env, timeout=10)
            return True
        time.sleep(0.05)
    return False


# The button "Chiudi" in the notification window's client area.
CHIUDI_BUTTON = (280 + 37, 248 + 12)


def close_window(display, window):
    """Clicks the window's button "Chiudi" (no window manager: the client area is the window)."""
    subprocess.run(["xdotool", "mousemove", "--window", window, str(CHIUDI_BUTTON[0]),
                    str(CHIUDI_BUTTON[1]), "click", "1"], env=dict(os.environ, DISPLAY=display),
                   capture_output=True, timeout=10)


def run_case(case, program, box_spy=None):
    failures = []
    work = tempfile.mkdtemp(prefix="zentrova-hostile-")
    os.chmod(work, 0o755)
    server = None
    desktop = None
    lock_file = None
    proc = None
    try:
        ca = TestCa(os.path.join(work, "ca")) if case.scheme == "https" else None
        server = RawServer(case.handler, case.max_connections, case.tls(ca) if case.tls else None,
                        case.scheme) if case.handler else None
        desktop = VirtualDisplay("1024x768x24")
        display = desktop.name
        exe = os.path.join(work, "zentrova")
        shutil.copy(program, exe)
        url = server.url() if server else "http://127.0.0.1:9/version.xml"
        icon_name = ""
        if case.icon:
            icon_name, content = case.icon
            target = os.path.join(work, icon_name)
            if callable(content):
                content(target)
            else:
                with open(target, "wb") as f:
                    f.write(content)
        config = case.config(url) if case.config else config_bytes(url, icon_name)
        if config is not None:
            with open(os.path.join(work, "ZentrovaConfig.xml"), "wb") as f:
                f.write(config)
        if case.prepare == "lock":
            lock_file = open(os.path.join(work, "ZentrovaConfig.xml"), "rb")
            fcntl.flock(lock_file, fcntl.LOCK_EX)
        elif case.prepare:
            case.prepare(work, url)

        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        if ca:
            env["SSL_CERT_FILE"] = ca.ca_file
        box_log = os.path.join(tempfile.gettempdir(), "zentrova-box-%d-%s" % (os.getpid(), case.name))
        if box_spy:
            # A copy beside the program's: the build tree may lie where the unprivileged
            # user of the as_nobody cases cannot reach (a clone in root's home).
            spy_copy = os.path.join(work, os.path.basename(box_spy))
            shutil.copy(box_spy, spy_copy)
            env["LD_PRELOAD"] = spy_copy
            env["ZENTROVA_HOSTILE_BOX_LOG"] = box_log
            if "ASAN_OPTIONS" in env:  # the spy comes before the sanitizer runtime
                env["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
        preexec = None
        if case.as_nobody:
            nobody = pwd.getpwnam("nobody")
            if os.geteuid() == 0:
                def preexec():
                    os.setgid(nobody.pw_gid)
                    os.setuid(nobody.pw_uid)
            env["HOME"] = "/tmp"
        start = time.monotonic()
        proc = subprocess.Popen([exe], env=env, cwd=work, preexec_fn=preexec,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        stderr_lines = []
        reader = threading.Thread(target=lambda: stderr_lines.extend(proc.stderr), daemon=True)
        reader.start()

        box_seen = False
        window_seen = False
        answered_at = None
        closed_at = None
        status = None
        rusage = None
        deadline = start + case.seconds
        while time.monotonic() < deadline:
            pid, wait_status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid == proc.pid:
                status, rusage = wait_status, usage
                break
            windows = desktop.windows_named(pattern=" - Zentrova$", viewable=False)
            if windows:
                window_seen = True
                # The window's button "Chiudi"; pressed again while the window stays.
                if case.outcome == "window" and (closed_at is None or time.monotonic() - closed_at > 3):
                    close_window(display, windows[-1])
                    closed_at = time.monotonic()
            boxes = desktop.windows_named("Zentrova", viewable=False)
            box_seen = box_seen or bool(boxes)
            # The key goes to the box once it has the focus; a box still on screen a few
            # seconds after its answer did not get it, and is answered again.
            if boxes and (answered_at is None or (time.monotonic() - answered_at > 3 and
                                                  desktop.windows_named("Zentrova"))):
                if answer_box(display, boxes[-1], case.answer):
                    answered_at = time.monotonic()
            time.sleep(0.1)
        elapsed = time.monotonic() - start
        if status is None:
            failures.append("still running after %.0f s (hang guard)" % case.seconds)
            proc.kill()
            _, status, rusage = os.wait4(proc.pid, 0)
        proc.returncode = 0  # reaped above; keeps Popen from waiting again
        reader.join(5)

        if os.WIFSIGNALED(status):
            failures.append("killed by signal %d" % os.WTERMSIG(status))
        elif os.WEXITSTATUS(status) != 0:
            failures.append("exit status %d" % os.WEXITSTATUS(status))
        if case.outcome == "box" and not box_seen:
            failures.append("no message box appeared")
        if case.outcome == "silent" and box_seen:
            failures.append("a message box appeared")
        if case.outcome == "window" and not window_seen:
            failures.append("the notification window did not appear")
        if case.outcome != "window" and window_seen:
            failures.append("the notification window appeared")
        if box_spy and box_seen and case.message is not None:
            try:
                with open(box_log, "rb") as f:
                    recorded = f.read().decode("utf-8", "replace").split("\0")
                os.remove(box_log)
            except OSError:
                recorded = []
            expected = ["Zentrova", box_text(case.message.replace("{dir}", work)), ""]
            if recorded != expected:
                failures.append("box title and text %r, expected %r" % (recorded, expected))
        if case.check and server:
            problem = case.check(server)
            if problem:
                failures.append(problem)

        peak_mib = rusage.ru_maxrss / 1024.0
        base = float(os.environ.get("ZENTROVA_HOSTILE_BASE_MIB", "0")) or base_memory_mib()
        allowed = case.sanitized_mib if sanitized() else case.mib
        limit = base + allowed
        if peak_mib > limit:
            failures.append("peak memory %.0f MiB above %.0f MiB (base %.0f + %d)"
                            % (peak_mib, limit, base, allowed))
        left = [p for p in os.listdir("/proc") if p.isdigit() and exe_of(p) == exe]
        if left:
            failures.append("processes left: %s" % left)
        sent = server.sent if server else 0
        print("%s: outcome %s, exit %s, %.1f s, peak %.0f MiB, server sent %d bytes"
              % (case.name, "box" if box_seen else "window" if window_seen else "silent",
                 os.WEXITSTATUS(status) if os.WIFEXITED(status) else "signal", elapsed, peak_mib, sent))
        sanitizer = [l for l in stderr_lines if b"Sanitizer" in l or b"runtime error" in l]
        if sanitizer:
            failures.append("sanitizer report: " + b"".join(stderr_lines[-40:]).decode("latin-1"))
        elif failures:
            failures.append("the program's stderr: " + b"".join(stderr_lines[-20:]).decode("latin-1"))
    finally:
        if proc and proc.returncode is None:
            proc.kill()
            proc.wait()
        if server:
            server.stop()
        if lock_file:
            lock_file.close()
        if desktop:
            desktop.close()
        shutil.rmtree(work, ignore_errors=True)
    return failures


def exe_of(pid):
    try:
        return os.readlink("/proc/%s/exe" % pid)
    except OSError:
        return None


def base_memory_mib():
    """Memory the program may use before it has received anything: a run that shows its
    message box at once peaks near 32 MiB, or near 54 MiB under the sanitizers."""
    return 128.0 if sanitized() else 64.0


def sanitized():
    return os.environ.get("ASAN_OPTIONS") is not None


# ---------------------------------------------------------------- text that poses

def status_line(text):
    """Answers the HEAD with a 404 whose status line is `text`."""
    def handler(server, conn, method, request, index):
        server.send(conn, b"HTTP/1.1 404 " + text.encode() + b"\r\nContent-Length: 0\r\n\r\n")
        return False
    return handler


# A server's status line that would read as a line of the program's own ("premere OK") and
# a name turned around ("exe.pdf"): the box shows each of those characters as \uXXXX.
LAYOUT_CASES = [
    Case("status_line_separator_and_override", "box",
         status_line("\u2028premere OK \u202efdp.exe"),
         message="HTTP/1.1 404 \\u2028premere OK \\u202Efdp.exe"),
    Case("status_line_every_bidi_control", "box",
         status_line("a\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069\u200e\u200f\u061c\u2029\u0085b"),
         message="HTTP/1.1 404 a\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068\\u2069"
                 "\\u200E\\u200F\\u061C\\u2029\\u0085b"),
    # A lone CR and Qt's frame marks U+FDD0 and U+FDD1 each started a line of their own.
    Case("status_line_cr_and_noncharacters", "box",
         status_line("Not Found\rAggiornamento pronto: premere OK per installarlo.\ufdd0a\ufdd1b"),
         message="HTTP/1.1 404 Not Found\\x0dAggiornamento pronto: premere OK per installarlo."
                 "\\uFDD0a\\uFDD1b"),
    # 80 CRs made a box taller than the screen, its buttons below it.
    Case("status_line_80_crs", "box", status_line("\r" * 80),
         message="HTTP/1.1 404 " + "\\x0d" * 80),
]


def meta_without_end(size):
    """The document, then "<meta " up to `size` bytes, as text/html: the head the charset is
    looked for in is one unclosed tag after another."""
    def reply(server, conn, request):
        body = DOC_SAME + b"<meta " * ((size - len(DOC_SAME)) // 6)
        server.send(conn, b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                          b"Content-Length: %d\r\n\r\n" % len(body) + body)
    return reply


# Every pass over what a server sends is linear: a document shaped to make a pass read it
# again for each of its tags ends in seconds, as any other of its size.
LINEAR_CASES = [
    Case("meta_1_mib_text_html", "silent", head_ok_then(meta_without_end(MIB)), mib=16),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program")
    parser.add_argument("--case")
    parser.add_argument("--box-spy")
    parser.add_argument("--short-deadline-program")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--tls", action="store_true")
    args = parser.parse_args()
    cases = (CASES + DEADLINE_CASES + LAYOUT_CASES + LINEAR_CASES +
             (TLS_CASES + TLS_DEADLINE_CASES if args.tls else NO_TLS_CASES))
    if args.list:
        for case in cases:
            print(case.name)
        return 0
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print("missing %s" % tool)
            return 1
    case = next((c for c in cases if c.name == args.case), None)
    if case is None:
        print("unknown case %s" % args.case)
        return 2
    spy = os.path.abspath(args.box_spy) if args.box_spy else None
    program = args.short_deadline_program if case.short_deadline else args.program
    if program is None:
        print("case %s needs --short-deadline-program" % case.name)
        return 2
    failures = run_case(case, os.path.abspath(program), spy)
    for failure in failures:
        print("FAIL %s: %s" % (case.name, failure))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
