#include "platform/http/request.h"

#include <gtest/gtest.h>

#include "platform/http/transport.h"
#include "platform/http/url.h"

namespace zentrova::http {
namespace {

const RequestSettings kSettings{"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                                "Mozilla/5.0"};

TEST(RequestTest, HasExactlyTheseLines) {
  const struct {
    Method method;
    const char* url;
    const char* cookies;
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

}  // namespace
}  // namespace zentrova::http
