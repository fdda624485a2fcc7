// The socket against a scripted loopback server: whether a connection is idle, that is,
// fit to carry the next request in step.
#include "platform/http/socket.h"

#include <gtest/gtest.h>

#include "tests/support/scripted_server.h"

namespace zentrova::http {
namespace {

using testing::ConnectionScript;
using testing::Reply;
using testing::ScriptedServer;

TEST(SocketTest, IdleOnlyWhileNothingWaits) {
  const struct {
    const char* why;
    Reply on_accept;
    bool idle;
  } kCases[] = {
      {"nothing sent", Reply(), true},
      {"bytes nobody asked for", Reply("HTTP/1.1 200 OK\r\n\r\n"), false},
      {"the server closed", Reply().Close(), false},
      {"the server reset", Reply().Reset(), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScriptedServer server({ConnectionScript::OnAccept(c.on_accept)});
    Socket socket;
    socket.Connect("127.0.0.1", server.port(), 5000);
    // Whatever the server does on accepting has arrived once the socket turns readable;
    // when it does nothing, the wait runs out.
    EXPECT_EQ(socket.WaitReadable(c.idle ? 200 : 5000), !c.idle);
    EXPECT_EQ(socket.Idle(), c.idle);
  }
}

TEST(SocketTest, ClosedSocketIsNotIdle) {
  Socket socket;
  EXPECT_FALSE(socket.Idle());
}

}  // namespace
}  // namespace zentrova::http
