// Splits a request URL into the parts the client needs: scheme, host, port, request target.
// Nothing is percent-encoded or decoded; the one rewrite is "\" -> "/" before the query.
#ifndef ZENTROVA_PLATFORM_HTTP_URL_H_
#define ZENTROVA_PLATFORM_HTTP_URL_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace zentrova::http {

// Why a URL cannot be used; kNone when it can.
enum class UrlError {
  kNone,
  kHttps,            // https for a client without the TLS layer
  kUnknownProtocol,  // no "://", or a scheme other than http/https without a port; with
                     // the TLS layer, any scheme other than http/https
  kHostRequired,     // nothing between "://" and the next "/"
  kBadPort,          // the port is not a number from 1 to 65535
  kNonAsciiHost,     // an https host with bytes outside ASCII: it must be written in punycode
};

struct Url {
  UrlError error = UrlError::kNone;
  std::string scheme;    // as written; for https without what stood in front
  std::string user;      // never sent
  std::string password;  // never sent
  std::string host;      // as written
  std::string port;      // as written, empty when the URL names none
  int port_number = 0;   // the port connected to
  std::string target;    // request target: path and query, never the fragment; "/" at least
  std::string path;      // target without its query, for cookie matching
  bool secure = false;   // https: over TLS, and Secure cookies go with it
  std::string written;   // the URL as given to ParseUrl
  // Where the path stands in `written`: from just after the authority to the first "?" or
  // "#" (or the end). Both 0 when nothing follows a "://".
  std::size_t path_begin = 0;
  std::size_t path_end = 0;

  // The Host header value: host, plus ":port" unless it is the scheme's default.
  std::string HostHeader() const;
  // The query as written, without its "?" and the fragment; empty when there is none.
  std::string Query() const;
};

// Never throws; a URL that cannot be requested by a client that can (`https_supported`) or
// cannot speak https comes back with error != kNone. A URL whose first letter starts
// "https:" (letter case ignored) is https, whatever stands in front (blanks, line breaks,
// quotes); without https that is kHttps, whatever its host. Other schemes keep their text as
// written, so " http://h:81/" is plain http to port 81 and " http://h/" is kUnknownProtocol.
// Without https any other scheme with a port is plain http to that port; with it, only a
// scheme that is "http" once the blanks and control bytes around it are trimmed ever goes out
// as plain text ("xhttps://h:81/", "https ://h:81/" and "ftp://h:21/" are kUnknownProtocol).
Url ParseUrl(const std::string& url, bool https_supported);

// `url` as written, with `suffix` added to its path ahead of any "?query" or "#fragment":
// "http://h/v.xml?a#b" with ".sig" is "http://h/v.xml.sig?a#b". An empty written path
// becomes "/" first ("http://h" gives "http://h/.sig"), so the result's path is always
// url.path + suffix. Meant for a URL without error; one with an error comes back as written.
std::string WithPathSuffix(const Url& url, std::string_view suffix);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_URL_H_
