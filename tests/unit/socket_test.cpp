// The socket against a scripted loopback server, over each transport: plain TCP, and TLS
// through a TLS front (with a test CA trusted through SSL_CERT_FILE) when the TLS layer is
// built in. One table each, run over both: whether a connection is idle, that is, fit to carry
// the next request in step; and how the bytes and then the end of the stream are read.
#include "platform/http/socket.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "platform/http/transport.h"
#include "platform/http/url.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/tls_front.h"

namespace zentrova::http {
namespace {

using testing::ConnectionScript;
using testing::Reply;
using testing::ScriptedServer;
using testing::ServerCertificate;
using testing::TestCa;
using testing::TlsFront;

// A limit for waits that should never run out.
WaitLimit Generous() { return {.until = Clock::now() + std::chrono::seconds(5)}; }

enum class Over { kPlain, kTls };
void PrintTo(Over over, std::ostream* out) { *out << (over == Over::kPlain ? "plain" : "TLS"); }

class SocketTest : public ::testing::TestWithParam<Over> {
 protected:
  static void SetUpTestSuite() {
    if (!TlsBuiltIn()) return;
    ca_ = std::make_unique<TestCa>();
    certificate_ = ca_->Issue("IP:127.0.0.1");
    setenv("SSL_CERT_FILE", ca_->ca_file().c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("SSL_CERT_FILE");
    ca_.reset();
  }
  void SetUp() override {
    if (GetParam() == Over::kTls && !TlsBuiltIn()) {
      GTEST_SKIP() << "built without the TLS layer";
    }
  }

  // Connects `socket` to `server` over the transport under test; over TLS, through a front
  // kept in front_ that passes a close on as `close` says.
  void Connect(Socket& socket, const ScriptedServer& server,
               TlsFront::Close close = TlsFront::Close::kWithCloseNotify) {
    if (GetParam() == Over::kPlain) return socket.Connect("127.0.0.1", server.port(), Generous());
    front_ = std::make_unique<TlsFront>(certificate_, server.port(), TlsFront::Protocols::kModern,
                                        close);
    socket.Connect("127.0.0.1", front_->port(), Generous(), /*tls=*/true);
  }

  static std::unique_ptr<TestCa> ca_;
  static ServerCertificate certificate_;
  std::unique_ptr<TlsFront> front_;
};

std::unique_ptr<TestCa> SocketTest::ca_;
ServerCertificate SocketTest::certificate_;

TEST_P(SocketTest, IdleOnlyWhileNothingWaits) {
  const struct {
    const char* why;
    Reply reply;
    bool idle;
  } kCases[] = {
      // Over TLS the server's session tickets come after the handshake; they do not count.
      {"nothing sent", Reply(), true},
      {"bytes beyond the answer", Reply("HTTP/1.1 200 OK\r\n\r\n"), false},
      // The server acts once the client's request has come, so after the client's connect:
      // a reset that beat its end would fail the connect instead, and test nothing.
      {"the server closed", Reply().Close(), false},
      {"the server reset", Reply().Reset(), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server({{.replies = {c.reply}}});
    Socket socket;
    Connect(socket, server);
    socket.Write("GET / HTTP/1.1\r\n\r\n", Generous());
    // Whatever the server does has arrived once the socket turns readable; when it does
    // nothing, the wait runs out.
    const WaitLimit wait =
        c.idle ? WaitLimit{.until = Clock::now() + std::chrono::milliseconds(300)} : Generous();
    EXPECT_EQ(socket.WaitReadable(wait), !c.idle);
    EXPECT_EQ(socket.Idle(), c.idle);
  }
}

// A close is the end of the stream, with or without the TLS close message: servers often
// close without it, and an until-close body ends there.
TEST_P(SocketTest, ReadsTheBytesThenTheEnd) {
  const struct {
    const char* why;
    TlsFront::Close close;
  } kCases[] = {
      {"closed with the TLS close message", TlsFront::Close::kWithCloseNotify},
      {"closed without it", TlsFront::Close::kWithoutCloseNotify},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server({ConnectionScript::OnAccept(Reply("some bytes").Close())});
    Socket socket;
    Connect(socket, server, c.close);
    std::string got;
    char buffer[64];
    for (std::size_t count; (count = socket.Read(buffer, sizeof buffer, Generous())) > 0;) {
      got.append(buffer, count);
    }
    EXPECT_EQ(got, "some bytes");
    EXPECT_FALSE(socket.Idle());
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, SocketTest, ::testing::Values(Over::kPlain, Over::kTls),
                         [](const ::testing::TestParamInfo<Over>& info) {
                           return info.param == Over::kPlain ? "Plain" : "Tls";
                         });

TEST(SocketClosedTest, ClosedSocketIsNotIdle) {
  Socket socket;
  EXPECT_FALSE(socket.Idle());
}

}  // namespace
}  // namespace zentrova::http
