// The client against real web servers started here on 127.0.0.1: nginx (keep-alive, HEAD,
// a cookie from add_header), Python's http.server (HTTP/1.0, a close after each response)
// and a Node.js server sending a chunked body. In each, the document text is the served
// file byte for byte. A missing server program is a failure, not a skip: the project's
// install script provides them all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/http/http_errors.h"
#include "platform/http/idhttp.h"
#include "tests/support/child_process.h"
#include "tests/support/source_dir.h"

namespace zentrova::http {
namespace {

using testing::ChildProcess;
using testing::FindProgram;
using testing::ReadFile;
using testing::SourceDir;
using testing::TempDir;
using testing::WaitForPort;
using testing::WriteFile;

// The checked-in version document, and a long one that takes many reads to arrive.
struct Documents {
  std::string version = ReadFile(SourceDir() + "/tests/fixtures/http/version.txt");
  std::string long_one = [] {
    std::string text;
    for (int i = 0; text.size() < 300 * 1024; ++i) {
      text += "<Line" + std::to_string(i) + ">some text\r\n";
    }
    return text;
  }();
};

struct Retrieval {
  std::string text;
  std::vector<std::string> log;
};

Retrieval Retrieve(const std::string& url) {
  Retrieval result;
  TIdHTTP client;
  client.ReadTimeout = 10000;
  client.ConnectTimeout = 10000;
  client.OnWorkEnd = [&result](TIdHTTP& sender, TWorkMode) {
    result.log.push_back("ultima risposta: " + std::to_string(sender.ResponseCode()));
  };
  client.Head(url);
  result.text = client.Get(url);
  return result;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST(IdHttpRealServersTest, Nginx) {
  const std::string nginx = FindProgram("nginx");
  ASSERT_FALSE(nginx.empty()) << "nginx is not installed (Debian package nginx)";
  TempDir dir;
  const Documents documents;
  std::filesystem::create_directories(dir.path() + "/www");
  WriteFile(dir.path() + "/www/version.txt", documents.version);
  WriteFile(dir.path() + "/www/long.txt", documents.long_one);
  const int port = testing::FreeLoopbackPort();
  const std::string& d = dir.path();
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
                "  types { text/plain txt; }\n"
                "  default_type application/octet-stream;\n"
                "  server {\n"
                "    listen 127.0.0.1:" +
                std::to_string(port) +
                ";\n"
                "    root " +
                d +
                "/www;\n"
                "    location / { add_header Set-Cookie \"zentrova=1; Path=/\"; }\n"
                "  }\n"
                "}\n");
  ChildProcess server({nginx, "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"});
  ASSERT_TRUE(WaitForPort(port, 5000)) << "nginx did not start: " << ReadFile(d + "/error.log");
  // WaitForPort's probe is a connection of its own; the log shows only real requests.

  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const Retrieval version = Retrieve(base + "/version.txt");
  EXPECT_EQ(version.text, documents.version);
  EXPECT_EQ(version.log, std::vector<std::string>{"ultima risposta: 200"});
  const Retrieval long_one = Retrieve(base + "/long.txt");
  EXPECT_EQ(long_one.text, documents.long_one);

  const auto log = Lines(ReadFile(d + "/access.log"));
  ASSERT_EQ(log.size(), 4u) << ReadFile(d + "/access.log");
  // HEAD and GET on one connection, the GET carrying the cookie the HEAD's answer set.
  std::stringstream head_line(log[0]), get_line(log[1]);
  std::string head_connection, get_connection, head_count, get_count;
  head_line >> head_connection >> head_count;
  get_line >> get_connection >> get_count;
  EXPECT_EQ(head_connection, get_connection);
  EXPECT_EQ(head_count + " " + get_count, "1 2");
  EXPECT_NE(log[0].find(" HEAD /version.txt \"-\""), std::string::npos) << log[0];
  EXPECT_NE(log[1].find(" GET /version.txt \"zentrova=1\""), std::string::npos) << log[1];
}

TEST(IdHttpRealServersTest, PythonHttpServer) {
  // Debian's interpreter first: the one the install script provides.
  std::string python =
      std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : FindProgram("python3");
  ASSERT_FALSE(python.empty()) << "python3 is not installed (Debian package python3)";
  TempDir dir;
  const Documents documents;
  WriteFile(dir.path() + "/version.txt", documents.version);
  WriteFile(dir.path() + "/long.txt", documents.long_one);
  ChildProcess server(
      {python, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir.path()},
      dir.path() + "/requests.log");
  // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
  const std::string banner = server.ReadLine(10000);
  const auto at = banner.find(" port ");
  ASSERT_NE(at, std::string::npos) << "python3 -m http.server did not start: " << banner;
  const int port = std::atoi(banner.c_str() + at + 6);

  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  for (int round = 0; round < 5; ++round) {
    const Retrieval version = Retrieve(base + "/version.txt");
    EXPECT_EQ(version.text, documents.version);
    EXPECT_EQ(version.log, std::vector<std::string>{"ultima risposta: 200"});
  }
  EXPECT_EQ(Retrieve(base + "/long.txt").text, documents.long_one);
  try {
    Retrieve(base + "/missing.txt");
    ADD_FAILURE() << "no error for a missing file";
  } catch (const EIdHTTPProtocolException& error) {
    EXPECT_STREQ(error.what(), "HTTP/1.0 404 File not found");
  }
}

TEST(IdHttpRealServersTest, NodeChunkedServer) {
  const std::string node = FindProgram("node");
  ASSERT_FALSE(node.empty()) << "node is not installed (Debian package nodejs)";
  TempDir dir;
  const Documents documents;
  WriteFile(dir.path() + "/version.txt", documents.version);
  WriteFile(dir.path() + "/long.txt", documents.long_one);
  for (const std::string name : {"version.txt", "long.txt"}) {
    SCOPED_TRACE(name);
    ChildProcess server({node, SourceDir() + "/tests/support/chunked_server.js",
                         dir.path() + "/" + name, "text/plain; charset=utf-8"});
    const int port = std::atoi(server.ReadLine(10000).c_str());
    ASSERT_GT(port, 0) << "node did not start";
    const Retrieval got = Retrieve("http://127.0.0.1:" + std::to_string(port) + "/" + name);
    EXPECT_EQ(got.text, ReadFile(dir.path() + "/" + name));
    EXPECT_EQ(got.log, std::vector<std::string>{"ultima risposta: 200"});
    EXPECT_EQ(server.ReadLine(5000), "HEAD /" + name + " -");
    EXPECT_EQ(server.ReadLine(5000), "GET /" + name + " node=1");
  }
}

}  // namespace
}  // namespace zentrova::http
