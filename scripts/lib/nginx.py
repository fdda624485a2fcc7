#!/usr/bin/env python3
"""nginx on 127.0.0.1 for the tests and the benchmark, from one configuration template.

  nginx.py DIR [--http-lines TEXT] [--server-lines TEXT] [--cert FILE --key FILE]
           [--single-process]

Writes DIR/nginx.conf and starts nginx with its pid file and logs in DIR (error.log, and
what the given lines name), on a port the kernel picked. HTTP_LINES go into the http block
(log format, access log, types), SERVER_LINES into the server block (root, locations). With a
certificate and key it serves https. With --single-process nginx serves from its one process,
with the caller's rights (a worker started by root would read files as nobody). Once the server answers with this run's token, prints
its URL ("http://127.0.0.1:PORT" or "https://…") on one line; then keeps nginx until it is
ended itself (SIGTERM, SIGINT or SIGHUP), and stops nginx and waits for it. Exits 1 with
nginx's messages on standard error when it does not start.

nginx cannot listen on port 0: it gets a port that was free a moment ago. Should another
process take it meanwhile, nginx fails to bind and ends, and the next port is tried; and the
server is ours only once it answers with this run's token.
"""
import argparse
import ctypes
import os
import signal
import socket
import subprocess
import sys
import threading
import time

TOKEN_PATH = "/zentrova-server-token"
START_ATTEMPTS = 5
START_TIMEOUT_S = 10

TEMPLATE = """daemon off;
master_process {master};
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 64; }}
http {{
  client_body_temp_path {dir}/body;
  proxy_temp_path {dir}/proxy;
  fastcgi_temp_path {dir}/fastcgi;
  uwsgi_temp_path {dir}/uwsgi;
  scgi_temp_path {dir}/scgi;
{http_lines}
  server {{
    listen 127.0.0.1:{port}{ssl};
{tls}{server_lines}
    location = {token_path} {{ access_log off; return 200 "{token}"; }}
  }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# prctl(2): the signal a process gets when the thread that started it ends.
PR_SET_PDEATHSIG = 1


def ended_with_this_script():
    """For subprocess.Popen's preexec_fn: the child gets SIGTERM, nginx's fast stop, should
    this script end without stopping it (killed by a caller that waited less than nginx took
    to stop, or while nginx was starting)."""
    parent = os.getpid()
    libc = ctypes.CDLL(None, use_errno=True)

    def in_child():
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
        if os.getppid() != parent:  # ended already, before the line above
            os._exit(1)

    return in_child


def token_answer(port):
    """The body of a plain GET of the token's path, or "" when nothing answers. Over https
    nginx answers plain http with its code 497, which the configuration turns into the
    token too."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            s.sendall(b"GET " + TOKEN_PATH.encode() + b" HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")
            answer = b""
            while len(answer) < 65536:
                piece = s.recv(4096)
                if not piece:
                    break
                answer += piece
    except OSError:
        return ""
    return answer.partition(b"\r\n\r\n")[2].decode(errors="replace")


def start(directory, http_lines, server_lines, cert, key, single_process=False):
    """(process, url) of a started nginx; raises RuntimeError with its messages."""
    token = "%d-%s" % (os.getpid(), os.urandom(8).hex())
    tls = ("    ssl_certificate %s;\n    ssl_certificate_key %s;\n"
           "    error_page 497 = %s;\n" % (cert, key, TOKEN_PATH)) if cert else ""
    log = os.path.join(directory, "error.log")
    for _ in range(START_ATTEMPTS):
        port = free_port()
        with open(os.path.join(directory, "nginx.conf"), "w") as f:
            f.write(TEMPLATE.format(dir=directory, master="off" if single_process else "on",
                                    http_lines=http_lines, port=port,
                                    ssl=" ssl" if cert else "", tls=tls,
                                    server_lines=server_lines, token_path=TOKEN_PATH,
                                    token=token))
        process = subprocess.Popen(["nginx", "-p", directory, "-c", "nginx.conf", "-e", log],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL,
                                   preexec_fn=ended_with_this_script())
        deadline = time.monotonic() + START_TIMEOUT_S
        while process.poll() is None and time.monotonic() < deadline:
            if token_answer(port) == token:
                return process, "%s://127.0.0.1:%d" % ("https" if cert else "http", port)
            time.sleep(0.02)
        stop(process)
    try:
        with open(log) as f:
            said = f.read()
    except OSError:
        said = ""
    raise RuntimeError("nginx did not start: " + said)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir")
    parser.add_argument("--http-lines", default="")
    parser.add_argument("--server-lines", default="")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--single-process", action="store_true")
    args = parser.parse_args(argv)
    if bool(args.cert) != bool(args.key):
        parser.error("--cert and --key go together")
    ended = threading.Event()
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda *_: ended.set())
    directory = os.path.abspath(args.dir)
    os.makedirs(directory, exist_ok=True)
    try:
        process, url = start(directory, args.http_lines, args.server_lines, args.cert, args.key,
                             args.single_process)
    except (RuntimeError, OSError) as e:
        print("nginx.py: %s" % e, file=sys.stderr)
        return 1
    try:
        print(url, flush=True)
        # Ended by a signal, or nginx ended on its own.
        while not ended.wait(0.5) and process.poll() is None:
            pass
    finally:
        stop(process)
    return 0 if ended.is_set() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
