"""The servers a test points the program at, on 127.0.0.1 on a port the kernel picks."""
import collections
import http.server
import threading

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
