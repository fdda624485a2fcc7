// https as a user meets it: the built program, alone in a folder with its configuration,
// against nginx serving https and against a TLS front of the scripted server, with a
// certificate from a test CA that the program trusts through SSL_CERT_FILE or SSL_CERT_DIR.
// Which authorities it trusts is compared with what OpenSSL's default paths trust (`openssl
// verify`, given the same variables).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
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

const char kHeadOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

// The version document announcing the version the configuration has installed: no update.
std::string SameVersion() {
  const std::string document = VersionDocument("2.0.3.17");
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
         std::to_string(document.size()) + "\r\n\r\n" + document;
}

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
      EXPECT_NE(window, 0u) << "windows: " << watcher.WindowTitles();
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
    EXPECT_NE(window, 0u) << "windows: " << watcher.WindowTitles();
    if (window) watcher.RequestClose(window);
    EXPECT_EQ(run.WaitExit(kExitTimeoutMs), std::optional<int>(0));
    EXPECT_EQ(front.handshakes(), 1);
  }
}

// The environment of one run: "NAME=value" entries to set, SSL_CERT_DIR and SSL_CERT_FILE
// among them when the case names its trust store, and OPENSSL_CONF when it names OpenSSL's
// configuration; those of the three not given are unset, and so is every display.
struct TrustStore {
  std::vector<std::string> set;
  std::vector<std::string> Unset() const {
    std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    for (const char* name : {"SSL_CERT_DIR", "SSL_CERT_FILE", "OPENSSL_CONF"}) {
      bool given = false;
      for (const std::string& entry : set) given = given || entry.starts_with(name);
      if (!given) unset.push_back(name);
    }
    return unset;
  }
};

// What a silent check ends with, run without a display: an error's text comes on standard
// error after "zentrova: ", nothing at all for a check that found no update.
struct CheckRun {
  std::optional<int> status;
  std::string error;  // the program's own line, without "zentrova: "; empty when none
};

CheckRun RunCheck(const std::string& url, const TrustStore& store,
                  const std::vector<std::string>& prefix = {}) {
  InstalledProgram program;
  program.WriteConfig(Config(url, "Fidato"));
  std::vector<std::string> argv = prefix;
  argv.push_back(program.exe());
  const std::string err = program.dir() + "/stderr.txt";
  ChildProcess child(argv, {.set = store.set, .unset = store.Unset(), .stderr_path = err});
  CheckRun run{child.WaitExit(kExitTimeoutMs), ""};
  const std::string said = ReadFile(err);
  // The last "zentrova: " line is the check's error (Qt's own complaint about the missing
  // display may come first).
  const auto at = said.rfind("zentrova: ");
  if (at != std::string::npos) {
    run.error = said.substr(at + 10, said.find('\n', at) - at - 10);
  }
  return run;
}

// Whether OpenSSL's default paths, with these variables, trust `certificate`'s chain for a
// TLS server: `openssl verify` reads the trust store as SSL_CTX_set_default_verify_paths does.
bool DefaultPathsTrust(const ServerCertificate& certificate, const TrustStore& store) {
  ChildProcess verify(
      {FindProgram("openssl"), "verify", "-purpose", "sslserver", certificate.cert_file},
      {.set = store.set,
       .unset = store.Unset(),
       .stdout_path = "/dev/null",
       .stderr_path = "/dev/null"});
  return verify.WaitExit(kExitTimeoutMs) == std::optional<int>(0);
}

// A trust store in a folder of its own: a certificate directory, hashed or not, and a bundle.
class StoreFolder {
 public:
  // `directory` goes into certs/, hashed when `hashed`; `bundle` into bundle.pem, one after
  // the other (PEM files' paths).
  StoreFolder(const std::vector<std::string>& directory, bool hashed,
              const std::vector<std::string>& bundle) {
    std::filesystem::create_directory(dir() + "/certs");
    for (std::size_t i = 0; i < directory.size(); ++i) {
      WriteFile(dir() + "/certs/authority" + std::to_string(i) + ".pem", ReadFile(directory[i]));
    }
    if (hashed) RehashDirectory(dir() + "/certs");
    std::string pem;
    for (const std::string& file : bundle) pem += ReadFile(file);
    WriteFile(bundle_file(), pem);
  }
  std::string dir() const { return folder_.path(); }
  std::string bundle_file() const { return dir() + "/bundle.pem"; }
  TrustStore Both() const {
    return {{"SSL_CERT_DIR=" + dir() + "/certs", "SSL_CERT_FILE=" + bundle_file()}};
  }

 private:
  TempDir folder_;
};

const char kNotTrusted[] =
    "Certificate not trusted: no authority this system trusts has signed the server's "
    "certificate.";
const char kExpired[] =
    "Certificate expired or not yet valid: check the server's certificate and this computer's "
    "date.";
const char kHandshakeFailed[] =
    "TLS handshake failed: the server does not speak TLS 1.2 or newer on this port.";

// Which authorities the program trusts, with SSL_CERT_DIR and SSL_CERT_FILE made for each
// case: each is decided as OpenSSL's default paths decide it, although the program reads the
// bundle only when the directory has no authority for the server.
TEST(TlsEndToEnd, TrustsWhatOpenSslsDefaultPathsTrust) {
  TestCa ca;
  TestCa stranger("Zentrova Stranger CA");  // an authority of nobody's
  const ServerCertificate certificate = ca.Issue("IP:127.0.0.1");
  const std::string expired_ca = ca.CaCopy("20200101000000Z", "20200201000000Z");
  const std::string system_bundle = "/etc/ssl/certs/ca-certificates.crt";
  const struct {
    const char* why;
    std::vector<std::string> directory;
    bool hashed;
    std::vector<std::string> bundle;
    std::string error;      // empty: trusted
    TrustStore store = {};  // when not empty, instead of the folder's directory and bundle
  } kCases[] = {
      {"only in the hashed directory", {ca.ca_file()}, true, {stranger.ca_file()}, ""},
      {"only in the bundle, the directory without hashes",
       {ca.ca_file()},
       false,
       {system_bundle, ca.ca_file()},
       ""},
      {"only in a SSL_CERT_FILE the user set, the system's directory",
       {},
       false,
       {},
       "",
       {{"SSL_CERT_FILE=" + ca.ca_file()}}},
      {"in neither", {stranger.ca_file()}, true, {stranger.ca_file()}, kNotTrusted},
      {"in neither: the system's own trust store", {}, false, {}, kNotTrusted, {{}}},
      {"an expired copy in the directory, a valid one of the same name in the bundle",
       {expired_ca},
       true,
       {ca.ca_file()},
       ""},
      {"expired in both", {expired_ca}, true, {expired_ca}, kExpired},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server(Connections({{Reply(kHeadOk), Reply(SameVersion())}}));
    TlsFront front(certificate, server.port());
    StoreFolder folder(c.directory, c.hashed, c.bundle);
    const bool own_store = c.directory.empty() && c.bundle.empty();
    const TrustStore store = own_store ? c.store : folder.Both();
    const CheckRun run = RunCheck(front.Url("/version.xml"), store);
    EXPECT_EQ(run.status, std::optional<int>(0));
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(front.handshakes(), c.error.empty() ? 1 : 0);
    EXPECT_EQ(DefaultPathsTrust(certificate, store), c.error.empty())
        << "OpenSSL's default paths decide otherwise";
  }
}

// The point of looking authorities up on demand: with the issuer in the hashed directory the
// bundle is never opened (strace sees every call of the process that names a file); with the
// issuer only in the bundle it is, once a run, however many connections the check makes.
TEST(TlsEndToEnd, ReadsTheBundleOnlyWhenTheDirectoryLacksTheIssuer) {
  constexpr auto npos = std::string::npos;
  const std::string strace = FindProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (Debian package strace)";
  TestCa ca;
  TestCa stranger("Zentrova Stranger CA");
  const ServerCertificate certificate = ca.Issue("IP:127.0.0.1");
  const std::string head_closes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  const struct {
    const char* why;
    std::vector<std::string> directory;
    std::vector<std::vector<Reply>> connections;
    int bundle_opens;
  } kCases[] = {
      {"issuer in the directory: no bundle",
       {ca.ca_file()},
       {{Reply(kHeadOk), Reply(SameVersion())}},
       0},
      {"issuer only in the bundle: read",
       {stranger.ca_file()},
       {{Reply(kHeadOk), Reply(SameVersion())}},
       1},
      {"the same, the HEAD's connection closed: read once for both connections",
       {stranger.ca_file()},
       {{Reply(head_closes).Close()}, {Reply(SameVersion())}},
       1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server(Connections(c.connections));
    TlsFront front(certificate, server.port());
    StoreFolder folder(c.directory, /*hashed=*/true, {ca.ca_file()});
    const std::string trace = folder.dir() + "/strace.log";
    // In a sanitizer build, the leak checker cannot work under a tracer and would fail the
    // run; the runs of the table above check for leaks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    TrustStore store = folder.Both();
    store.set.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    const CheckRun run = RunCheck(front.Url("/version.xml"), store,
                                  {strace, "-f", "-e", "trace=%file", "-o", trace});
    EXPECT_EQ(run.status, std::optional<int>(0));
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(front.handshakes(), static_cast<int>(c.connections.size()));
    bool directory_looked_in = false;
    int bundle_opens = 0;
    std::stringstream calls(ReadFile(trace));
    for (std::string call; std::getline(calls, call);) {
      directory_looked_in = directory_looked_in || call.find(folder.dir() + "/certs/") != npos;
      if (call.find("open") != npos && call.find(folder.bundle_file()) != npos) ++bundle_opens;
    }
    EXPECT_TRUE(directory_looked_in);
    EXPECT_EQ(bundle_opens, c.bundle_opens);
  }
}

// The system's TLS policy, in OpenSSL's configuration file (as Debian's system_default
// section sets it), holds for the program as for every other client of OpenSSL: here a policy
// of TLS 1.3 at least, against a server that speaks TLS 1.2 only.
TEST(TlsEndToEnd, FollowsTheSystemsTlsPolicy) {
  TestCa ca;
  const ServerCertificate certificate = ca.Issue("IP:127.0.0.1");
  TempDir folder;
  const std::string tls13_policy = folder.path() + "/openssl.cnf";
  WriteFile(tls13_policy,
            "openssl_conf = zentrova_test\n"
            "[zentrova_test]\nssl_conf = ssl_section\n"
            "[ssl_section]\nsystem_default = tls13_only\n"
            "[tls13_only]\nMinProtocol = TLSv1.3\n");
  const struct {
    const char* why;
    TlsFront::Protocols protocols;
    bool tls13_only;
    std::string error;
  } kCases[] = {
      {"TLS 1.2 server, the system's own policy", TlsFront::Protocols::kOnlyTls12, false, ""},
      {"TLS 1.2 server, a policy of TLS 1.3", TlsFront::Protocols::kOnlyTls12, true,
       kHandshakeFailed},
      {"TLS 1.3 server, a policy of TLS 1.3", TlsFront::Protocols::kModern, true, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server(Connections({{Reply(kHeadOk), Reply(SameVersion())}}));
    TlsFront front(certificate, server.port(), c.protocols);
    TrustStore store{{"SSL_CERT_FILE=" + ca.ca_file()}};
    if (c.tls13_only) store.set.push_back("OPENSSL_CONF=" + tls13_policy);
    const CheckRun run = RunCheck(front.Url("/version.xml"), store);
    EXPECT_EQ(run.status, std::optional<int>(0));
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(front.handshakes(), c.error.empty() ? 1 : 0);
  }
}

// Names are checked against the certificate's DNS names only, never its common name (here
// through the real binary; localhost resolves only when the machine's table names it).
TEST(TlsEndToEnd, NamesOnlyFromTheCertificatesDnsNames) {
  TestCa ca;
  const std::string kNotLocalhost =
      "Certificate issued for another host: it does not name localhost.";
  const struct {
    const char* why;
    ServerCertificate certificate;
    std::string error;
  } kCases[] = {
      {"a DNS name", ca.Issue("DNS:localhost"), ""},
      {"the common name only", ca.IssueForName("localhost"), kNotLocalhost},
      {"the common name and an IP address of another host",
       ca.IssueForName("localhost", "IP:127.0.0.2"), kNotLocalhost},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server(Connections({{Reply(kHeadOk), Reply(SameVersion())}}));
    TlsFront front(c.certificate, server.port());
    const CheckRun run =
        RunCheck("https://localhost:" + std::to_string(front.port()) + "/version.xml",
                 {{"SSL_CERT_FILE=" + ca.ca_file()}});
    if (run.error.starts_with("Error resolving host")) GTEST_SKIP() << run.error;
    EXPECT_EQ(run.status, std::optional<int>(0));
    EXPECT_EQ(run.error, c.error);
  }
}

// In the TLS build a URL that does not plainly say http never goes out as plain text: a
// mistyped https with a port is refused before any connection, against a plain server that
// would have answered it. http itself, any letter case, blanks around it, still goes out.
TEST(TlsEndToEnd, OnlyHttpGoesOutInPlainText) {
  const struct {
    const char* why;
    std::string scheme;  // what stands before "://127.0.0.1:PORT/version.xml"
    bool plain;
  } kCases[] = {
      {"a letter in front", "xhttps", false},
      {"a word and a blank in front", "url https", false},
      {"a blank before \"://\"", "https ", false},
      {"a tab before \"://\"", "https\t", false},
      {"a full-width h", "\xef\xbd\x88ttps", false},
      {"another scheme", "ftp", false},
      {"http in capitals", "HTTP", true},
      {"http after a line break and a tab", "\n\thttp", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server(Connections({{Reply(kHeadOk), Reply(SameVersion())}}));
    const CheckRun run =
        RunCheck(c.scheme + "://127.0.0.1:" + std::to_string(server.port()) + "/version.xml", {});
    server.Stop();
    EXPECT_EQ(run.status, std::optional<int>(0));
    EXPECT_EQ(run.error, c.plain ? "" : "Unknown Protocol");
    EXPECT_EQ(server.request_bytes().size(), c.plain ? 2u : 0u);
  }
}

}  // namespace
}  // namespace zentrova::testing
