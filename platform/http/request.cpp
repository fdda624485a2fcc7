/*
 * Joins the parts of a GET or HEAD in wire order; building puts no bound on the length, so
 * CheckRequestSize is a separate step on the finished string.
 */
#include "platform/http/request.h"

namespace zentrova::http {

ERequestTooLarge::ERequestTooLarge()
    : EIdException("Request too large: the URL and the cookies to send are over the limit of " +
                   SizeText(kMaxRequestBytes) + ".") {}

void CheckRequestSize(const std::string& request) {
  if (request.size() > kMaxRequestBytes) throw ERequestTooLarge();
}

const char* MethodName(Method method) { return method == Method::kHead ? "HEAD" : "GET"; }

std::string BuildRequest(Method method, const Url& url, const RequestSettings& settings,
                         const std::string& cookies) {
  std::string request;
  // A guess that saves regrowth, not a bound: target, host and user agent share the 256 bytes with
  // the fixed text, and a longer request still grows the string.
  request.reserve(256 + settings.accept.size() + cookies.size());
  request += std::string(MethodName(method)) + " " + url.target + " HTTP/1.1\r\n";
  request += "Host: " + url.HostHeader() + "\r\n";
  request += "Accept: " + settings.accept + "\r\n";
  // The client cannot decompress, so it asks for the body as it is.
  request += "Accept-Encoding: identity\r\n";
  request += "User-Agent: " + settings.user_agent + "\r\n";
  if (!cookies.empty()) request += "Cookie: " + cookies + "\r\n";
  request += "\r\n";
  return request;
}

}  // namespace zentrova::http
