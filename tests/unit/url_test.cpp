#include "platform/http/url.h"

#include <gtest/gtest.h>

#include "platform/http/transport.h"

namespace zentrova::http {
namespace {

TEST(UrlTest, SplitsAsWritten) {
  const struct {
    const char* url;
    const char* host;
    int port;
    const char* target;
    const char* host_header;
    const char* why;
  } kCases[] = {
      {"http://192.0.2.10:8080/dir/version.txt?x=1#top", "192.0.2.10", 8080, "/dir/version.txt?x=1",
       "192.0.2.10:8080", "port, query kept, fragment dropped"},
      {"HTTP://Example.ORG/v.txt", "Example.ORG", 80, "/v.txt", "Example.ORG",
       "scheme in capitals, host as written"},
      {"http://example.org:80/v.txt", "example.org", 80, "/v.txt", "example.org",
       "explicit default port stays off the Host line"},
      {"http://example.org", "example.org", 80, "/", "example.org", "nothing after the host"},
      {"http://example.org?q=1", "example.org", 80, "/?q=1", "example.org",
       "query right after the host"},
      {"http://example.org/a b/c d.txt", "example.org", 80, "/a b/c d.txt", "example.org",
       "blanks are not encoded"},
      {"http://example.org/%41%20", "example.org", 80, "/%41%20", "example.org",
       "escapes are not decoded"},
      {"http://example.org\\dir\\v.txt?a\\b", "example.org", 80, "/dir/v.txt?a\\b", "example.org",
       "backslashes before the query become slashes, not after"},
      {"http://user:secret@example.org:81/v", "example.org", 81, "/v", "example.org:81",
       "credentials are kept out"},
      {"http://example.org:/v", "example.org", 80, "/v", "example.org",
       "empty port means the default"},
      {"http://example.org/#only", "example.org", 80, "/", "example.org", "fragment only"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const Url url = ParseUrl(c.url, TlsBuiltIn());
    EXPECT_EQ(url.error, UrlError::kNone);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port_number, c.port);
    EXPECT_EQ(url.target, c.target);
    EXPECT_EQ(url.HostHeader(), c.host_header);
  }
}

TEST(UrlTest, KeepsCredentialsApart) {
  const Url url = ParseUrl("http://user:pa:ss@example.org/", TlsBuiltIn());
  EXPECT_EQ(url.user, "user");
  EXPECT_EQ(url.password, "pa:ss");
  EXPECT_EQ(url.host, "example.org");
}

TEST(UrlTest, PathLeavesOutTheQuery) {
  EXPECT_EQ(ParseUrl("http://h/a/b.txt?x=/y", TlsBuiltIn()).path, "/a/b.txt");
}

TEST(UrlTest, SuffixGoesOnThePathAsWritten) {
  const struct {
    const char* url;
    const char* with_suffix;
    const char* query;
    const char* why;
  } kCases[] = {
      {"http://h/v.xml", "http://h/v.xml.sig", "", "no query, no fragment"},
      {"http://h:81/v.xml?a=1&b=/c", "http://h:81/v.xml.sig?a=1&b=/c", "a=1&b=/c", "a query"},
      {"http://h/v.xml#top", "http://h/v.xml.sig#top", "", "a fragment"},
      {"http://h/v.xml?a=b#c?d", "http://h/v.xml.sig?a=b#c?d", "a=b", "query and fragment"},
      {"http://h/v.xml?", "http://h/v.xml.sig?", "", "an empty query is kept as written"},
      {"http://h/dir/", "http://h/dir/.sig", "", "a path ending in a slash"},
      {"http://h", "http://h/.sig", "", "an empty path becomes the root first"},
      {"http://h:81?q=1#f", "http://h:81/.sig?q=1#f", "q=1", "an empty path before a query"},
      {"http://u:p@h\\dir\\v.xml?x\\y", "http://u:p@h\\dir\\v.xml.sig?x\\y", "x\\y",
       "backslashes and credentials stay as written"},
      {" https://h:8443/v.xml?x", " https://h:8443/v.xml.sig?x", "x", "a blank in front"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const Url url = ParseUrl(c.url, true);
    ASSERT_EQ(url.error, UrlError::kNone);
    EXPECT_EQ(url.Query(), c.query);
    const std::string with_suffix = WithPathSuffix(url, ".sig");
    EXPECT_EQ(with_suffix, c.with_suffix);
    const Url again = ParseUrl(with_suffix, true);
    EXPECT_EQ(again.path, url.path + ".sig");
    EXPECT_EQ(again.target.substr(again.path.size()), url.target.substr(url.path.size()));
  }
  EXPECT_EQ(WithPathSuffix(ParseUrl("ftp://h/v.xml", true), ".sig"), "ftp://h/v.xml")
      << "a URL that cannot be requested comes back as written";
}

TEST(UrlTest, RefusesWhatCannotBeRequested) {
  const struct {
    const char* url;
    UrlError error;
    const char* why;
  } kCases[] = {
      {"example.org/v", UrlError::kUnknownProtocol, "no scheme"},
      {"", UrlError::kUnknownProtocol, "empty"},
      {"ftp://example.org/v", UrlError::kUnknownProtocol, "other scheme, no port"},
      {" http://example.org/v", UrlError::kUnknownProtocol, "blank before the scheme"},
      {"\nhttp://example.org/v", UrlError::kUnknownProtocol, "line break before the scheme"},
      {"http:///v", UrlError::kHostRequired, "empty host"},
      {"http://", UrlError::kHostRequired, "nothing after the scheme"},
      {"http://example.org:http/", UrlError::kBadPort, "port not a number"},
      {"http://example.org:65536/", UrlError::kBadPort, "port one past the limit"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ParseUrl(c.url, TlsBuiltIn()).error, c.error);
  }
}

TEST(UrlTest, BlankBeforeSchemeWithPortIsPlainHttp) {
  const Url url = ParseUrl(" http://example.org:8080/v", TlsBuiltIn());
  EXPECT_EQ(url.error, UrlError::kNone);
  EXPECT_EQ(url.port_number, 8080);
}

// With the TLS layer an https URL goes over TLS, without it it is refused; whatever stands in
// front of the scheme, a URL that names https is never plain http to the port it names.
TEST(UrlTest, HttpsGoesOverTlsOrIsRefused) {
  const struct {
    const char* url;
    int port;
    const char* host_header;
    const char* why;
  } kCases[] = {
      {"https://example.org/v", 443, "example.org", "443 by default, off the Host line"},
      {"HTTPS://example.org:443/v", 443, "example.org", "explicit 443 stays off the Host line"},
      {"https://example.org:8443/v", 8443, "example.org:8443", "another port"},
      {"https://example.org:80/v", 80, "example.org:80", "80 is not https's default"},
      {" https://example.org:8443/v", 8443, "example.org:8443", "blank in front"},
      {"\n    https://example.org:8443/v", 8443, "example.org:8443",
       "line break and indent, as in formatted XML"},
      {"\thttps://example.org/v", 443, "example.org", "tab, no port"},
      {"\r\n\v\f hTtPs://example.org:443/v", 443, "example.org",
       "other white space, mixed case, default port"},
      {"\"https://example.org:8443/v\"", 8443, "example.org:8443", "in quotes"},
      {"\xc2\xa0https://example.org:8443/v", 8443, "example.org:8443", "a no-break space"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const Url url = ParseUrl(c.url, TlsBuiltIn());
    EXPECT_TRUE(url.secure);
    if (!TlsBuiltIn()) {
      EXPECT_EQ(url.error, UrlError::kHttps);
      continue;
    }
    EXPECT_EQ(url.error, UrlError::kNone);
    EXPECT_EQ(url.host, "example.org");
    EXPECT_EQ(url.port_number, c.port);
    EXPECT_EQ(url.HostHeader(), c.host_header);
  }
  EXPECT_FALSE(ParseUrl("http://example.org/v", TlsBuiltIn()).secure);
}

// Without the TLS layer another scheme with a port is plain http to it; with the layer, only
// http is ever sent in plain text, however a mistyped https is spelt.
TEST(UrlTest, OtherSchemesWithAPort) {
  const struct {
    const char* url;
    int port;  // without the TLS layer
    const char* why;
  } kCases[] = {
      {"ftp://example.org:2121/v", 2121, "another scheme"},
      {"xhttps://h:81/", 81, "a letter in front of https"},
      {"url https://h:81/", 81, "a word in front"},
      {"https ://h:81/", 81, "a blank before \"://\""},
      {"https\t://h:81/", 81, "a tab before \"://\""},
      {"\xef\xbd\x88ttps://h:81/", 81, "a full-width h"},
      {"ftp://h:21/https://x/", 21, "https further on, in the path"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const Url url = ParseUrl(c.url, TlsBuiltIn());
    EXPECT_FALSE(url.secure);
    EXPECT_EQ(url.error, TlsBuiltIn() ? UrlError::kUnknownProtocol : UrlError::kNone);
    if (!TlsBuiltIn()) {
      EXPECT_EQ(url.port_number, c.port);
    }
  }
}

TEST(UrlTest, HttpKeepsItsRulesInBothBuilds) {
  const struct {
    const char* url;
    UrlError error;
    int port;
    const char* why;
  } kCases[] = {
      {"\n\thttp://h/", UrlError::kUnknownProtocol, 0,
       "white space before http, no port: another scheme"},
      {"\n\thttp://h:81/", UrlError::kNone, 81, "white space before http, a port: plain http"},
      {"HtTp://h:81/", UrlError::kNone, 81, "any letter case"},
      {"https:/h:81/?u=http://x:82/", UrlError::kUnknownProtocol, 0,
       "names https, but its \"://\" is in the query: refused, not plain http to x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    const Url url = ParseUrl(c.url, TlsBuiltIn());
    EXPECT_EQ(url.error, c.error);
    EXPECT_FALSE(url.secure);
    if (c.error == UrlError::kNone) {
      EXPECT_EQ(url.port_number, c.port);
    }
  }
}

// Until host names are converted, one outside ASCII would go out as raw UTF-8 in the
// server name, so an https URL refuses it; an http URL leaves it to the resolver.
TEST(UrlTest, HttpsRefusesAHostOutsideAscii) {
  const struct {
    const char* url;
    UrlError error;
    const char* why;
  } kCases[] = {
      {"https://b\xc3\xbc"
       "cher.example/v",
       TlsBuiltIn() ? UrlError::kNonAsciiHost : UrlError::kHttps,
       "UTF-8 letters; without TLS the https refusal says more"},
      {"https://xn--bcher-kva.example/v", TlsBuiltIn() ? UrlError::kNone : UrlError::kHttps,
       "its punycode form"},
      {"http://b\xc3\xbc"
       "cher.example/v",
       UrlError::kNone, "plain http"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ParseUrl(c.url, TlsBuiltIn()).error, c.error);
  }
}

}  // namespace
}  // namespace zentrova::http
