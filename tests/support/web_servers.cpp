#include "tests/support/web_servers.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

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

}  // namespace

NginxServer::NginxServer(const std::string& root, const std::string& set_cookie) {
  const std::string nginx = Require("nginx", "nginx");
  const std::string& d = dir_.path();
  port_ = FreeLoopbackPort();
  WriteFile(d + "/nginx.conf",
            "daemon off;\n"
            "master_process off;\n"
            "worker_processes 1;\n"
            "pid " +
                d +
                "/nginx.pid;\n"
                "error_log " +
                d +
                "/error.log;\n"
                "events { worker_connections 64; }\n"
                "http {\n"
                "  log_format probe '$connection $connection_requests $request_method $uri "
                "\"$http_cookie\"';\n"
                "  access_log " +
                d +
                "/access.log probe;\n"
                "  client_body_temp_path " +
                d +
                "/body;\n"
                "  proxy_temp_path " +
                d +
                "/proxy;\n"
                "  fastcgi_temp_path " +
                d +
                "/fastcgi;\n"
                "  uwsgi_temp_path " +
                d +
                "/uwsgi;\n"
                "  scgi_temp_path " +
                d +
                "/scgi;\n"
                "  types { text/plain txt; text/xml xml; text/html html; }\n"
                "  default_type application/octet-stream;\n"
                "  server {\n"
                "    listen 127.0.0.1:" +
                std::to_string(port_) +
                ";\n"
                "    root " +
                root +
                ";\n"
                "    location / { add_header Set-Cookie \"" +
                set_cookie +
                "\"; }\n"
                "  }\n"
                "}\n");
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{nginx, "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"});
  if (!WaitForPort(port_, 5000)) {
    std::string log;
    try {
      log = ReadFile(d + "/error.log");
    } catch (const std::exception&) {
    }
    throw std::runtime_error("nginx did not start: " + log);
  }
}

std::string NginxServer::Url(const std::string& path) const { return LoopbackUrl(port_, path); }

std::vector<std::string> NginxServer::AccessLog() const {
  std::vector<std::string> lines;
  std::stringstream in(ReadFile(dir_.path() + "/access.log"));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

PythonHttpServer::PythonHttpServer(const std::string& root) {
  // Debian's interpreter first: the one the install script provides.
  const std::string python = std::filesystem::exists("/usr/bin/python3")
                                 ? "/usr/bin/python3"
                                 : Require("python3", "python3");
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{python, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                               "--directory", root},
      dir_.path() + "/requests.log");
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
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      node, SourceDir() + "/tests/support/chunked_server.js", file, content_type});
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
