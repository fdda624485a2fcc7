// The client against a scripted loopback server: the exact request bytes it sends and what
// it makes of exact response bytes, through the retrieval the update check performs
// (HEAD, then GET of the same URL, a status-log line from OnWorkEnd).
#include "platform/http/idhttp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/http/cookie_jar.h"
#include "platform/http/http_errors.h"
#include "platform/http/response_reader.h"
#include "platform/http/transport.h"
#include "platform/http/url.h"
#include "tests/support/case_name.h"
#include "tests/support/loopback.h"
#include "tests/support/scripted_server.h"

namespace zentrova::http {
namespace {

using testing::ConnectionScript;
using testing::Reply;
using testing::ScriptedServer;

// Exact request bytes; "{HOST}" stands for 127.0.0.1:PORT of the server.
std::string Request(const std::string& method, const std::string& target,
                    const std::string& cookie = "") {
  // Whole requests are compared, so the order of the header lines is part of the expectation. The
  // cookie line drops out when there is no cookie, and the last CR LF is the blank line that ends
  // the header.
  return method + " " + target + " HTTP/1.1\r\n" +
         "Host: {HOST}\r\n"
         "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
         "Accept-Encoding: identity\r\n"
         "User-Agent: Mozilla/5.0\r\n" +
         (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n";
}
// Takes no cookie: in the table below the HEAD is the first request of a new client, whose jar is
// still empty.
std::string Head(const std::string& target = "/v.txt") { return Request("HEAD", target); }
std::string Get(const std::string& target = "/v.txt", const std::string& cookie = "") {
  return Request("GET", target, cookie);
}

// Answers a HEAD and a GET alike: with a length of 0 nothing follows the header, so the connection
// stays in step for the next request.
const std::string kOkEmpty = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
// Announces 26 bytes that the answer to a HEAD does not carry. A client that waited for them would
// stall before its GET.
const std::string kHeadOk =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 26\r\n\r\n";
// The closing line break belongs to the expected text, so a client that trimmed the body would
// fail.
const std::string kDocument = "<AppVersAvailable>1.2.3.4</AppVersAvailable>\n";
// The length is counted in bytes, not letters: "<a>caf\xC3\xA9</a>" gives Content-Length 12, with
// 2 of them for the last letter of the word.
std::string Ok(const std::string& body, const std::string& type = "text/plain") {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Builds runs of interim answers whose number follows kMaxInterimResponses, so the cases at the
// limit and one past it move with the constant.
std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// The rows of kWireCases fill this by position (text, error, failed_at, log, response_code), so a
// new or moved field must be carried into each row.
struct Outcome {
  // Stays empty when the GET throws, because the assignment is then never reached; text that
  // arrived before the error is not seen here.
  std::string text;
  std::string error;      // what() of the error, "" when none
  std::string failed_at;  // "HEAD", "GET" or ""
  // One line for each OnWorkEnd call. It tells whether the reading of a body began, which the
  // error text alone does not show.
  std::vector<std::string> log;
  int response_code = 0;
};

// The retrieval as the update check runs it.
Outcome Retrieve(TIdHTTP& client, const std::string& url) {
  Outcome outcome;
  // The code is asked for while the event runs, so a line such as "ultima risposta: 404" also
  // shows that the status was already known then, before the error is thrown.
  client.OnWorkEnd = [&outcome](TIdHTTP& sender, TWorkMode mode) {
    EXPECT_EQ(mode, TWorkMode::wmRead);
    outcome.log.push_back("ultima risposta: " + std::to_string(sender.ResponseCode()));
  };
  // Names the request about to run. If it throws, the name is left standing; only a GET that
  // returned clears it.
  outcome.failed_at = "HEAD";
  try {
    client.Head(url);
    outcome.failed_at = "GET";
    outcome.text = client.Get(url);
    outcome.failed_at = "";
  } catch (const EIdException& error) {
    // Only the client's own errors become part of the outcome. An exception of another type leaves
    // Retrieve and fails the test.
    outcome.error = error.what();
  }
  // Read after the try block, so that failed retrievals report it as well. A HEAD answered 404
  // leaves 404; a GET that gets no answer at all leaves the 200 of the HEAD before it.
  outcome.response_code = client.ResponseCode();
  return outcome;
}

// One exchange from both sides: what the server sends, what it must receive, and what the caller
// gets. The scripts are grouped by connection while the requests form one flat list, so a request
// that is sent again on a new connection appears twice in it.
struct WireCase {
  const char* why;
  std::string path;                         // behind http://127.0.0.1:PORT
  std::vector<std::vector<Reply>> scripts;  // replies, one list per connection
  std::vector<std::string> requests;        // every request the server must see, in order
  // Checked apart from the requests: a GET sent again after a close gives three requests over two
  // connections.
  int connections;
  Outcome expected;
};

// The rows are built at program start from the strings above, which must stay above: objects of
// one file are initialized in the order of their definition. Some sizes are exact. The header line
// at the limit is 3 + 16381 = 16384 characters before its line feed, the status line over it 13 +
// 16372 = 16385. The chunk that breaks off announces hexadecimal 10, so 16 bytes, and 4 arrive.
// The interim error spells out 16, so that text must change along with kMaxInterimResponses.
const WireCase kWireCases[] = {
    {"keep-alive: HEAD and GET share one connection",
     "/v.txt",
     {{Reply(kHeadOk), Reply(Ok(kDocument))}},
     {Head(), Get()},
     1,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"Connection: close on the HEAD's answer: the GET goes over a new connection",
     "/v.txt",
     {{Reply("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")}, {Reply(Ok(kDocument))}},
     {Head(), Get()},
     2,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"Proxy-Connection: close counts the same",
     "/v.txt",
     {{Reply("HTTP/1.1 200 OK\r\nProxy-Connection:  Close \r\n\r\n")}, {Reply(Ok(kDocument))}},
     {Head(), Get()},
     2,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"HTTP/1.0 in the status line does not end the connection",
     "/v.txt",
     {{Reply("HTTP/1.0 200 OK\r\n\r\n"), Reply(Ok(kDocument))}},
     {Head(), Get()},
     1,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"the server closes after the HEAD: the GET reconnects",
     "/v.txt",
     {{Reply(kOkEmpty).Close()}, {Reply(Ok(kDocument))}},
     {Head(), Get()},
     2,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"a cookie set by the HEAD goes with the GET, after User-Agent",
     "/v.txt",
     {{Reply("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nContent-Length: 0\r\n\r\n"),
       Reply(Ok(kDocument))}},
     {Head(), Get("/v.txt", "a=1")},
     1,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"cookies in path and creation order; Secure and foreign ones stay home",
     "/d/v.txt",
     {{Reply("HTTP/1.1 200 OK\r\nSet-Cookie: b=2; Path=/\r\nSet-Cookie: a=1\r\n"
             "Set-Cookie: s=1; Secure\r\nSet-Cookie: x=1; Domain=example.org\r\n"
             "Set-Cookie: c=3; path=/\r\nContent-Length: 0\r\n\r\n"),
       Reply(Ok(kDocument))}},
     {Head("/d/v.txt"), Get("/d/v.txt", "a=1; b=2; c=3")},
     1,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"nothing behind the host gives /",
     "",
     {{Reply(kOkEmpty), Reply(Ok(kDocument))}},
     {Head("/"), Get("/")},
     1,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"a blank in the path is sent as it is",
     "/my dir/v 1.txt?a b#frag",
     {{Reply(kOkEmpty), Reply(Ok(kDocument))}},
     {Head("/my dir/v 1.txt?a b"), Get("/my dir/v 1.txt?a b")},
     1,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"credentials in the URL are never sent, 401 is a plain error",
     "/v.txt",
     {{Reply(kOkEmpty), Reply("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=x\r\n"
                              "Content-Length: 4\r\n\r\nnope")}},
     {Head(), Get()},
     1,
     {"", "HTTP/1.1 401 Unauthorized", "GET", {"ultima risposta: 401"}, 401}},
    {"UTF-8 body: one ? for a two-byte letter",
     "/v.txt",
     {{Reply(kOkEmpty), Reply(Ok("<a>caf\xC3\xA9</a>", "text/plain; charset=utf-8"))}},
     {Head(), Get()},
     1,
     {"<a>caf?</a>", "", "", {"ultima risposta: 200"}, 200}},
    {"text/plain without charset: one ? per byte",
     "/v.txt",
     {{Reply(kOkEmpty), Reply(Ok("<a>caf\xC3\xA9</a>", "text/plain"))}},
     {Head(), Get()},
     1,
     {"<a>caf?\?</a>", "", "", {"ultima risposta: 200"}, 200}},
    {"text/xml without charset: bytes unchanged",
     "/v.txt",
     {{Reply(kOkEmpty), Reply(Ok("<a>caf\xC3\xA9</a>", "text/xml"))}},
     {Head(), Get()},
     1,
     {"<a>caf\xC3\xA9</a>", "", "", {"ultima risposta: 200"}, 200}},
    {"CR LF line breaks are kept",
     "/v.txt",
     {{Reply(kOkEmpty), Reply(Ok("<a>1</a>\r\n<b>2\r\n3</b>\r\n"))}},
     {Head(), Get()},
     1,
     {"<a>1</a>\r\n<b>2\r\n3</b>\r\n", "", "", {"ultima risposta: 200"}, 200}},
    {"HEAD answered 404: no GET, no log line",
     "/v.txt",
     {{Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n")}},
     {Head()},
     1,
     {"", "HTTP/1.1 404 Not Found", "HEAD", {}, 404}},
    {"GET answered 404 with an error page: log line, then the error",
     "/v.txt",
     {{Reply(kOkEmpty),
       Reply("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\n"
             "not found")}},
     {Head(), Get()},
     1,
     {"", "HTTP/1.1 404 Not Found", "GET", {"ultima risposta: 404"}, 404}},
    {"HEAD answered 301: not followed, no GET",
     "/v.txt",
     {{Reply(
         "HTTP/1.1 301 Moved Permanently\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n")}},
     {Head()},
     1,
     {"", "HTTP/1.1 301 Moved Permanently", "HEAD", {}, 301}},
    {"GET answered 302 with a body at once: read, logged, error",
     "/v.txt",
     {{Reply(kOkEmpty), Reply("HTTP/1.1 302 Found\r\nLocation: "
                              "http://127.0.0.1:1/\r\nContent-Length: 5\r\n\r\nmoved")}},
     {Head(), Get()},
     1,
     {"", "HTTP/1.1 302 Found", "GET", {"ultima risposta: 302"}, 302}},
    // A redirect whose server hangs up before any body byte: the end of the stream is no
    // body, in whatever framing the head announced.
    {"GET answered 302, closed before a body without length: no log line, the status line",
     "/v.txt",
     {{Reply(kOkEmpty), Reply("HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n").Close()}},
     {Head(), Get()},
     1,
     {"", "HTTP/1.1 302 Found", "GET", {}, 302}},
    {"GET answered 302, closed before a Content-Length body: no log line, the status line",
     "/v.txt",
     {{Reply(kOkEmpty),
       Reply("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 5\r\n\r\n").Close()}},
     {Head(), Get()},
     1,
     {"", "HTTP/1.1 302 Found", "GET", {}, 302}},
    {"GET answered 302, closed before a chunked body: no log line, the status line",
     "/v.txt",
     {{Reply(kOkEmpty),
       Reply("HTTP/1.1 302 Found\r\nLocation: /x\r\nTransfer-Encoding: chunked\r\n\r\n").Close()}},
     {Head(), Get()},
     1,
     {"", "HTTP/1.1 302 Found", "GET", {}, 302}},
    {"GET answered 200 with Content-Length 0: empty text, no log line",
     "/v.txt",
     {{Reply(kOkEmpty), Reply(kOkEmpty)}},
     {Head(), Get()},
     1,
     {"", "", "", {}, 200}},
    {"GET answered 204: empty text, no log line",
     "/v.txt",
     {{Reply(kOkEmpty), Reply("HTTP/1.1 204 No Content\r\n\r\n")}},
     {Head(), Get()},
     1,
     {"", "", "", {}, 204}},
    {"GET answered 304: error, no log line",
     "/v.txt",
     {{Reply(kOkEmpty), Reply("HTTP/1.1 304 Not Modified\r\nContent-Length: 4\r\n\r\n")}},
     {Head(), Get()},
     1,
     {"", "HTTP/1.1 304 Not Modified", "GET", {}, 304}},
    {"GET answered 101: an error like any non-2xx, no body",
     "/v.txt",
     {{Reply(kOkEmpty), Reply("HTTP/1.1 101 Switching Protocols\r\n\r\n")}},
     {Head(), Get()},
     1,
     {"", "HTTP/1.1 101 Switching Protocols", "GET", {}, 101}},
    {"Content-Length 100, close after 60 bytes: the 60 bytes, no error",
     "/v.txt",
     {{Reply(kOkEmpty),
       Reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(60, 'x')).Close()}},
     {Head(), Get()},
     1,
     {std::string(60, 'x'), "", "", {"ultima risposta: 200"}, 200}},
    {"chunked body in pieces",
     "/v.txt",
     {{Reply(kOkEmpty), Reply().SendInPieces("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                             "4\r\n<a>1\r\n4\r\n</a>\r\n0\r\n\r\n",
                                             7, 2)}},
     {Head(), Get()},
     1,
     {"<a>1</a>", "", "", {"ultima risposta: 200"}, 200}},
    {"chunked body that breaks off: log line, then Connection Closed Gracefully.",
     "/v.txt",
     {{Reply(kOkEmpty),
       Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n<a>1").Close()}},
     {Head(), Get()},
     1,
     {"", "Connection Closed Gracefully.", "GET", {"ultima risposta: 200"}, 200}},
    {"empty chunked body still counts as read",
     "/v.txt",
     {{Reply(kOkEmpty), Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")}},
     {Head(), Get()},
     1,
     {"", "", "", {"ultima risposta: 200"}, 200}},
    {"no length: the body runs to the close",
     "/v.txt",
     {{Reply(kOkEmpty), Reply("HTTP/1.1 200 OK\r\n\r\n" + kDocument + kDocument).Close()}},
     {Head(), Get()},
     1,
     {kDocument + kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"100 Continue is passed over, for HEAD and GET",
     "/v.txt",
     {{Reply("HTTP/1.1 100 Continue\r\n\r\n" + kOkEmpty),
       Reply("HTTP/1.1 100 Continue\r\nSet-Cookie: c=1\r\n\r\n").Pause(20).Send(Ok(kDocument))}},
     {Head(), Get()},
     1,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"103 Early Hints and 102 are passed over like 100",
     "/v.txt",
     {{Reply(kOkEmpty), Reply("HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n"
                              "\r\nHTTP/1.1 102 Processing\r\n\r\n" +
                              Ok(kDocument))}},
     {Head(), Get()},
     1,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"as many interim answers as are skipped: the answer behind them counts",
     "/v.txt",
     {{Reply(kOkEmpty),
       Reply(Repeat("HTTP/1.1 103 Early Hints\r\n\r\n", kMaxInterimResponses) + Ok(kDocument))}},
     {Head(), Get()},
     1,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"one interim answer more: an error, no log line",
     "/v.txt",
     {{Reply(kOkEmpty), Reply(Repeat("HTTP/1.1 103 Early Hints\r\n\r\n", kMaxInterimResponses + 1) +
                              Ok(kDocument))}},
     {Head(), Get()},
     1,
     {"",
      "Too many interim responses: the server sent over the limit of 16 before its answer.",
      "GET",
      {},
      103}},
    {"status line without a number: code -1, the line is the message",
     "/v.txt",
     {{Reply(kOkEmpty), Reply("HTTP/1.1 OK\r\nContent-Length: 2\r\n\r\nhi")}},
     {Head(), Get()},
     1,
     {"", "HTTP/1.1 OK", "GET", {"ultima risposta: -1"}, -1}},
    {"close before the status line",
     "/v.txt",
     {{Reply().Close()}},
     {Head()},
     1,
     {"", "Connection Closed Gracefully.", "HEAD", {}, -1}},
    {"kept-alive connection closed as the GET went out: sent again on a new one",
     "/v.txt",
     {{Reply(kOkEmpty), Reply().Close()}, {Reply(Ok(kDocument))}},
     {Head(), Get(), Get()},
     2,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"bytes after the HEAD's answer: out of step, the GET goes over a new connection",
     "/v.txt",
     {{Reply(kHeadOk + std::string(26, 'x'))}, {Reply(Ok(kDocument))}},
     {Head(), Get()},
     2,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"a whole forged answer after the HEAD's answer is never taken for the GET's",
     "/v.txt",
     {{Reply(kOkEmpty + Ok("<AppVersAvailable>0.0.0.1</AppVersAvailable>"))},
      {Reply(Ok(kDocument))}},
     {Head(), Get()},
     2,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"the second try is not repeated",
     "/v.txt",
     {{Reply(kOkEmpty), Reply().Close()}, {Reply().Close()}},
     {Head(), Get(), Get()},
     2,
     {"", "Connection Closed Gracefully.", "GET", {}, 200}},
    {"close among the header lines ends the header without error",
     "/v.txt",
     {{Reply("HTTP/1.1 200 OK\r\nX-A: 1\r\n").Close()}, {Reply(Ok(kDocument))}},
     {Head(), Get()},
     2,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
    {"reset inside the body: log line, then the socket error",
     "/v.txt",
     {{Reply(kOkEmpty),
       Reply("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nabc").Delivered().Reset()}},
     {Head(), Get()},
     1,
     {"", "Socket Error # 104\r\nConnection reset by peer.", "GET", {"ultima risposta: 200"}, 200}},
    {"status line over the limit",
     "/v.txt",
     {{Reply("HTTP/1.1 200 " + std::string(16372, 'x') + "\r\n\r\n")}},
     {Head()},
     1,
     {"", "Max line length exceeded.", "HEAD", {}, -1}},
    {"header line at the limit is fine",
     "/v.txt",
     {{Reply("HTTP/1.1 200 OK\r\nX: " + std::string(16381, 'y') + "\n\r\n"), Reply(Ok(kDocument))}},
     {Head(), Get()},
     1,
     {kDocument, "", "", {"ultima risposta: 200"}, 200}},
};

// Holds nothing, since each case makes its own server and client; no cookie or open connection
// passes from one row to the next.
class IdHttpWireTest : public ::testing::TestWithParam<WireCase> {};

// Runs one row through Retrieve, then checks the caller's side (outcome) and the server's side
// (bytes, connections, writes). The checks do not stop the test, so one run shows everything that
// differs in a row.
TEST_P(IdHttpWireTest, ExactBytesAndOutcome) {
  const WireCase& c = GetParam();
  ScriptedServer server(testing::Connections(c.scripts));
  // The port is known only once the server exists, which is why the table carries {HOST} and the
  // real address is put in here.
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  TIdHTTP client;
  // Bounds the wait when client and script disagree: an answer that never comes ends as a time-out
  // error in the outcome.
  client.ReadTimeout = 5000;
  const Outcome got = Retrieve(client, server.Url(c.path));
  EXPECT_EQ(got.error, c.expected.error);
  EXPECT_EQ(got.failed_at, c.expected.failed_at);
  EXPECT_EQ(got.text, c.expected.text);
  EXPECT_EQ(got.log, c.expected.log);
  EXPECT_EQ(got.response_code, c.expected.response_code);
  server.Stop();
  std::vector<std::string> expected_requests;
  // Taken by value because the placeholder is replaced in it, while the row itself is const.
  for (std::string request : c.requests) {
    // 6 is the length of "{HOST}". Request() writes the placeholder once into each request; a row
    // without it would make replace() throw std::out_of_range, as find() would return npos.
    request.replace(request.find("{HOST}"), 6, host);
    expected_requests.push_back(request);
  }
  EXPECT_EQ(server.request_bytes(), expected_requests);
  // Catches what the request list cannot show: a connection opened without need, or a GET that
  // went over the wrong one.
  EXPECT_EQ(server.connection_count(), c.connections);
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.pieces, 1) << "a request must go out in one write";
  }
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// WireCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const WireCase& c, std::ostream* out) { *out << c.why; }

// The names of the cases come from CaseName; googletest wants them unique within the suite, so two
// rows must not end up with the same name.
INSTANTIATE_TEST_SUITE_P(Wire, IdHttpWireTest, ::testing::ValuesIn(kWireCases),
                         testing::CaseName<WireCase>);

TEST(IdHttpTest, SchemeInCapitals) {
  ScriptedServer server(testing::Connections({{Reply(kOkEmpty), Reply(Ok(kDocument))}}));
  TIdHTTP client;
  // Put together by hand because the spelling of the scheme is what is tested.
  const std::string url = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/v.txt";
  const Outcome got = Retrieve(client, url);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.text, kDocument);
  server.Stop();
  const auto requests = server.request_bytes();
  // Stops the test before the two index accesses below could reach past the end.
  ASSERT_EQ(requests.size(), 2u);
  // Compares only up to the Host line; the remaining header lines are covered by the exact
  // comparison in IdHttpWireTest.
  EXPECT_TRUE(requests[0].starts_with(
      "HEAD /v.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"));
  EXPECT_TRUE(requests[1].starts_with("GET /v.txt HTTP/1.1\r\n"));
}

TEST(IdHttpTest, UrlsRefusedBeforeAnyConnection) {
  // Has no script, because no connection is expected. It is there to lend its port to the URLs and
  // to count connections.
  ScriptedServer server(std::vector<ConnectionScript>{});
  const std::string port = std::to_string(server.port());
  const struct {
    std::string url;
    std::string error;
    const char* why;
  } kCases[] = {
      {"https://127.0.0.1:" + port + "/v.txt", "IOHandler value is not valid", "https"},
      {"127.0.0.1:" + port + "/v.txt", "Unknown Protocol", "no scheme"},
      {"", "Unknown Protocol", "empty AppUrlChk"},
      {"ftp://127.0.0.1/v.txt", "Unknown Protocol", "another scheme, no port"},
      {" http://127.0.0.1/v.txt", "Unknown Protocol", "blank in front of the scheme"},
      {"http:///v.txt", "", "empty host"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // With the TLS layer, https is tried for real (idhttp_tls_test.cpp).
    if (TlsBuiltIn() && c.url.starts_with("https")) continue;
    // A new client for each URL, so that no state of one refusal can influence the next.
    TIdHTTP client;
    const Outcome got = Retrieve(client, c.url);
    EXPECT_EQ(got.failed_at, "HEAD");
    EXPECT_EQ(got.error, c.error);
    EXPECT_TRUE(got.log.empty());
  }
  server.Stop();
  // Says something about the rows that carry this server's port, https and the one without a
  // scheme. The others name no port, so a connection made for them would not be counted here.
  EXPECT_EQ(server.connection_count(), 0);
}

// Without the TLS layer; with it, only http goes out in plain text (url_test.cpp).
TEST(IdHttpTest, OtherSchemeWithPortIsPlainHttp) {
  // The same URL has two outcomes. Without the TLS layer the port makes an unknown scheme go out
  // as plain HTTP and the document arrives; with it the URL is refused and the scripted replies
  // stay unused. An unknown scheme without a port is refused either way, as the ftp row above
  // shows.
  ScriptedServer server(testing::Connections({{Reply(kOkEmpty), Reply(Ok(kDocument))}}));
  TIdHTTP client;
  const Outcome got =
      Retrieve(client, "gopher://127.0.0.1:" + std::to_string(server.port()) + "/v");
  EXPECT_EQ(got.error, TlsBuiltIn() ? "Unknown Protocol" : "");
  EXPECT_EQ(got.text, TlsBuiltIn() ? "" : kDocument);
}

// A socket bound to a port but not listening: connecting to it is refused.
class RefusingPort {
 public:
  // Binding without listen() reserves the port: no other program can take it while the object
  // lives, yet nothing accepts there. A failed bind or lookup is reported with EXPECT, since the
  // fatal ASSERT macros cannot be used in a constructor.
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error("no socket for the refusing port");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still 0 here, which lets the kernel choose a free one.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Overwrites the address with the one really bound, which is the only way to learn the chosen
    // port.
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  // Gives the port back, so the object must outlive the connection attempt that is meant to be
  // refused.
  ~RefusingPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  // Owned by this object from the constructor on and kept open only to hold the port.
  int fd_;
  int port_ = 0;
};

// A refused connection ends the HEAD, so there is neither a GET nor a log line, and the response
// code is still the -1 of a client that never had an answer.
TEST(IdHttpTest, NothingListening) {
  RefusingPort refusing;
  TIdHTTP client;
  const Outcome got =
      Retrieve(client, "http://127.0.0.1:" + std::to_string(refusing.port()) + "/v.txt");
  EXPECT_EQ(got.failed_at, "HEAD");
  // 111 is ECONNREFUSED on Linux; the number is part of the text the client reports.
  EXPECT_EQ(got.error, "Socket Error # 111\r\nConnection refused.");
  EXPECT_TRUE(got.log.empty());
  EXPECT_EQ(got.response_code, -1);
}

// The names under .invalid are reserved and never resolve. Which code the resolver gives depends
// on the machine, so the test checks the shape of the message and that the code is a number, not
// its value.
TEST(IdHttpTest, HostWithoutAddress) {
  TIdHTTP client;
  const Outcome got = Retrieve(client, "http://no-such-host.invalid/v.txt");
  EXPECT_EQ(got.failed_at, "HEAD");
  // "Error (N)" with the resolver's code, which may be negative.
  const std::string prefix = "Error resolving host no-such-host.invalid: Error (";
  // Asks for at least one character between the prefix and the closing parenthesis, which keeps
  // the length in the substr() below from going wrong on a short message.
  const bool shaped = got.error.size() > prefix.size() + 1 && got.error.starts_with(prefix) &&
                      got.error.back() == ')';
  // The 1 taken off is the closing parenthesis: a message that ends in "Error (-2)" gives "-2". A
  // message of another shape gives an empty code, which the check below rejects while printing the
  // whole error.
  std::string code = shaped ? got.error.substr(prefix.size(), got.error.size() - prefix.size() - 1)
                            : std::string();
  // Drops one leading minus, so "-2" becomes "2" and the digits-only check holds for either sign.
  // A lone "-" becomes empty and fails.
  if (!code.empty() && code.front() == '-') code.erase(0, 1);
  EXPECT_TRUE(!code.empty() && code.find_first_not_of("0123456789") == std::string::npos)
      << got.error;
  EXPECT_TRUE(got.log.empty());
}

TEST(IdHttpTest, LocalhostResolvesToIpv4) {
  // The name comes from the machine's own table (/etc/hosts); a bare system without one has
  // no address for it, and then there is nothing to test here.
  addrinfo hints{};
  // Asks for IPv4 alone: a machine that knows localhost only as ::1 is skipped too.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo("localhost", nullptr, &hints, &found) != 0) {
    GTEST_SKIP() << "this machine has no IPv4 address for localhost (no /etc/hosts entry)";
  }
  // Only the existence of an address matters; the list is released unread, and only after a lookup
  // that succeeded.
  freeaddrinfo(found);
  ScriptedServer server(testing::Connections({{Reply(kOkEmpty), Reply(Ok(kDocument))}}));
  TIdHTTP client;
  const Outcome got =
      Retrieve(client, "http://localhost:" + std::to_string(server.port()) + "/v.txt");
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.text, kDocument);
  server.Stop();
  ASSERT_FALSE(server.request_bytes().empty());
  // The Host line must carry the name as written in the URL, not the address it resolved to.
  EXPECT_TRUE(server.request_bytes()[0].find("Host: localhost:" + std::to_string(server.port()) +
                                             "\r\n") != std::string::npos);
}

TEST(IdHttpTest, SilentServerHitsTheReadTimeout) {
  // Accepts the connection but stays silent for 10 s, fifty times the read time-out set below, so
  // connecting succeeds and the wait for the status line is what runs out.
  ScriptedServer server(testing::Connections({{Reply().Pause(10000)}}));
  TIdHTTP client;
  client.ReadTimeout = 200;
  const Outcome got = Retrieve(client, server.Url("/v.txt"));
  EXPECT_EQ(got.error, "Read timed out.");
  EXPECT_EQ(got.failed_at, "HEAD");
}

// Three of the ten announced bytes arrive before the server falls silent. The body had begun, so
// OnWorkEnd still runs and leaves its line, although the GET then fails. In the silent case above
// there is nothing to log.
TEST(IdHttpTest, StalledBodyHitsTheReadTimeoutAfterTheLogLine) {
  ScriptedServer server(testing::Connections(
      {{Reply(kOkEmpty), Reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc").Pause(10000)}}));
  TIdHTTP client;
  client.ReadTimeout = 200;
  const Outcome got = Retrieve(client, server.Url("/v.txt"));
  EXPECT_EQ(got.error, "Read timed out.");
  EXPECT_EQ(got.log, std::vector<std::string>{"ultima risposta: 200"});
}

// A server that drips its answers, each byte well inside the read time-out, is cut off when
// the whole retrieval passes the deadline, which counts from the HEAD on.
TEST(IdHttpTest, TrickleEndsAtTheDeadlineForAllRequests) {
  // kOkEmpty is 38 bytes, so at 20 ms each the HEAD takes about 0.8 s. The GET's body would need
  // 1000 times 100 ms, 100 s in all, so the limit of 2 s falls inside it whatever the load on the
  // machine.
  ScriptedServer server(
      testing::Connections({{Reply().SendInPieces(kOkEmpty, 1, 20),
                             Reply("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")
                                 .SendInPieces(std::string(1000, 'x'), 1, 100)}}));
  TIdHTTP client;
  // Ten times the longest gap between two bytes, so that the read time-out does not end the test
  // before the deadline does.
  client.ReadTimeout = 1000;
  client.CheckTimeout = 2000;
  const auto start = std::chrono::steady_clock::now();
  const Outcome got = Retrieve(client, server.Url("/v.txt"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got.error,
            "Update check timed out: the server took longer than the limit of 2 seconds for the "
            "whole check.");
  // The HEAD has finished within the limit; the time it used is charged to the GET that follows.
  EXPECT_EQ(got.failed_at, "GET");
  EXPECT_EQ(got.log, std::vector<std::string>{"ultima risposta: 200"});
  // Only a lower bound: a busy machine may take longer, but stopping early would mean that the
  // deadline was counted wrongly.
  EXPECT_GE(took, std::chrono::milliseconds(2000));
}

// The fillers occupy the listener's queue and stay open until the client has given up. The
// client's own connection attempt then gets no answer at all, neither accepted nor refused, and
// only ConnectTimeout can end it.
TEST(IdHttpTest, UnansweredConnectHitsTheConnectTimeout) {
  // A listener that never accepts, its one-place backlog taken: the next SYN goes unanswered.
  const testing::LoopbackListener listener(0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
  std::vector<int> fillers;
  // More attempts than the queue has places, so it is full whichever of them gets in.
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a blocking connect() to the full queue would hang here in the same way
    // the client is meant to.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      ADD_FAILURE() << "socket: " << std::strerror(errno);
      break;  // the sockets so far are closed below, the listener as it goes
    }
    // Non-blocking: "in progress" is the expected answer; only the queued SYN matters.
    const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // errno is looked at only when connect() did not return 0; after a success it would hold some
    // older value.
    EXPECT_TRUE(connected == 0 || errno == EINPROGRESS) << std::strerror(errno);
    fillers.push_back(fd);
  }
  TIdHTTP client;
  client.ConnectTimeout = 300;
  const Outcome got = Retrieve(client, listener.Url("http", "/"));
  EXPECT_EQ(got.error, "Connect timed out.");
  // Must come after Retrieve: closing the fillers earlier could free a place in the queue.
  for (int fd : fillers) ::close(fd);
}

// The one rule whose value is fixed: a redirect's body counts only when it starts within
// kRedirectBodyWaitMs (5,000 ms).
TEST(IdHttpTest, LateRedirectBodyIsNotRead) {
  // The body comes long after the wait, so that no load on the machine brings it in time.
  constexpr int kBodyAfterMs = 2 * kRedirectBodyWaitMs;
  // The header of the redirect comes at once and its body after 10,000 ms, twice the 5,000 ms the
  // client waits.
  ScriptedServer server(testing::Connections(
      {{Reply(kOkEmpty), Reply("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 5\r\n\r\n")
                             .Pause(kBodyAfterMs)
                             .Send("moved")}}));
  TIdHTTP client;
  const auto start = std::chrono::steady_clock::now();
  const Outcome got = Retrieve(client, server.Url("/v.txt"));
  // Includes the connection and the HEAD, which can only lengthen it, so the lower bound below
  // stays valid. The 100 ms taken off there leave room for small differences between timers.
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got.error, "HTTP/1.1 302 Found");
  // No status-log line: the reading of the body never began (a client that waited on would
  // have read the body when it came).
  EXPECT_EQ(got.log, std::vector<std::string>{});
  // The client waited for the body to start.
  EXPECT_GE(waited, std::chrono::milliseconds(kRedirectBodyWaitMs - 100));
}

// The counterpart of the late body: 300 ms is well inside the wait, so the five bytes are read and
// logged. The redirect is still not followed, and its status line is the error as before.
TEST(IdHttpTest, RedirectBodyStartingInTimeIsRead) {
  ScriptedServer server(testing::Connections(
      {{Reply(kOkEmpty), Reply("HTTP/1.1 307 Temporary Redirect\r\nContent-Length: 5\r\n\r\n")
                             .Pause(300)
                             .Send("moved")}}));
  TIdHTTP client;
  const Outcome got = Retrieve(client, server.Url("/v.txt"));
  EXPECT_EQ(got.error, "HTTP/1.1 307 Temporary Redirect");
  EXPECT_EQ(got.log, std::vector<std::string>{"ultima risposta: 307"});
}

TEST(IdHttpTest, ErrorCarriesCodeAndBody) {
  // The body is 6 bytes, "bad " and one two-byte letter. With charset utf-8 that letter becomes a
  // single question mark, so the error's text has 5 characters.
  ScriptedServer server(testing::Connections(
      {{Reply(kOkEmpty), Reply("HTTP/1.1 500 Oops\r\nContent-Type: text/plain; charset=utf-8\r\n"
                               "Content-Length: 6\r\n\r\nbad \xC3\xA9")}}));
  TIdHTTP client;
  // Uses up the first scripted reply, so that the GET meets the 500.
  client.Head(server.Url("/v.txt"));
  try {
    client.Get(server.Url("/v.txt"));
    FAIL() << "no error";
  } catch (const EIdHTTPProtocolException& error) {
    EXPECT_STREQ(error.what(), "HTTP/1.1 500 Oops");
    // The number and the body are carried by the exception itself, so a caller need not take them
    // out of the status line.
    EXPECT_EQ(error.ErrorCode(), 500);
    EXPECT_EQ(error.ErrorMessage(), "bad ?");
  }
}

// A caller that expects a small file sets a lower limit for its body, in every framing; an
// error's body is read to its end but only its start is held, for the error's text, and past
// the caller's limit the error is still its status.
TEST(IdHttpTest, BodyLimitsOfOneRequest) {
  // One byte over the limit of 1024; over.substr(1) is therefore a body exactly at it. In the
  // chunked rows the same sizes are hexadecimal, 400 and 401.
  const std::string over(1025, 'x');
  const std::string kTooLarge =
      "Response too large: the server sent a body over the limit of 1 KiB.";
  // The chunked row past the limit sends 1024 bytes and then a chunk of one. Neither chunk is too
  // large alone, so the client has to add up what it has received instead of judging each chunk.
  const struct {
    const char* why;
    std::string answer;
    std::string error;
  } kCases[] = {
      {"length at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1024\r\n\r\n" + over.substr(1),
       ""},
      {"length past it", "HTTP/1.1 200 OK\r\nContent-Length: 1025\r\n\r\n" + over, kTooLarge},
      {"chunked past it",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" + over.substr(1) +
           "\r\n1\r\nx\r\n0\r\n\r\n",
       kTooLarge},
      {"until the close, past it", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over,
       kTooLarge},
      // the status decides before the size: a missing file's page past the limit is a 404
      {"an error page past it", "HTTP/1.1 404 Not Found\r\nContent-Length: 1025\r\n\r\n" + over,
       "HTTP/1.1 404 Not Found"},
      {"a chunked error page past it",
       "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n401\r\n" + over +
           "\r\n0\r\n\r\n",
       "HTTP/1.1 404 Not Found"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // Closing after the answer gives the row without a length its end; for the others the framing
    // already tells where the body stops.
    ScriptedServer server(testing::Connections({{Reply(c.answer).Close()}}));
    TIdHTTP client;
    try {
      // 1024 is the limit for this one body. Only the row at the limit gets as far as the
      // comparison; in the others GetBytes throws first.
      EXPECT_EQ(client.GetBytes(server.Url("/v.txt.minisig"), nullptr, 1024), over.substr(1));
      // Reached only when GetBytes returned, so a row that expects an error fails here.
      EXPECT_EQ(c.error, "");
    } catch (const EIdException& error) {
      // c.error is a std::string, so the characters are compared and not two pointers.
      EXPECT_EQ(error.what(), c.error);
    }
  }

  // 5000 bytes more than an error keeps, so both the cut and the reading past it are exercised.
  const std::string page(kMaxErrorBodyBytes + 5000, 'p');
  ScriptedServer server(testing::Connections(
      {{Reply("HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(page.size()) +
              "\r\n\r\n" + page),
        Reply(kOkEmpty)}}));
  TIdHTTP client;
  try {
    client.Get(server.Url("/v.txt"));
    ADD_FAILURE() << "no error";
  } catch (const EIdHTTPProtocolException& error) {
    // The text is the start of the page, cut at the limit, with nothing added to mark the cut.
    EXPECT_EQ(error.ErrorMessage(), page.substr(0, kMaxErrorBodyBytes));
  }
  // The whole body was read: the connection carries the next request in step.
  client.Head(server.Url("/v.txt"));
  // Had the last 5000 bytes been left unread, they would stand in front of the next answer and the
  // client would have needed a second connection.
  EXPECT_EQ(server.connection_count(), 1);
}

// The first cookie comes with the answer to a HEAD, the second with the answer to a GET. Both must
// be in the third request, so the jar belongs to the client and not to one call.
TEST(IdHttpTest, CookiesLastForTheClientsLife) {
  ScriptedServer server(testing::Connections(
      {{Reply("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nContent-Length: 0\r\n\r\n"),
        Reply("HTTP/1.1 200 OK\r\nSet-Cookie: b=2\r\nContent-Length: 0\r\n\r\n"),
        Reply(kOkEmpty)}}));
  TIdHTTP client;
  client.Head(server.Url("/v.txt"));
  client.Get(server.Url("/v.txt"));
  client.Get(server.Url("/v.txt"));
  server.Stop();
  const auto requests = server.request_bytes();
  // Stops before the three index accesses below if a request is missing.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
  EXPECT_NE(requests[1].find("\r\nCookie: a=1\r\n"), std::string::npos);
  // The older cookie goes first, and both share one Cookie line.
  EXPECT_NE(requests[2].find("\r\nCookie: a=1; b=2\r\n"), std::string::npos);
}

TEST(IdHttpTest, ResponseCodeBeforeAnyResponse) {
  TIdHTTP client;
  EXPECT_EQ(client.ResponseCode(), -1);
}

// Everything one client holds for its check is counted against one budget: a body, its text
// while the body becomes it, the cookies of every answer, the request on its way out. What
// does not fit ends the check with the budget's error, each piece's own limits aside.
TEST(IdHttpTest, OneBudgetForTheWholeCheck) {
  // 8192 bytes, which the error message spells as 8 KiB; the two have to change together.
  constexpr std::size_t kBudget = 8 * 1024;
  const std::string kOverBudget =
      "Update check too large: the server's answers take more than the limit of 8 KiB for the "
      "whole check.";
  // Differs from Ok() in leaving out the content type and taking extra header lines, which is how
  // the cookie gets into the HEAD's answer.
  const auto ok = [](const std::string& body, const std::string& head_lines = "") {
    return "HTTP/1.1 200 OK\r\n" + head_lines + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  const std::string cookie = "Set-Cookie: c=" + std::string(1000, 'v') + "\r\n";
  const std::size_t cookie_cost = 1 + 1000 + 9 + 1 + kCookieBookkeepingBytes;  // on 127.0.0.1 at /
  // Each limit is tested by a pair of rows one byte apart. For Get the body and its text are both
  // held during the conversion, so half the budget is the most that fits: 2 * 4096 = 8192 passes,
  // 2 * 4097 = 8194 does not. GetBytes makes no text and may use the whole budget. That a body of
  // the full 8192 bytes fits also means the request is no longer counted by then.
  const struct {
    const char* why;
    std::vector<std::string> answers;  // to the HEAD, when there are two, then to the GET
    bool text;                         // Get, else GetBytes
    std::size_t body_bytes;            // the GET's body, of "a"
    bool fits;
  } kCases[] = {
      {"a body at the budget", {}, false, kBudget, true},
      {"one byte past it", {}, false, kBudget + 1, false},
      {"body and text at it while the one becomes the other", {}, true, kBudget / 2, true},
      {"one byte past it: the text does not fit", {}, true, kBudget / 2 + 1, false},
      {"a body beside the HEAD's cookie, at the budget",
       {ok("", cookie)},
       false,
       kBudget - cookie_cost,
       true},
      {"one byte past it", {ok("", cookie)}, false, kBudget - cookie_cost + 1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // Plain ASCII, so the text has as many bytes as the body and the sums in the table are exact.
    const std::string body(c.body_bytes, 'a');
    std::vector<testing::Reply> script;
    for (const std::string& answer : c.answers) script.push_back(Reply(answer));
    script.push_back(Reply(ok(body)));
    ScriptedServer server(testing::Connections({script}));
    // A new client for each row, so the budget starts out empty.
    TIdHTTP client(kBudget);
    try {
      // The HEAD is sent only when the script holds an answer for it; otherwise it would take the
      // one meant for the GET.
      if (!c.answers.empty()) client.Head(server.Url("/v.txt"));
      const std::string got =
          c.text ? client.Get(server.Url("/v.txt")) : client.GetBytes(server.Url("/v.txt"));
      // Reached only without an exception, so a row that should go over the budget fails here.
      EXPECT_TRUE(c.fits);
      EXPECT_EQ(got, body);
      // What remains counted is the result and the cookie. For Get this is the size of one copy:
      // the body it was made from has been given back.
      EXPECT_EQ(client.Budget().held(), (c.answers.empty() ? 0 : cookie_cost) + body.size());
    } catch (const EIdException& error) {
      EXPECT_FALSE(c.fits);
      EXPECT_EQ(error.what(), kOverBudget);
    }
  }

  // An error's body keeps less of itself rather than fail: it only gives the error a text.
  {
    // 20000 bytes do not fit into 8192, yet the caller must still learn of the 404. The type of
    // the exception tells the two apart, since going over the budget would raise another one.
    ScriptedServer server(testing::Connections({{Reply(
        "HTTP/1.1 404 Not Found\r\nContent-Length: 20000\r\n\r\n" + std::string(20000, 'p'))}}));
    TIdHTTP client(kBudget);
    EXPECT_THROW(client.Get(server.Url("/v.txt")), EIdHTTPProtocolException);
  }
  // A request the budget cannot hold is never sent.
  {
    ScriptedServer server(testing::Connections({{Reply(kOkEmpty)}}));
    // The request line and the Accept line alone take 22 + 73 = 95 bytes, so the Host line already
    // carries the request past 100.
    TIdHTTP client(100);
    try {
      client.Head(server.Url("/v.txt"));
      ADD_FAILURE() << "no error";
    } catch (const ECheckTooLarge& error) {
      // A limit of 100 is given in bytes, where the 8 * 1024 above reads as KiB.
      EXPECT_STREQ(error.what(),
                   "Update check too large: the server's answers take more than the limit of "
                   "100 bytes for the whole check.");
    }
    EXPECT_EQ(server.connection_count(), 0) << "nothing is sent, no connection is made";
  }
}

}  // namespace
}  // namespace zentrova::http
