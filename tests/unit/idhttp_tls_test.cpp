// The client over https: a test CA made at start, trusted through SSL_CERT_FILE, and a TLS
// front that passes each connection on to a scripted server, so that the exact request
// bytes and the connection counts can be checked as for plain http.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_errors.h"
#include "platform/http/idhttp.h"
#include "tests/support/loopback.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/tls_front.h"
#include "tests/support/wait_until.h"

namespace zentrova::http {
namespace {

using testing::ConnectionScript;
using testing::Reply;
using testing::ScriptedServer;
using testing::ServerCertificate;
using testing::TestCa;
using testing::TlsFront;
using testing::TlsServerContext;

const char kUntrusted[] =
    "Certificate not trusted: no authority this system trusts has signed the server's "
    "certificate.";
const char kExpired[] =
    "Certificate expired or not yet valid: check the server's certificate and this computer's "
    "date.";
const char kOtherHost[] = "Certificate issued for another host: it does not name 127.0.0.1.";
const char kHandshakeFailed[] =
    "TLS handshake failed: the server does not speak TLS 1.2 or newer on this port.";

const std::string kOkEmpty = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
const std::string kDocument = "<AppVersAvailable>1.2.3.4</AppVersAvailable>\n";
std::string Ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Request(const std::string& method, int port, const std::string& cookie = "") {
  return method + " /v.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
         "Accept-Encoding: identity\r\nUser-Agent: Mozilla/5.0\r\n" +
         (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n";
}

struct Outcome {
  std::string text;
  std::string error;
  std::vector<std::string> log;
};

Outcome Retrieve(TIdHTTP& client, const std::string& url) {
  Outcome outcome;
  client.OnWorkEnd = [&outcome](TIdHTTP& sender, TWorkMode) {
    outcome.log.push_back("ultima risposta: " + std::to_string(sender.ResponseCode()));
  };
  try {
    client.Head(url);
    outcome.text = client.Get(url);
  } catch (const EIdException& error) {
    outcome.error = error.what();
  }
  return outcome;
}

enum class Cert { kValid, kOtherHost, kExpired, kNotYetValid, kSelfSigned };

class IdHttpTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_ = std::make_unique<TestCa>();
    const std::string san = "IP:127.0.0.1,DNS:localhost";
    certificates_ = {
        ca_->Issue(san),
        ca_->Issue("DNS:updates.example.org,IP:127.0.0.2"),
        ca_->Issue(san, "20200101000000Z", "20200201000000Z"),
        ca_->Issue(san, "20990101000000Z", "20990201000000Z"),
        ca_->SelfSigned(san),
    };
    setenv("SSL_CERT_FILE", ca_->ca_file().c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("SSL_CERT_FILE");
    ca_.reset();
  }
  static const ServerCertificate& Certificate(Cert which) {
    return certificates_[static_cast<std::size_t>(which)];
  }

  static std::unique_ptr<TestCa> ca_;
  static std::vector<ServerCertificate> certificates_;
};

std::unique_ptr<TestCa> IdHttpTlsTest::ca_;
std::vector<ServerCertificate> IdHttpTlsTest::certificates_;

TEST_F(IdHttpTlsTest, ExactBytesAndOutcomeOverTls) {
  const struct {
    const char* why;
    Cert cert;
    TlsFront::Protocols protocols;
    std::vector<std::vector<Reply>> scripts;
    std::vector<std::string> methods;  // "HEAD", "GET", or "GET s=1; p=1" with a cookie
    int connections;
    Outcome expected;
    TlsFront::Close close = TlsFront::Close::kWithCloseNotify;
  } kCases[] = {
      {"valid certificate: HEAD and GET on one connection, port on the Host line",
       Cert::kValid,
       TlsFront::Protocols::kModern,
       {{Reply(kOkEmpty), Reply(Ok(kDocument))}},
       {"HEAD", "GET"},
       1,
       {kDocument, "", {"ultima risposta: 200"}}},
      {"chunked body",
       Cert::kValid,
       TlsFront::Protocols::kModern,
       {{Reply(kOkEmpty), Reply().SendInPieces("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                                               "\r\n4\r\n<a>1\r\n4\r\n</a>\r\n0\r\n\r\n",
                                               9, 2)}},
       {"HEAD", "GET"},
       1,
       {"<a>1</a>", "", {"ultima risposta: 200"}}},
      {"body until the close",
       Cert::kValid,
       TlsFront::Protocols::kModern,
       {{Reply(kOkEmpty), Reply("HTTP/1.1 200 OK\r\n\r\n" + kDocument).Close()}},
       {"HEAD", "GET"},
       1,
       {kDocument, "", {"ultima risposta: 200"}}},
      {"body until a close without the TLS close message, as many servers close",
       Cert::kValid,
       TlsFront::Protocols::kModern,
       {{Reply(kOkEmpty), Reply("HTTP/1.1 200 OK\r\n\r\n" + kDocument).Close()}},
       {"HEAD", "GET"},
       1,
       {kDocument, "", {"ultima risposta: 200"}},
       TlsFront::Close::kWithoutCloseNotify},
      {"Content-Length body cut short by a close without the TLS close message: what came",
       Cert::kValid,
       TlsFront::Protocols::kModern,
       {{Reply(kOkEmpty),
         Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + kDocument).Close()}},
       {"HEAD", "GET"},
       1,
       {kDocument, "", {"ultima risposta: 200"}},
       TlsFront::Close::kWithoutCloseNotify},
      {"a Secure cookie set by the HEAD goes with the GET over https",
       Cert::kValid,
       TlsFront::Protocols::kModern,
       {{Reply("HTTP/1.1 200 OK\r\nSet-Cookie: s=1; Secure\r\nSet-Cookie: p=1\r\n"
               "Content-Length: 0\r\n\r\n"),
         Reply(Ok(kDocument))}},
       {"HEAD", "GET s=1; p=1"},
       1,
       {kDocument, "", {"ultima risposta: 200"}}},
      {"bytes after the HEAD's answer: out of step, a new connection",
       Cert::kValid,
       TlsFront::Protocols::kModern,
       {{Reply(kOkEmpty + Ok("<AppVersAvailable>0.0.0.1</AppVersAvailable>"))},
        {Reply(Ok(kDocument))}},
       {"HEAD", "GET"},
       2,
       {kDocument, "", {"ultima risposta: 200"}}},
      {"kept-alive connection closed as the GET went out: sent once more",
       Cert::kValid,
       TlsFront::Protocols::kModern,
       {{Reply(kOkEmpty), Reply().Close()}, {Reply(Ok(kDocument))}},
       {"HEAD", "GET", "GET"},
       2,
       {kDocument, "", {"ultima risposta: 200"}}},
      {"a redirect is still refused",
       Cert::kValid,
       TlsFront::Protocols::kModern,
       {{Reply("HTTP/1.1 301 Moved Permanently\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n")}},
       {"HEAD"},
       1,
       {"", "HTTP/1.1 301 Moved Permanently", {}}},
      {"reset inside the body: the socket error",
       Cert::kValid,
       TlsFront::Protocols::kModern,
       {{Reply(kOkEmpty),
         Reply("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nabc").Delivered().Reset()}},
       {"HEAD", "GET"},
       1,
       {"", "Socket Error # 104\r\nConnection reset by peer.", {"ultima risposta: 200"}}},
      {"certificate for another host",
       Cert::kOtherHost,
       TlsFront::Protocols::kModern,
       {},
       {},
       0,
       {"", kOtherHost, {}}},
      {"expired certificate",
       Cert::kExpired,
       TlsFront::Protocols::kModern,
       {},
       {},
       0,
       {"", kExpired, {}}},
      {"certificate not valid yet",
       Cert::kNotYetValid,
       TlsFront::Protocols::kModern,
       {},
       {},
       0,
       {"", kExpired, {}}},
      {"self-signed certificate",
       Cert::kSelfSigned,
       TlsFront::Protocols::kModern,
       {},
       {},
       0,
       {"", kUntrusted, {}}},
      {"server with TLS 1.0 and 1.1 only",
       Cert::kValid,
       TlsFront::Protocols::kOnlyTls10And11,
       {},
       {},
       0,
       {"", kHandshakeFailed, {}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server(testing::Connections(c.scripts));
    TlsFront front(Certificate(c.cert), server.port(), c.protocols, c.close);
    TIdHTTP client;
    client.ReadTimeout = 5000;
    const Outcome got = Retrieve(client, front.Url("/v.txt"));
    EXPECT_EQ(got.error, c.expected.error);
    EXPECT_EQ(got.text, c.expected.text);
    EXPECT_EQ(got.log, c.expected.log);
    server.Stop();
    std::vector<std::string> expected_requests;
    for (const std::string& method : c.methods) {
      const auto blank = method.find(' ');
      expected_requests.push_back(
          Request(method.substr(0, blank), front.port(),
                  blank == std::string::npos ? "" : method.substr(blank + 1)));
    }
    EXPECT_EQ(server.request_bytes(), expected_requests);
    EXPECT_EQ(server.connection_count(), c.connections);
    EXPECT_EQ(front.handshakes(), c.connections);
    for (const auto& request : server.requests()) {
      EXPECT_EQ(request.pieces, 1) << "a request must go out in one record";
    }
  }
}

// Servers on the https port that never finish a handshake: one that speaks plain http, and
// one that says nothing at all (the connect time-out covers the handshake).
TEST_F(IdHttpTlsTest, HandshakeThatNeverCompletes) {
  const struct {
    const char* why;
    Reply on_accept;
    std::string error;
  } kCases[] = {
      {"plain http server",
       Reply("HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n"),
       kHandshakeFailed},
      {"silent server", Reply(), "Connect timed out."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server({ConnectionScript::OnAccept(c.on_accept)});
    TIdHTTP client;
    client.ConnectTimeout = 500;
    const Outcome got =
        Retrieve(client, "https://127.0.0.1:" + std::to_string(server.port()) + "/v.txt");
    EXPECT_EQ(got.error, c.error);
    EXPECT_TRUE(got.log.empty());
  }
}

// A name in the URL is checked against the certificate's DNS names only, never against its
// subject's common name (browsers stopped reading that long ago). localhost resolves here
// only when the machine's table names it.
TEST_F(IdHttpTlsTest, HostNameIsCheckedAgainstTheCertificatesDnsNamesOnly) {
  const std::string kNotLocalhost =
      "Certificate issued for another host: it does not name localhost.";
  const struct {
    const char* why;
    ServerCertificate certificate;
    std::string error;
  } kCases[] = {
      {"among its DNS names", Certificate(Cert::kValid), ""},
      {"only in the common name", ca_->IssueForName("localhost"), kNotLocalhost},
      {"in the common name, and the names hold only an IP address",
       ca_->IssueForName("localhost", "IP:127.0.0.2"), kNotLocalhost},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server(testing::Connections({{Reply(kOkEmpty), Reply(Ok(kDocument))}}));
    TlsFront front(c.certificate, server.port());
    TIdHTTP client;
    const Outcome got =
        Retrieve(client, "https://localhost:" + std::to_string(front.port()) + "/v.txt");
    if (got.error.starts_with("Error resolving host")) GTEST_SKIP() << got.error;
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.text, c.error.empty() ? kDocument : "");
  }
}

// A TLS server on 127.0.0.1 for one connection: it completes the handshake, reads the
// request, and then `stall` holds the client with the session and its socket until `stop`.
class StallingTlsServer {
 public:
  using Stall = std::function<void(SSL* ssl, int fd, const std::atomic<bool>& stop)>;

  StallingTlsServer(const ServerCertificate& certificate, Stall stall)
      : context_(certificate), listener_(1) {
    thread_ = std::thread([this, stall] { Serve(stall); });
  }
  ~StallingTlsServer() {
    stop_ = true;
    listener_.Shutdown();  // ends an accept still waiting
    thread_.join();
  }

  std::string Url() const { return listener_.Url("https", "/v.txt"); }

  // Waits `ms`, or less once the server is stopping; false then.
  static bool Pause(const std::atomic<bool>& stop, int ms) {
    return !testing::WaitUntil([&] { return stop.load(); }, std::chrono::milliseconds(ms), {},
                               std::chrono::milliseconds(10));
  }

 private:
  void Serve(const Stall& stall) {
    const int fd = listener_.Accept();
    if (fd < 0) return;
    SSL* ssl = context_.Accept(fd, -1);
    std::string request;
    char buffer[4096];
    int count = 0;
    if (ssl != nullptr) {
      while (request.find("\r\n\r\n") == std::string::npos &&
             (count = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
        request.append(buffer, static_cast<std::size_t>(count));
      }
      if (count > 0) stall(ssl, fd, stop_);
    }
    SSL_free(ssl);
    ::close(fd);
  }

  const TlsServerContext context_;
  const testing::LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Servers that complete the handshake and then keep the client reading without ever giving
// it application data in time, each step well inside the read time-out: the answer as one
// TLS record that comes a byte at a time, and records that carry no application data at all
// (TLS 1.3 key updates), now and then or as fast as they go. The deadline for the whole
// check ends each.
TEST_F(IdHttpTlsTest, RecordsThatNeverDeliverEndAtTheDeadline) {
  const struct {
    const char* why;
    StallingTlsServer::Stall stall;
  } kCases[] = {
      {"one record a byte at a time",
       [](SSL* ssl, int fd, const std::atomic<bool>& stop) {
         BIO* record = BIO_new(BIO_s_mem());
         SSL_set0_wbio(ssl, record);  // the answer is encrypted into memory, not sent
         SSL_write(ssl, kOkEmpty.data(), static_cast<int>(kOkEmpty.size()));
         char* bytes = nullptr;
         const long size = BIO_get_mem_data(record, &bytes);
         for (long i = 0; i < size && StallingTlsServer::Pause(stop, 100); ++i) {
           ::send(fd, bytes + i, 1, MSG_NOSIGNAL);
         }
       }},
      {"records without application data",
       [](SSL* ssl, int, const std::atomic<bool>& stop) {
         while (StallingTlsServer::Pause(stop, 100)) {
           SSL_key_update(ssl, SSL_KEY_UPDATE_NOT_REQUESTED);
           SSL_do_handshake(ssl);
         }
       }},
      {"records without application data at full speed",
       [](SSL* ssl, int, const std::atomic<bool>& stop) {
         while (!stop && SSL_key_update(ssl, SSL_KEY_UPDATE_NOT_REQUESTED) == 1 &&
                SSL_do_handshake(ssl) == 1) {
         }
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    StallingTlsServer server(Certificate(Cert::kValid), c.stall);
    TIdHTTP client;
    client.ReadTimeout = 1000;
    client.CheckTimeout = 1500;
    const Outcome got = Retrieve(client, server.Url());
    EXPECT_EQ(got.error,
              "Update check timed out: the server took longer than the limit of 2 seconds for "
              "the whole check.");
  }
}

// A server that answers the ClientHello with plaintext handshake records, each holding one
// HelloRequest, for as long as the client reads them. OpenSSL passes over each of them in the
// handshake, and there is always another waiting.
class HelloRequestFlood {
 public:
  HelloRequestFlood() : listener_(1) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~HelloRequestFlood() {
    stop_ = true;
    listener_.Shutdown();  // ends an accept still waiting
    const int fd = connection_fd_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);  // ends a send still waiting
    thread_.join();
  }

  std::string Url() const { return listener_.Url("https", "/v.txt"); }
  std::uint64_t records_sent() const { return records_sent_; }

 private:
  void Serve() {
    const int fd = listener_.Accept();
    if (fd < 0) return;
    connection_fd_ = fd;
    char hello[512];
    if (::recv(fd, hello, sizeof hello, 0) > 0) {
      // Record header (handshake, TLS 1.2, 4 bytes), then HelloRequest: type 0, length 0.
      static const char kRecord[] = {0x16, 0x03, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
      std::string burst;
      for (int i = 0; i < 1024; ++i) burst.append(kRecord, sizeof kRecord);
      while (!stop_ && ::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(burst.size())) {
        records_sent_ += 1024;
      }
    }
    connection_fd_ = -1;
    ::close(fd);
  }

  const testing::LoopbackListener listener_;
  std::atomic<int> connection_fd_{-1};
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> records_sent_{0};
  std::thread thread_;
};

// The handshake itself never ends while the records keep coming: the deadline for the whole
// check ends it, not the connect time-out, which runs far longer.
TEST_F(IdHttpTlsTest, HelloRequestsWithoutEndStopAtTheDeadline) {
  HelloRequestFlood server;
  TIdHTTP client;
  client.CheckTimeout = 1500;
  const Outcome got = Retrieve(client, server.Url());
  EXPECT_EQ(got.error,
            "Update check timed out: the server took longer than the limit of 2 seconds for "
            "the whole check.");
  EXPECT_GT(server.records_sent(), 1024u) << "the server never flooded the handshake";
  EXPECT_TRUE(got.log.empty());
}

}  // namespace
}  // namespace zentrova::http
