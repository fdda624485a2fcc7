#!/usr/bin/env python3
"""The real program where no display can show the error box, so that its error goes to
standard error, against a plain TCP server on 127.0.0.1 (port picked by the kernel) that
keeps every byte it receives.

Cases:
  https_never_plain  URLs that name https, with blanks, a line break or capitals in front of
                     the scheme, and one that names no port: nothing reaches the plain server
                     in plain text. With the TLS layer (--tls) the program speaks TLS to it and
                     fails with a TLS message; without it the URL is refused before connecting.
  non_ascii_host     an https host with letters outside ASCII is refused before connecting,
                     with a message that names it and asks for its ASCII (punycode) form;
                     without the TLS layer the https refusal comes first.
  terminal_escapes   a status line full of terminal escape sequences reaches standard error
                     with its control characters written as \\xNN.

Usage: headless_errors_e2e.py CASE --zentrova PATH [--tls]
"""
import argparse
import shutil
import subprocess
import sys
import tempfile

from desktop_session import (ProgramCopy, RawServer, check, exit_status, fotonota_fields,
                             session_env, version_document)

# A version newer than the configured one: a client that got this in plain text would go on.
NEWER = version_document("http://www.example.com/fotonota").encode()
PLAIN_ANSWER = (b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n"
                b"Content-Length: " + str(len(NEWER)).encode() + b"\r\n\r\n" + NEWER)
# OSC (window title), BEL, clear screen, colour, and an 8-bit CSI.
HOSTILE_STATUS = b"HTTP/1.1 404 \x1b]0;pwned\x07\x1b[2J\x1b[31mrosso\x9b1m"


def read_then_answer(answer):
    """A raw handler that keeps what a connection brings and, once the client has paused for a
    moment, answers `answer` in plain text and closes the connection."""
    def handler(server, conn):
        data = b""
        conn.settimeout(5)
        try:
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
                conn.settimeout(0.3)  # the rest of what came in one go
        except OSError:
            pass
        server.requests.append(data)
        server.send(conn, answer)
    handler.raw = True
    return handler


def take(server):
    """What each connection since the last call brought, in order."""
    received, server.requests = server.requests, []
    return received


def run_program(tmp, zentrova, url):
    """Runs a fresh copy of the program for `url` with no display; its standard error."""
    folder = tempfile.mkdtemp(dir=tmp)
    program = ProgramCopy(folder, zentrova, fotonota_fields(url))
    result = subprocess.run([program.exe], env=session_env(folder), capture_output=True,
                            timeout=90)
    check(result.returncode == 0, f"exit status 0: {result.returncode}")
    return result.stderr


def error_line(stderr):
    """The error the program wrote: its last line that starts with "zentrova: "."""
    lines = [line for line in stderr.split(b"\n") if line.startswith(b"zentrova: ")]
    return lines[-1][len(b"zentrova: "):].decode("utf-8", "replace") if lines else None


def https_never_plain(tmp, args, server):
    p = server.port
    rows = [
        (f" https://127.0.0.1:{p}/v.xml", True, "a blank in front"),
        (f"\n    https://127.0.0.1:{p}/v.xml", True, "on its own indented line"),
        (f"HTTPS://127.0.0.1:{p}/v.xml", True, "in capitals"),
        ("\thttps://127.0.0.1/v.xml", False, "a tab in front and no port (443)"),
        (f"https://127.0.0.1:{p}/v.xml", True, "as it should be written"),
    ]
    for url, to_server, why in rows:
        message = error_line(run_program(tmp, args.zentrova, url))
        received = take(server)
        plain = [data[:40] for data in received if not data.startswith(b"\x16\x03")]
        check(not plain, f"{why}: nothing reaches the server in plain text: {plain!r}")
        if not args.tls:
            check(received == [], f"{why}: no connection without the TLS layer")
            check(message == "IOHandler value is not valid",
                  f"{why}: refused without the TLS layer: {message!r}")
        elif to_server:
            check(len(received) == 1, f"{why}: one TLS connection: {len(received)}")
            check(message is not None and "TLS" in message, f"{why}: a TLS message: {message!r}")
        else:
            # Port 443 of the loopback address: nothing of ours listens there.
            check(message is not None and ("TLS" in message or "Socket Error" in message),
                  f"{why}: https to port 443, not refused as another scheme: {message!r}")


def non_ascii_host(tmp, args, server):
    host = "b\u00fccher.example"
    message = error_line(run_program(tmp, args.zentrova, f"https://{host}:{server.port}/v.xml"))
    if args.tls:
        check(message == f"Host name not in ASCII: {host}. Write it in its ASCII (punycode) "
              "form, with xn-- labels.", f"the host is named, punycode asked for: {message!r}")
    else:
        check(message == "IOHandler value is not valid",
              f"without the TLS layer, https is refused first: {message!r}")
    check(take(server) == [], "no connection")


def terminal_escapes(tmp, args, server):
    stderr = run_program(tmp, args.zentrova, f"http://127.0.0.1:{server.port}/v.xml")
    check(not any(c in stderr for c in (b"\x1b", b"\x07", b"\x9b")),
          f"no control character reaches the terminal: {stderr!r}")
    check(error_line(stderr) == r"HTTP/1.1 404 \x1b]0;pwned\x07\x1b[2J\x1b[31mrosso\x9b1m",
          f"they are written as \\xNN: {error_line(stderr)!r}")


CASES = {
    "https_never_plain": (https_never_plain, PLAIN_ANSWER),
    "non_ascii_host": (non_ascii_host, PLAIN_ANSWER),
    "terminal_escapes": (terminal_escapes,
                         HOSTILE_STATUS + b"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=CASES)
    parser.add_argument("--zentrova", required=True)
    parser.add_argument("--tls", action="store_true", help="the program has the TLS layer")
    args = parser.parse_args()
    run, answer = CASES[args.case]
    tmp = tempfile.mkdtemp(prefix="zentrova-headless-e2e-")
    # However many connections a case makes: each row of a case makes at most one.
    server = RawServer(read_then_answer(answer), max_connections=100)
    try:
        run(tmp, args, server)
    finally:
        server.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
