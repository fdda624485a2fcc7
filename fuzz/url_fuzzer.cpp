// URL splitting and the request built from it: splitting never fails loudly, a usable URL
// has a host, a port from 1 to 65535 and a target that starts with "/" and holds no
// fragment, splitting the URL put back together gives the same parts, and the request
// starts with the request line and Host line those parts call for; a URL that names https
// is never plain http.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/http/request.h"
#include "platform/http/url.h"
#include "platform/text/ascii.h"

namespace {

using namespace zentrova::http;
using zentrova::text::Lower;

// The checks on one input, for a client with or without https.
void CheckUrl(const std::string& text, bool https_supported) {
  const Url url = ParseUrl(text, https_supported);
  if (url.error != UrlError::kNone) return;

  ZENTROVA_FUZZ_CHECK(!url.host.empty(), text);
  // The host may keep a ":" of its own ("http://a:b:" names host "a:b"), never these.
  ZENTROVA_FUZZ_CHECK(url.host.find_first_of("/?#@") == std::string::npos, text, url.host);
  ZENTROVA_FUZZ_CHECK(url.port_number >= 1 && url.port_number <= 65535, text);
  ZENTROVA_FUZZ_CHECK(!url.target.empty() && url.target[0] == '/', text, url.target);
  ZENTROVA_FUZZ_CHECK(url.target.find('#') == std::string::npos, text, url.target);
  ZENTROVA_FUZZ_CHECK(url.path == url.target.substr(0, url.target.find('?')), url.target, url.path);
  ZENTROVA_FUZZ_CHECK(text.find(url.host) != std::string::npos, text, url.host);
  if (url.port.empty()) ZENTROVA_FUZZ_CHECK(url.HostHeader() == url.host, text);

  // A URL whose first letter starts "https:" asked for TLS: it never goes out as plain http.
  const std::size_t letter =
      text.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const bool names_https = letter != std::string::npos && Lower(text.substr(letter, 6)) == "https:";
  ZENTROVA_FUZZ_CHECK(url.secure || !names_https, text);

  const std::string rebuilt =
      "http://" + url.host + (url.port.empty() ? "" : ":" + url.port) + url.target;
  const Url again = ParseUrl(rebuilt, https_supported);
  // Hosts with a ":" or a backslash of their own, and schemes holding "?" or "#" (which
  // stop the backslash rewrite early), are left out: put back together, they read
  // differently. An https scheme is kept without what stood in front of it, which counts.
  const bool plain_host = url.host.find_first_of(":\\") == std::string::npos &&
                          url.scheme.find_first_of("?#") == std::string::npos &&
                          !(names_https && text.find_first_of("?#") < letter);
  ZENTROVA_FUZZ_CHECK(!plain_host || (again.error == UrlError::kNone && again.host == url.host &&
                                      again.port == url.port && again.target == url.target),
                      text, rebuilt);

  const std::string request = BuildRequest(Method::kGet, url, {"a", "b"}, "");
  const std::string start = "GET " + url.target + " HTTP/1.1\r\nHost: " + url.HostHeader() + "\r\n";
  ZENTROVA_FUZZ_CHECK(request.rfind(start, 0) == 0, request, start);
  ZENTROVA_FUZZ_CHECK(
      request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0, request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckUrl(text, false);
  CheckUrl(text, true);
  return 0;
}
