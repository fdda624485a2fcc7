/*
 * Starts each web server as a child process and learns its port from the first line the child
 * prints. nginx prints its whole URL, which is kept as the base for later ones; the Python and
 * Node servers yield a port number from which a loopback URL is built. A constructor returns only
 * after that line has been read, so port() and Url() can be used at once. Where a server has a
 * scratch directory, that member is declared before the process, so the process goes first and its
 * logs are removed afterwards.
 */
#include "tests/support/web_servers.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/source_dir.h"
#include "tests/support/wait_until.h"

namespace zentrova::testing {
namespace {

std::string LoopbackUrl(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// Turns FindProgram's empty result into an exception that names the package to install, which
// keeps a missing program apart from one that fails to start.
std::string Require(const std::string& name, const std::string& package) {
  const std::string path = FindProgram(name);
  if (path.empty()) {
    throw std::runtime_error(name + " is not installed (Debian package " + package + ")");
  }
  return path;
}

// What the tests' nginx adds to the configuration of scripts/lib/nginx.py: an access log of
// the connection, request number, method, path and cookie of each request, and the types of
// the test documents.
constexpr char kNginxHttpLines[] =
    R"(  log_format probe '$connection $connection_requests $request_method $uri "$http_cookie"';
  access_log {dir}/access.log probe;
  types { text/plain txt; text/xml xml; text/html html; }
  default_type application/octet-stream;)";

// Every answer to a file carries the test's cookie.
constexpr char kNginxServerLines[] = R"(    root {root};
    location / { add_header Set-Cookie "{cookie}"; })";

// `text` with every "{name}" replaced by its value.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    const std::string key = "{" + name + "}";
    // The search goes on behind the inserted value, so a value that contains its own key is not
    // expanded again and the loop ends. For "{dir}/access.log" and "/tmp/x" it resumes at index 6.
    // Only exact keys match, so nginx's own braces stay.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

}  // namespace

NginxServer::NginxServer(const std::string& root, const std::string& set_cookie,
                         const std::string& cert_file, const std::string& key_file,
                         const std::string& server_lines) {
  // Only the check matters here: the path is dropped, since nginx.py is what gets started below.
  Require("nginx", "nginx");
  const std::string& d = dir_.path();
  // server_lines is appended after Fill has run, so braces in a test's own locations are passed on
  // untouched.
  std::vector<std::string> argv = {
      "python3",
      SourceDir() + "/scripts/lib/nginx.py",
      d,
      "--single-process",  // reads the test's private folders with the test's rights
      "--http-lines",
      Fill(kNginxHttpLines, {{"dir", d}}),
      "--server-lines",
      Fill(kNginxServerLines, {{"root", root}, {"cookie", set_cookie}}) + "\n" + server_lines};
  if (!cert_file.empty()) argv.insert(argv.end(), {"--cert", cert_file, "--key", key_file});
  process_ = std::make_unique<ChildProcess>(
      argv, ChildProcess::Options{.capture_stdout = true, .stderr_path = d + "/start.log"});
  // nginx.py names the server once it answers: "http://127.0.0.1:PORT" or "https://…".
  url_ = process_->ReadLine(kNginxStartTimeoutMs);
  const auto colon = url_.rfind(':');
  if (url_.empty() || colon == std::string::npos) {
    std::string said;
    try {
      said = ReadFile(d + "/start.log");
    } catch (const std::exception& error) {
      // An unreadable log becomes part of the message, so that it does not replace the error about
      // nginx itself.
      said = std::string("(its start log is unreadable: ") + error.what() + ")";
    }
    throw std::runtime_error("nginx did not start: " + said);
  }
  port_ = std::atoi(url_.c_str() + colon + 1);
}

std::string NginxServer::Url(const std::string& path) const { return url_ + path; }

std::vector<std::string> NginxServer::AccessLog(std::size_t lines, int timeout_ms) const {
  std::vector<std::string> logged;
  WaitUntil(
      [&] {
        // Each look reads the whole log again, so the lines of the look before must go or they
        // would count twice. After a timeout the caller gets what there is, possibly fewer than
        // `lines`.
        logged.clear();
        std::stringstream in(ReadFile(dir_.path() + "/access.log"));
        for (std::string line; std::getline(in, line);) logged.push_back(line);
        return logged.size() >= lines;
      },
      timeout_ms);
  return logged;
}

PythonHttpServer::PythonHttpServer(const std::string& root) {
  // Debian's interpreter first: the one the install script provides.
  const std::string python = std::filesystem::exists("/usr/bin/python3")
                                 ? "/usr/bin/python3"
                                 : Require("python3", "python3");
  // Port 0 lets the kernel pick a free one. Without -u Python would hold the banner back in its
  // buffer, as its output is a pipe, and ReadLine would wait in vain.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{python, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                               "--directory", root},
      ChildProcess::Options{.capture_stdout = true, .stderr_path = dir_.path() + "/requests.log"});
  // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
  const std::string banner = process_->ReadLine(10000);
  const auto at = banner.find(" port ");
  if (at == std::string::npos) {
    throw std::runtime_error("python3 -m http.server did not start: " + banner);
  }
  // " port " is six characters long, so the number starts at at + 6, and atoi stops at the blank
  // behind it.
  port_ = std::atoi(banner.c_str() + at + 6);
}

std::string PythonHttpServer::Url(const std::string& path) const {
  return LoopbackUrl(port_, path);
}

NodeChunkedServer::NodeChunkedServer(const std::string& file, const std::string& content_type) {
  const std::string node = Require("node", "nodejs");
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{node, SourceDir() + "/tests/support/chunked_server.js", file,
                               content_type},
      ChildProcess::Options{.capture_stdout = true});
  port_ = std::atoi(process_->ReadLine(10000).c_str());
  // atoi gives 0 for an empty line and for text that is no number, so one check covers both.
  if (port_ <= 0) throw std::runtime_error("node did not start");
}

std::string NodeChunkedServer::Url(const std::string& path) const {
  return LoopbackUrl(port_, path);
}

std::string NodeChunkedServer::NextRequest(int timeout_ms) {
  // Requests arrive on the same output as the port. The constructor has taken that first line, and
  // each call here takes one more.
  return process_->ReadLine(timeout_ms);
}

}  // namespace zentrova::testing
