// Builds the bytes of one request: request line, Host, Accept, Accept-Encoding, User-Agent,
// an optional Cookie line and the empty line, each ending in CR LF. No body, ever.
#ifndef ZENTROVA_PLATFORM_HTTP_REQUEST_H_
#define ZENTROVA_PLATFORM_HTTP_REQUEST_H_

#include <cstddef>
#include <string>

#include "platform/http/http_errors.h"
#include "platform/http/url.h"

namespace zentrova::http {

// The bytes of one request: its request line, which holds the configured URL, and its header
// lines with the Cookie line. The counterpart of the 16 MiB of header lines the client reads
// of an answer (kMaxHeaderBytes); the store's own limit (kMaxCookieBytes, cookie_jar.h) keeps
// the Cookie line well under it, so that only a very long configured URL reaches it. No web
// server takes a request anywhere near so long (most refuse one past 8 to 64 KiB): the limit
// keeps the program from building, holding and sending one.
inline constexpr std::size_t kMaxRequestBytes = 16 * 1024 * 1024;

// A request would be longer than kMaxRequestBytes; nothing of it was sent.
class ERequestTooLarge : public EIdException {
 public:
  ERequestTooLarge();
};

// The two requests the client makes.
enum class Method { kHead, kGet };

// "HEAD" or "GET".
const char* MethodName(Method method);

struct RequestSettings {
  std::string accept;
  std::string user_agent;
};

// `cookies` is the Cookie line's value; an empty one leaves the line out. Any length: the
// caller holds the result to kMaxRequestBytes (CheckRequestSize).
std::string BuildRequest(Method method, const Url& url, const RequestSettings& settings,
                         const std::string& cookies);

// Throws ERequestTooLarge when `request` is longer than kMaxRequestBytes.
void CheckRequestSize(const std::string& request);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_REQUEST_H_
