"""The servers a test points the program at, on 127.0.0.1 on a port the kernel picks."""
import collections
import fcntl
import http.server
import socket
import ssl
import struct
import threading
import time

# One scripted answer: the status code, header lines (name, value) sent before
# Content-Length, and the body (HEAD gets the same head without it).
Answer = collections.namedtuple("Answer", "status headers body")


def xml_answer(body, status=200):
    """An answer with a version document (or any bytes) as text/xml."""
    return Answer(status, [("Content-Type", "text/xml")], body)


class ScriptedServer:
    """Answers HEAD and GET from a script: `routes` maps a path to its Answer, every other
    path gets `default`. With `hold_gets`, every GET waits until release() (or close()), so
    that a run can be caught in the middle of its check; `got_get` is set when the first one
    comes. `protocol` is the HTTP version the answers speak ("HTTP/1.0": one request a
    connection)."""

    HOLD_LIMIT_S = 120  # a forgotten release() must not hold a handler thread for ever

    def __init__(self, routes=None, default=None, hold_gets=False, protocol="HTTP/1.0"):
        routes = dict(routes or {})
        default = default or xml_answer(b"", 404)
        self.released = threading.Event()
        self.got_get = threading.Event()
        if not hold_gets:
            self.released.set()
        released, got_get = self.released, self.got_get

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = protocol

            def answer(self, with_body):
                status, headers, body = routes.get(self.path, default)
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if with_body:
                    self.wfile.write(body)

            def do_HEAD(self):
                self.answer(False)

            def do_GET(self):
                got_get.set()
                released.wait(ScriptedServer.HOLD_LIMIT_S)
                self.answer(True)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path="/version.xml"):
        return f"http://127.0.0.1:{self.port}{path}"

    def release(self):
        """Lets held GETs, and every later one, be answered."""
        self.released.set()

    def close(self):
        self.released.set()
        self.server.shutdown()
        self.server.server_close()


class VersionServer(ScriptedServer):
    """Answers HEAD and GET of any path with `document` (text); holds GETs as ScriptedServer
    does with `hold_gets`."""

    def __init__(self, document, hold_gets=False):
        super().__init__(default=xml_answer(document.encode()), hold_gets=hold_gets)


class RawServer:
    """Serves connections on 127.0.0.1 with `handler(server, conn, method, request, index)`,
    in bytes the handler writes itself.

    The handler answers one request; it returns True to read the next request on the same
    connection. A handler marked `raw` is called as handler(server, conn) and reads the
    connection itself; one marked `own_tls` runs TLS itself where `tls` (a server-side
    ssl.SSLContext) would otherwise wrap the connection first. Accepting stops after
    `max_connections` or when the server is stopped.
    """

    def __init__(self, handler, max_connections=4, tls=None, scheme="http"):
        self.handler = handler
        self.tls = tls  # an ssl.SSLContext for the server's side, or None for plain bytes
        self.scheme = scheme
        self.handshakes = 0
        self.max_connections = max_connections
        self.requests = []
        self.sent = 0  # bytes really sent to the program
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.stopping = threading.Event()
        self.threads = []
        self.acceptor = threading.Thread(target=self._accept, daemon=True)
        self.acceptor.start()

    def url(self, path="/version.xml"):
        return "%s://127.0.0.1:%d%s" % (self.scheme, self.port, path)

    def send(self, conn, data):
        conn.sendall(data)
        self.sent += len(data)

    def drip(self, conn, data, pause_s):
        for i in range(len(data)):
            if self.stopping.wait(pause_s):
                return
            self.send(conn, data[i:i + 1])

    def _accept(self):
        accepted = 0
        while not self.stopping.is_set() and accepted < self.max_connections:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            accepted += 1
            t = threading.Thread(target=self._serve, args=(conn,), daemon=True)
            t.start()
            self.threads.append(t)

    def _read_request(self, conn, pending):
        conn.settimeout(0.2)
        deadline = time.monotonic() + 200
        while b"\r\n\r\n" not in pending:
            if self.stopping.is_set() or time.monotonic() > deadline:
                return None, b""
            try:
                chunk = conn.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return None, b""
            if not chunk:
                return None, b""
            pending += chunk
        end = pending.index(b"\r\n\r\n") + 4
        return pending[:end], pending[end:]

    def _serve(self, conn):
        pending = b""
        try:
            if self.tls and not getattr(self.handler, "own_tls", False):
                conn.settimeout(10)
                try:
                    conn = self.tls.wrap_socket(conn, server_side=True)
                except (ssl.SSLError, OSError):
                    return  # the program refused the certificate, or the other way round
                self.handshakes += 1
            if getattr(self.handler, "raw", False):
                self.handler(self, conn)
                return
            for index in range(8):
                request, pending = self._read_request(conn, pending)
                if request is None:
                    return
                self.requests.append(request)
                method = request.split(b" ", 1)[0].decode("latin-1")
                conn.settimeout(None)
                if not self.handler(self, conn, method, request, index):
                    return
        except OSError:
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def stop(self):
        self.stopping.set()
        self.listener.close()
        self.acceptor.join(5)
        for t in self.threads:
            t.join(5)


# ioctl(2) on a TCP socket: the bytes sent that the peer has not acknowledged yet.
SIOCOUTQ = 0x5411


def wait_acknowledged(conn, timeout=10.0):
    """Waits until the peer has acknowledged everything sent on `conn`: a reset throws away
    what still sits in the send queue, not what the peer's kernel holds. The timeout is a
    hang guard only."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        queued = struct.unpack("i", fcntl.ioctl(conn.fileno(), SIOCOUTQ, b"\0" * 4))[0]
        if queued == 0:
            return
        time.sleep(0.001)  # an acknowledgement wakes nobody: the queue is looked at again


def reset(conn):
    """Aborts the connection: the peer sees a reset, not an orderly close."""
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()
