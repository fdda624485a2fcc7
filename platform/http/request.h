// Builds the bytes of one request: request line, Host, Accept, Accept-Encoding, User-Agent,
// an optional Cookie line and the empty line, each ending in CR LF. No body, ever.
#ifndef ZENTROVA_PLATFORM_HTTP_REQUEST_H_
#define ZENTROVA_PLATFORM_HTTP_REQUEST_H_

#include <string>

#include "platform/http/url.h"

namespace zentrova::http {

// The two requests the client makes.
enum class Method { kHead, kGet };

// "HEAD" or "GET".
const char* MethodName(Method method);

struct RequestSettings {
  std::string accept;
  std::string user_agent;
};

// `cookies` is the Cookie line's value; an empty one leaves the line out.
std::string BuildRequest(Method method, const Url& url, const RequestSettings& settings,
                         const std::string& cookies);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_REQUEST_H_
