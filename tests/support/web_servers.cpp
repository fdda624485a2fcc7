#include "tests/support/web_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/source_dir.h"

namespace zentrova::testing {
namespace {

std::string LoopbackUrl(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::string Require(const std::string& name, const std::string& package) {
  const std::string path = FindProgram(name);
  if (path.empty()) {
    throw std::runtime_error(name + " is not installed (Debian package " + package + ")");
  }
  return path;
}

// Where our nginx answers with its token. Not logged: AccessLog() shows the client's
// requests only.
constexpr char kTokenPath[] = "/zentrova-test-token";
constexpr int kNginxStartAttempts = 5;

// `text` with every "{name}" replaced by its value.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    const std::string key = "{" + name + "}";
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

constexpr char kNginxConfig[] = R"(daemon off;
master_process off;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events { worker_connections 64; }
http {
  log_format probe '$connection $connection_requests $request_method $uri "$http_cookie"';
  access_log {dir}/access.log probe;
  client_body_temp_path {dir}/body;
  proxy_temp_path {dir}/proxy;
  fastcgi_temp_path {dir}/fastcgi;
  uwsgi_temp_path {dir}/uwsgi;
  scgi_temp_path {dir}/scgi;
  types { text/plain txt; text/xml xml; text/html html; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:{port}{ssl};
{tls}    root {root};
    location / { add_header Set-Cookie "{cookie}"; }
    location = {token_path} { access_log off; return 200 "{token}"; }
  }
}
)";

// The body of a GET of `path` from 127.0.0.1:port over a fresh connection (HTTP/1.0, so the
// server closes it after the answer); empty when nothing answers within a second.
std::string HttpGetBody(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const timeval timeout{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[1024];
      ssize_t count;
      while (answer.size() < 65536 && (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(count));
      }
    }
  }
  ::close(fd);
  const auto body = answer.find("\r\n\r\n");
  return body == std::string::npos ? "" : answer.substr(body + 4);
}

}  // namespace

NginxServer::NginxServer(const std::string& root, const std::string& set_cookie,
                         const std::string& cert_file, const std::string& key_file)
    : https_(!cert_file.empty()) {
  // Over https, the token check below still speaks plain http: nginx's answer to that (its
  // code 497) is the token too.
  const std::string tls = https_
                              ? "    ssl_certificate " + cert_file + ";\n    ssl_certificate_key " +
                                    key_file + ";\n    error_page 497 = {token_path};\n"
                              : "";
  const std::string nginx = Require("nginx", "nginx");
  const std::string& d = dir_.path();
  // nginx cannot be told to pick a port itself: it gets one that was free a moment ago. When
  // another process takes that port first, nginx fails to bind and ends, and the next port is
  // tried; and it is only ours once it answers at kTokenPath with this instance's token.
  const std::string token =
      std::to_string(std::random_device{}()) + "-" + std::to_string(::getpid());
  std::string log;
  for (int attempt = 0; attempt < kNginxStartAttempts; ++attempt) {
    port_ = FreeLoopbackPort();
    WriteFile(d + "/nginx.conf", Fill(kNginxConfig, {{"dir", d},
                                                     {"port", std::to_string(port_)},
                                                     {"ssl", https_ ? " ssl" : ""},
                                                     {"tls", tls},
                                                     {"root", root},
                                                     {"cookie", set_cookie},
                                                     {"token_path", kTokenPath},
                                                     {"token", token}}));
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{nginx, "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!process_->WaitExit(0) && std::chrono::steady_clock::now() < deadline) {
      if (HttpGetBody(port_, kTokenPath) == token) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    process_.reset();
    try {
      log = ReadFile(d + "/error.log");
    } catch (const std::exception&) {
    }
  }
  throw std::runtime_error("nginx did not start: " + log);
}

std::string NginxServer::Url(const std::string& path) const {
  const std::string url = LoopbackUrl(port_, path);
  return https_ ? "https" + url.substr(4) : url;
}

std::vector<std::string> NginxServer::AccessLog(std::size_t lines, int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::vector<std::string> logged;
    std::stringstream in(ReadFile(dir_.path() + "/access.log"));
    for (std::string line; std::getline(in, line);) logged.push_back(line);
    if (logged.size() >= lines || std::chrono::steady_clock::now() >= deadline) return logged;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

PythonHttpServer::PythonHttpServer(const std::string& root) {
  // Debian's interpreter first: the one the install script provides.
  const std::string python = std::filesystem::exists("/usr/bin/python3")
                                 ? "/usr/bin/python3"
                                 : Require("python3", "python3");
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
  if (port_ <= 0) throw std::runtime_error("node did not start");
}

std::string NodeChunkedServer::Url(const std::string& path) const {
  return LoopbackUrl(port_, path);
}

std::string NodeChunkedServer::NextRequest(int timeout_ms) {
  return process_->ReadLine(timeout_ms);
}

}  // namespace zentrova::testing
