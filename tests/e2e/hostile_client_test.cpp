// The HTTP client against hostile servers, with time-outs short enough to test: a time-out
// counts silence, not the length of an answer, so a server that drips its answer slower
// than anyone would like still gets it read; and numbers from a hostile server that
// overflow arithmetic.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/http/cookie_jar.h"
#include "platform/http/http_errors.h"
#include "platform/http/idhttp.h"
#include "platform/http/transport.h"
#include "platform/http/url.h"
#include "tests/support/scripted_server.h"

namespace zentrova::http {
namespace {

using testing::Reply;
using testing::ScriptedServer;

const std::string kOkEmpty = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

TEST(HostileServerTest, DrippedAnswerIsReadWhateverItsLength) {
  // Each byte comes 50 ms after the last: well inside a 400 ms read time-out, while the
  // whole answer takes far longer than that.
  const std::string document = "<AppVersAvailable>2.0.0.0</AppVersAvailable>";
  const std::string get = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(document.size()) +
                          "\r\n\r\n" + document;
  ScriptedServer server({{.replies = {Reply(kOkEmpty), Reply().SendInPieces(get, 1, 50)}}});
  TIdHTTP client;
  client.ReadTimeout = 400;
  const auto start = std::chrono::steady_clock::now();
  client.Head(server.Url("/v.xml"));
  EXPECT_EQ(client.Get(server.Url("/v.xml")), document);
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400 * 3));
}

// A server that takes the connection and never completes the TLS handshake: the handshake
// is cut short by the deadline for the whole check when that comes before the connect
// time-out, and the deadline's message says so.
TEST(HostileServerTest, HandshakeThatNeverCompletesEndsAtTheDeadline) {
  if (!TlsBuiltIn()) GTEST_SKIP() << "a build without the TLS layer makes no handshake";
  ScriptedServer server({testing::ConnectionScript::OnAccept(Reply().Pause(10000))});
  TIdHTTP client;
  client.ConnectTimeout = 5000;
  client.CheckTimeout = 1000;
  std::string url = server.Url("/v.xml");
  url.replace(0, 4, "https");
  const auto start = std::chrono::steady_clock::now();
  try {
    client.Head(url);
    ADD_FAILURE() << "the handshake succeeded";
  } catch (const EIdException& error) {
    EXPECT_STREQ(error.what(),
                 "Update check timed out: the server took longer than the limit of 1 seconds for "
                 "the whole check.");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST(HostileServerTest, HugeNumbersInCookieAttributesDoNotOverflow) {
  // Max-Age values far past 64 bits mean "as late as can be"; Expires years far ahead too.
  const struct {
    const char* set_cookie;
    const char* header;
  } kCases[] = {
      {"a=1; Max-Age=99999999999999999999999", "a=1"},
      {"a=1; Max-Age=9223372036854775807", "a=1"},
      {"a=1; Max-Age=-99999999999999999999999", ""},  // negative: gone at once
      {"a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", "a=1"},
  };
  for (const auto& c : kCases) {
    CookieJar jar([] { return CookieTime{1700000000}; });
    jar.SetCookie(c.set_cookie, "127.0.0.1", "/");
    EXPECT_EQ(jar.CookieHeader("127.0.0.1", "/"), c.header) << c.set_cookie;
  }
}

}  // namespace
}  // namespace zentrova::http
