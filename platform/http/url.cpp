#include "platform/http/url.h"

#include <algorithm>
#include <string_view>

#include "platform/text/ascii.h"

namespace zentrova::http {

using text::EqualsNoCase;
using text::Trim;

namespace {

// Returns -1 unless `text` is a decimal port from 1 to 65535.
int ParsePort(const std::string& text) {
  if (text.empty() || text.size() > 5) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535 ? value : -1;
}

// Where the scheme of a URL that names https starts: at its first letter, when "https:"
// (letter case ignored) stands there; npos otherwise. Blanks, line breaks, quotes or
// anything else that cannot begin a scheme are passed over: whatever a user put in front,
// such a URL asked for TLS and must never go out as plain text.
std::size_t HttpsSchemeAt(std::string_view text) {
  const std::size_t at = text.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  return at != std::string_view::npos && EqualsNoCase(text.substr(at, 6), "https:")
             ? at
             : std::string_view::npos;
}

bool IsAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

int DefaultPort(const std::string& scheme) {
  if (EqualsNoCase(scheme, "http")) return 80;
  if (EqualsNoCase(scheme, "https")) return 443;
  return 0;
}

}  // namespace

std::string Url::HostHeader() const {
  if (port.empty() || port_number == DefaultPort(scheme)) return host;
  return host + ":" + port;
}

std::string Url::Query() const {
  // The request target is the path and, behind a "?", the query.
  return target.size() > path.size() ? target.substr(path.size() + 1) : std::string();
}

namespace {

// The URL with its backslashes ahead of the query or fragment taken for slashes, as Windows
// users type them.
std::string WithSlashes(std::string text) {
  const auto query_or_fragment = text.find_first_of("?#");
  std::replace(text.begin(),
               query_or_fragment == std::string::npos
                   ? text.end()
                   : text.begin() + static_cast<std::string::difference_type>(query_or_fragment),
               '\\', '/');
  return text;
}

// Fills the target, path, user, password, host and port of `result` from `text`, whose
// authority starts at `from`, just after the "://".
void SplitAfterScheme(const std::string& text, std::size_t from, Url& result) {
  const std::string rest = text.substr(from);
  const auto authority_end = rest.find_first_of("/?#");
  // The authority holds no "?" or "#": the first of them after it ends the path.
  result.path_begin = authority_end == std::string::npos ? text.size() : from + authority_end;
  result.path_end = std::min(text.find_first_of("?#", from), text.size());
  std::string authority = rest.substr(0, authority_end);
  std::string target = authority_end == std::string::npos ? "" : rest.substr(authority_end);
  if (const auto fragment = target.find('#'); fragment != std::string::npos) {
    target.erase(fragment);
  }
  if (target.empty() || target[0] != '/') target = "/" + target;
  result.target = target;
  result.path = target.substr(0, target.find('?'));

  if (const auto at = authority.rfind('@'); at != std::string::npos) {
    const std::string userinfo = authority.substr(0, at);
    authority.erase(0, at + 1);
    const auto colon = userinfo.find(':');
    result.user = userinfo.substr(0, colon);
    if (colon != std::string::npos) result.password = userinfo.substr(colon + 1);
  }
  if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
    result.port = authority.substr(colon + 1);
    authority.erase(colon);
  }
  result.host = authority;
}

// Why the split URL `result` cannot be requested, or kNone; sets its port number.
UrlError Check(Url& result, bool https_supported) {
  if (result.secure && !https_supported) return UrlError::kHttps;
  // With TLS at hand, a URL that does not plainly ask for http may have meant https (typed
  // with a blank inside, a letter in front, a look-alike letter): it must not go out as
  // plain text to the port it names.
  if (https_supported && !result.secure && !EqualsNoCase(Trim(result.scheme), "http")) {
    return UrlError::kUnknownProtocol;
  }
  const int default_port = DefaultPort(result.scheme);
  if (default_port == 0 && result.port.empty()) return UrlError::kUnknownProtocol;
  if (result.host.empty()) return UrlError::kHostRequired;
  // The TLS layer would send such a name as raw UTF-8 (in the server name, and in the check
  // of the certificate), which no server matches.
  if (result.secure && !IsAscii(result.host)) return UrlError::kNonAsciiHost;
  result.port_number = result.port.empty() ? default_port : ParsePort(result.port);
  return result.port_number < 0 ? UrlError::kBadPort : UrlError::kNone;
}

}  // namespace

Url ParseUrl(const std::string& url, bool https_supported) {
  Url result;
  result.written = url;
  const std::string text = WithSlashes(url);
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string::npos) {
    result.error = UrlError::kUnknownProtocol;
    return result;
  }
  result.scheme = text.substr(0, scheme_end);
  if (const auto https = HttpsSchemeAt(text); https != std::string::npos) {
    // "https:" not followed by "//" has its "://" further on, in the path or query.
    if (https + 5 != scheme_end) {
      result.error = UrlError::kUnknownProtocol;
      return result;
    }
    result.scheme = text.substr(https, 5);
  }
  SplitAfterScheme(text, scheme_end + 3, result);
  result.secure = EqualsNoCase(result.scheme, "https");
  result.error = Check(result, https_supported);
  return result;
}

std::string WithPathSuffix(const Url& url, std::string_view suffix) {
  if (url.error != UrlError::kNone) return url.written;
  std::string out = url.written.substr(0, url.path_end);
  if (url.path_begin == url.path_end) out += '/';
  out += suffix;
  out += std::string_view(url.written).substr(url.path_end);
  return out;
}

}  // namespace zentrova::http
