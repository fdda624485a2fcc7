// https as a user meets it: the built program, alone in a folder with its configuration,
// against nginx serving https and against a TLS front of the scripted server, with a
// certificate from a test CA that the program trusts through SSL_CERT_FILE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/desktop.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/tls_front.h"
#include "tests/support/web_servers.h"

namespace zentrova::testing {
namespace {

constexpr int kExitTimeoutMs = 60000;
constexpr int kWindowTimeoutMs = 60000;

// The connection number of an access log line ("CONNECTION REQUEST METHOD URI COOKIE").
std::string ConnectionOf(const std::string& line) { return line.substr(0, line.find(' ')); }

// nginx with a certificate for 127.0.0.1 from the test CA: a newer version shows the
// window, an older one ends silently, and each run's HEAD and GET share one TLS connection,
// the GET carrying the Secure cookie the HEAD's answer set.
TEST(TlsEndToEnd, NginxOverHttps) {
  TestCa ca;
  const ServerCertificate certificate = ca.Issue("IP:127.0.0.1");
  TempDir www;
  NginxServer nginx(www.path(), "zentrova=1; Path=/; Secure", certificate.cert_file,
                    certificate.key_file);
  const std::string trust = "SSL_CERT_FILE=" + ca.ca_file();
  VirtualDisplay display({"1280x1024x24"}, /*window_manager=*/true);
  const struct {
    const char* why;
    std::string available;
    bool window;
  } kCases[] = {
      {"newer version: the window", "2.1.0.0", true},
      {"older version: silent", "2.0.3.16", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    WriteFile(www.path() + "/version.xml", VersionDocument(c.available));
    DisplayWatcher watcher(display.name());
    InstalledProgram program;
    program.WriteConfig(Config(nginx.Url("/version.xml"), "Sicuro"));
    ChildProcess run({program.exe()}, {.set = {display.env(), trust}});
    if (c.window) {
      const unsigned long window = watcher.WaitForWindow("Sicuro - Zentrova", kWindowTimeoutMs);
      EXPECT_NE(window, 0u) << "on screen: " << watcher.VisibleTitles();
      if (window) watcher.RequestClose(window);
    }
    EXPECT_EQ(run.WaitExit(kExitTimeoutMs), std::optional<int>(0));
    if (!c.window) {
      EXPECT_EQ(watcher.MapCount(), 0) << "a window was mapped";
    }
  }
  const std::vector<std::string> log = nginx.AccessLog(4);
  ASSERT_EQ(log.size(), 4u);
  for (std::size_t run = 0; run < 2; ++run) {
    const std::string& head = log[2 * run];
    const std::string& get = log[2 * run + 1];
    EXPECT_NE(head.find(" 1 HEAD /version.xml \"-\""), std::string::npos) << head;
    EXPECT_NE(get.find(" 2 GET /version.xml \"zentrova=1\""), std::string::npos) << get;
    EXPECT_EQ(ConnectionOf(head), ConnectionOf(get)) << "HEAD and GET on one connection";
  }
}

// The body framings over TLS: chunked, and until the server closes.
TEST(TlsEndToEnd, ChunkedAndUntilCloseBodiesOverTls) {
  TestCa ca;
  const ServerCertificate certificate = ca.Issue("IP:127.0.0.1");
  const std::string document = VersionDocument("2.1.0.0");
  std::string chunked;
  for (std::size_t at = 0; at < document.size(); at += 16) {
    const std::string piece = document.substr(at, 16);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunked += size + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  const std::string head_ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  const struct {
    const char* why;
    Reply get_reply;
  } kCases[] = {
      {"chunked",
       Reply("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunked)},
      {"until the close",
       Reply("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" + document).Close()},
  };
  VirtualDisplay display({"1280x1024x24"}, /*window_manager=*/true);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server(Connections({{Reply(head_ok), c.get_reply}}));
    TlsFront front(certificate, server.port());
    DisplayWatcher watcher(display.name());
    InstalledProgram program;
    program.WriteConfig(Config(front.Url("/version.xml"), "Cifrato"));
    ChildProcess run({program.exe()}, {.set = {display.env(), "SSL_CERT_FILE=" + ca.ca_file()}});
    const unsigned long window = watcher.WaitForWindow("Cifrato - Zentrova", kWindowTimeoutMs);
    EXPECT_NE(window, 0u) << "on screen: " << watcher.VisibleTitles();
    if (window) watcher.RequestClose(window);
    EXPECT_EQ(run.WaitExit(kExitTimeoutMs), std::optional<int>(0));
    EXPECT_EQ(front.handshakes(), 1);
  }
}

}  // namespace
}  // namespace zentrova::testing
