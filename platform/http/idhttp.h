// The HTTP client component behind the window's IdHTTP1: HEAD and GET of one URL over at
// most one kept-alive connection (plain TCP, or TLS for https where the TLS layer is built
// in), with a cookie store, no redirects followed and the body handed back as a byte string
// after the text conversion.
#ifndef ZENTROVA_PLATFORM_HTTP_IDHTTP_H_
#define ZENTROVA_PLATFORM_HTTP_IDHTTP_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/check_budget.h"
#include "platform/http/response_reader.h"

namespace zentrova::http {

enum class TWorkMode { wmRead, wmWrite };

// The client's limits in time, for the update check it serves:
// - each wait (to connect with the handshake, for a write, for the next bytes) lasts at
//   most ConnectTimeout or ReadTimeout, 30 s: a silent server is given up after that;
// - all requests together (HEAD, GET and the signature's GET, with their connections,
//   handshakes, writes and reads, TLS records without application data included) end
//   within CheckTimeout of the first, 120 s: room for one full wait in each of the three,
//   while a server that sends a byte now and then cannot keep the program waiting for ever.
//   Resolving a host name is the one wait it does not cut short: the system's resolver has
//   its own time limits.
inline constexpr int kCheckTimeoutMs = 120000;
// Interim (1xx) answers skipped before the real one: a server sends one (100 Continue, 103
// Early Hints), or two at most; more are a server that never answers.
inline constexpr int kMaxInterimResponses = 16;
enum class Method;  // request.h

class TIdHTTP {
 public:
  struct TIdHTTPRequest {
    std::string Accept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    std::string UserAgent = "Mozilla/5.0";
  };

  // Everything the client holds for its check (cookies, the request on its way out, bodies,
  // the document text) is charged to one budget of `check_budget_bytes`; a piece that does
  // not fit ends the check with ECheckTooLarge (a cookie is dropped instead).
  explicit TIdHTTP(std::size_t check_budget_bytes = kCheckBudgetBytes);
  ~TIdHTTP();
  TIdHTTP(const TIdHTTP&) = delete;
  TIdHTTP& operator=(const TIdHTTP&) = delete;

  // Sends a HEAD request and returns once the status line and header lines are read.
  // Throws an exception derived from EIdException (http_errors.h) on every failure.
  void Head(const std::string& url);

  // Sends a GET request and returns the converted body. Throws like Head.
  std::string Get(const std::string& url);

  // The same request as Get, but returns the body exactly as received (de-chunked, not
  // converted); `content_type`, when given, receives the answer's Content-Type value, ""
  // when it has none, for a later DocumentText (text_conversion.h). A body over
  // `max_body_bytes` throws EResponseTooLarge: a caller that expects a small file sets less.
  // An answer outside 2xx throws EIdHTTPProtocolException whatever its body's length: its
  // status decides, and a body over the limit leaves its error text empty.
  std::string GetBytes(const std::string& url, std::string* content_type = nullptr,
                       std::size_t max_body_bytes = kMaxBodyBytes);

  // Starts the deadline of a new check (CheckTimeout from now), whether or not an earlier
  // check ran on this client: each check is timed on its own. A request made before any
  // StartCheck starts the deadline itself, and later requests keep to that one.
  void StartCheck();

  // The document text of a `body` that GetBytes returned, as DocumentText (text_conversion.h)
  // makes it, within what the check's budget has left: the body's charge goes, the text's
  // comes. A text the budget cannot hold throws ECheckTooLarge. Get converts through it.
  std::string ConvertedText(std::string body, std::string_view content_type);

  // Status code of the response being processed, or of the last one; -1 before any.
  int ResponseCode() const;

  // What the check holds, as charged so far.
  const CheckBudget& Budget() const;

  TIdHTTPRequest Request;
  // Milliseconds; 0 waits without limit.
  int ConnectTimeout = 30000;
  int ReadTimeout = 30000;
  // Milliseconds for the whole check, from StartCheck or else from the first request, for
  // all requests together; 0 sets no deadline.
  int CheckTimeout = kCheckTimeoutMs;
  // Raised once each time the reading of a response body has ended.
  std::function<void(TIdHTTP& sender, TWorkMode mode)> OnWorkEnd;

 private:
  // One request on the kept-alive connection or a new one; Head and Get differ only in
  // `method`. Returns the body as received.
  std::string DoRequest(Method method, const std::string& url, std::string* content_type,
                        std::size_t max_body_bytes);
  // Reads the body `plan` announces within `limits`, raising OnWorkEnd once when the reading
  // ends, whether it ends well or with an error.
  std::string ReadBodyAndReport(const BodyPlan& plan, const BodyLimits& limits);
  // ReadBodyAndReport within what the check's budget has left; the body kept is charged.
  std::string ReadBudgetedBody(const BodyPlan& plan, BodyLimits limits);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_IDHTTP_H_
