// One Set-Cookie header value taken apart (RFC 6265 section 5.2): the cookie's name and
// value and the attributes the client acts on. Parsing never throws and knows nothing of
// the request or the store; what the host may set is the cookie jar's decision.
#ifndef ZENTROVA_PLATFORM_HTTP_PARSED_COOKIE_H_
#define ZENTROVA_PLATFORM_HTTP_PARSED_COOKIE_H_

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::http {

// Seconds since 1970-01-01 00:00:00 UTC.
using CookieTime = std::int64_t;

// Far enough to mean "never", near enough that adding a Max-Age to a time cannot overflow.
inline constexpr CookieTime kLatestCookieTime = std::numeric_limits<CookieTime>::max() / 4;

// The date in a cookie's Expires attribute, read by the algorithm of RFC 6265 section
// 5.1.1; nothing when it is no valid date.
std::optional<CookieTime> ParseCookieDate(std::string_view text);

struct ParsedCookie {
  std::string name;   // not empty; blanks and tabs around it trimmed
  std::string value;  // blanks and tabs around it trimmed
  // The last valid Expires date.
  std::optional<CookieTime> expires;
  // The last valid Max-Age in seconds, at most kLatestCookieTime; 0 or less means the
  // cookie has expired already.
  std::optional<CookieTime> max_age;
  // The last non-empty Domain, in lower case and without one leading dot (so "." gives "").
  std::optional<std::string> domain;
  // The last Path, when it starts with "/"; a later one that does not clears it, so that
  // the request's default path applies.
  std::optional<std::string> path;
  bool secure = false;
};

// Nothing when the value makes no cookie: no "=" before the first ";", or an empty name.
// Attributes the client does not know, and malformed values of known ones, are passed over.
std::optional<ParsedCookie> ParseCookie(std::string_view set_cookie);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_PARSED_COOKIE_H_
