// Real web servers for tests, each started on 127.0.0.1 as a child process and stopped when
// the object goes: nginx serving a folder (keep-alive, a Set-Cookie from add_header, an
// access log of connection numbers and cookies), Python's http.server serving a folder
// (HTTP/1.0, a close after every response) and a Node.js server sending one file as a
// chunked body. A constructor throws std::runtime_error, with the reason, when its program
// is missing or does not start.
#ifndef ZENTROVA_TESTS_SUPPORT_WEB_SERVERS_H_
#define ZENTROVA_TESTS_SUPPORT_WEB_SERVERS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace zentrova::testing {

class NginxServer {
 public:
  // Serves the files in `root`; every response to a file carries `set_cookie` as a
  // Set-Cookie header line. Its own configuration and logs go to a private folder. With a
  // certificate and key (PEM files), it serves https instead of http. `server_lines` go into
  // its server block after its own (a test's own locations).
  explicit NginxServer(const std::string& root,
                       const std::string& set_cookie = "zentrova=1; Path=/",
                       const std::string& cert_file = "", const std::string& key_file = "",
                       const std::string& server_lines = "");
  int port() const { return port_; }
  std::string Url(const std::string& path) const;
  // One line per request: "CONNECTION REQUEST_NUMBER METHOD URI "COOKIE"" (cookie "-"
  // when none). nginx writes a request's line after it has sent the answer, so a client done
  // with the answer can look too early: this waits up to `timeout_ms` for at least `lines`.
  std::vector<std::string> AccessLog(std::size_t lines = 0, int timeout_ms = 5000) const;

 private:
  // How long nginx may take to answer (several tries of a port, when another takes one).
  static constexpr int kNginxStartTimeoutMs = 60000;

  TempDir dir_;
  std::string url_;  // "http://127.0.0.1:PORT" or "https://…"
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

class PythonHttpServer {
 public:
  // Serves the files in `root` with `python3 -m http.server`.
  explicit PythonHttpServer(const std::string& root);
  int port() const { return port_; }
  std::string Url(const std::string& path) const;

 private:
  TempDir dir_;  // its request log
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

class NodeChunkedServer {
 public:
  // Serves `file` at every path as a chunked body with this Content-Type, and sets the
  // cookie node=1. Needs tests/support/chunked_server.js in the source tree.
  NodeChunkedServer(const std::string& file, const std::string& content_type);
  int port() const { return port_; }
  std::string Url(const std::string& path) const;
  // The next request it saw: "METHOD TARGET COOKIE" (cookie "-" when none); waits up to
  // timeout_ms, empty when none came.
  std::string NextRequest(int timeout_ms = 5000);

 private:
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_WEB_SERVERS_H_
