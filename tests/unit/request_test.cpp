/*
 * Fixes the exact bytes of an outgoing request and the limit on its length. URLs pass through
 * ParseUrl into BuildRequest, whose text is either compared whole or handed to CheckRequestSize,
 * which throws when it is too long. Building and checking are separate steps, so a caller has to
 * run the check itself.
 */
#include "platform/http/request.h"

#include <gtest/gtest.h>

#include "platform/http/transport.h"
#include "platform/http/url.h"

namespace zentrova::http {
namespace {

// The Accept value comes first, then the User-Agent, as the expected lines below show.
const RequestSettings kSettings{"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                                "Mozilla/5.0"};

TEST(RequestTest, HasExactlyTheseLines) {
  const struct {
    Method method;
    const char* url;
    // Empty means that no Cookie line is written at all.
    const char* cookies;
    // Order of the lines, line ends and the closing blank line all count. The fragment "#top" is
    // dropped while the query stays, and port 8080 appears in Host where the default 80 does not.
    const char* expected;
    const char* why;
  } kCases[] = {
      {Method::kHead, "http://192.0.2.10:8080/dir/version.txt?x=1#top", "",
       "HEAD /dir/version.txt?x=1 HTTP/1.1\r\n"
       "Host: 192.0.2.10:8080\r\n"
       "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
       "Accept-Encoding: identity\r\n"
       "User-Agent: Mozilla/5.0\r\n"
       "\r\n",
       "the worked example"},
      {Method::kGet, "http://example.org/v.txt", "a=1; b=2",
       "GET /v.txt HTTP/1.1\r\n"
       "Host: example.org\r\n"
       "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
       "Accept-Encoding: identity\r\n"
       "User-Agent: Mozilla/5.0\r\n"
       "Cookie: a=1; b=2\r\n"
       "\r\n",
       "cookies after the User-Agent"},
      {Method::kGet, "http://u:p@example.org:80", "",
       "GET / HTTP/1.1\r\n"
       "Host: example.org\r\n"
       "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
       "Accept-Encoding: identity\r\n"
       "User-Agent: Mozilla/5.0\r\n"
       "\r\n",
       "no credentials, no default port, target /"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(BuildRequest(c.method, ParseUrl(c.url, TlsBuiltIn()), kSettings, c.cookies),
              c.expected);
  }
}

// A request is held to kMaxRequestBytes, whatever makes it long: the configured URL or the
// cookies it carries.
TEST(RequestTest, LongerThanTheLimitIsRefused) {
  const Url url = ParseUrl("http://example.org/v.txt", TlsBuiltIn());
  // Length without cookies, measured rather than written down, so the test still fits when the
  // other lines change.
  const std::size_t base = BuildRequest(Method::kGet, url, kSettings, "").size();
  // The 10 bytes a Cookie line adds around its value. A request with n cookie bytes is therefore
  // base + 10 + n long, and the first row lands exactly on kMaxRequestBytes.
  const std::size_t cookie_line = std::string("Cookie: \r\n").size();
  const struct {
    std::size_t cookie_bytes;
    bool refused;
    const char* why;
  } kCases[] = {
      {kMaxRequestBytes - base - cookie_line, false, "at the limit"},
      {kMaxRequestBytes - base - cookie_line + 1, true, "one past it"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const std::string request =
        BuildRequest(Method::kGet, url, kSettings, std::string(c.cookie_bytes, 'c'));
    try {
      CheckRequestSize(request);
      // Reached only when nothing was thrown, so each row is judged on exactly one of the two
      // paths.
      EXPECT_FALSE(c.refused);
    } catch (const ERequestTooLarge& error) {
      EXPECT_TRUE(c.refused);
      EXPECT_STREQ(error.what(),
                   "Request too large: the URL and the cookies to send are over the limit of "
                   "16 MiB.");
    }
  }
  // A long URL counts the same.
  const std::string long_url = "http://example.org/" + std::string(kMaxRequestBytes, 'p');
  // The path alone already has kMaxRequestBytes letters, so the method, headers and line ends push
  // the request past the limit without any cookies.
  EXPECT_THROW(
      CheckRequestSize(BuildRequest(Method::kGet, ParseUrl(long_url, TlsBuiltIn()), kSettings, "")),
      ERequestTooLarge);
}

}  // namespace
}  // namespace zentrova::http
