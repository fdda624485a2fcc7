// The socket against a scripted loopback server, over each transport: plain TCP, and TLS
// through a TLS front (with a test CA trusted through SSL_CERT_FILE) when the TLS layer is
// built in. One table each, run over both: whether a connection is idle, that is, fit to carry
// the next request in step; and how the bytes and then the end of the stream are read.
#include "platform/http/socket.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <ostream>
#include <string>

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
    if (GetParam() == Over::kPlain) return socket.Connect("127.0.0.1", server.port(), 5000);
    front_ = std::make_unique<TlsFront>(certificate_, server.port(), TlsFront::Protocols::kModern,
                                        close);
    socket.Connect("127.0.0.1", front_->port(), 5000, /*tls=*/true);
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
    Reply on_accept;
    bool idle;
  } kCases[] = {
      // Over TLS the server's session tickets come after the handshake; they do not count.
      {"nothing sent", Reply(), true},
      {"bytes nobody asked for", Reply("HTTP/1.1 200 OK\r\n\r\n"), false},
      // The close and the reset come a moment after the accept: a reset that beat the end of
      // the client's connect would fail the connect instead, and the case would test nothing.
      {"the server closed", Reply().Pause(100).Close(), false},
      {"the server reset", Reply().Pause(100).Reset(), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server({ConnectionScript::OnAccept(c.on_accept)});
    Socket socket;
    Connect(socket, server);
    // Whatever the server does on accepting has arrived once the socket turns readable;
    // when it does nothing, the wait runs out.
    EXPECT_EQ(socket.WaitReadable(c.idle ? 300 : 5000), !c.idle);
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
    socket.set_read_timeout(5000);
    std::string got;
    char buffer[64];
    for (std::size_t count; (count = socket.Read(buffer, sizeof buffer)) > 0;) {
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
