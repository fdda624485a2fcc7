"""The servers a test points the program at, on 127.0.0.1 on a port the kernel picks."""
import http.server
import threading


class VersionServer:
    """Answers HEAD and GET of any path on 127.0.0.1 with `document`; the kernel picks the
    port. With `hold_gets`, every GET waits until release() (or close()), so that a run can
    be caught in the middle of its check; `got_get` is set when the first one comes."""

    HOLD_LIMIT_S = 120  # a forgotten release() must not hold a handler thread for ever

    def __init__(self, document, hold_gets=False):
        body = document.encode()
        self.released = threading.Event()
        self.got_get = threading.Event()
        if not hold_gets:
            self.released.set()
        released, got_get = self.released, self.got_get

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_HEAD(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/xml")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()

            def do_GET(self):
                got_get.set()
                released.wait(VersionServer.HOLD_LIMIT_S)
                self.do_HEAD()
                self.wfile.write(body)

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
