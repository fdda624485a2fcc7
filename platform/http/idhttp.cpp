#include "platform/http/idhttp.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>

#include "platform/http/cookie_jar.h"
#include "platform/http/http_errors.h"
#include "platform/http/request.h"
#include "platform/http/response_reader.h"
#include "platform/http/socket.h"
#include "platform/http/text_conversion.h"
#include "platform/http/url.h"

namespace zentrova::http {
namespace {

// The URL's own faults, found before any connection is made.
void ThrowIfRefused(const Url& url) {
  switch (url.error) {
    case UrlError::kNone:
      return;
    case UrlError::kHttps:
      throw EIdIOHandlerPropInvalid();
    case UrlError::kUnknownProtocol:
      throw EIdUnknownProtocol();
    case UrlError::kHostRequired:
      throw EIdHostRequired();
    case UrlError::kBadPort:
      throw EIdSocketError(EINVAL);
    case UrlError::kNonAsciiHost:
      throw ETlsError("Host name not in ASCII: " + url.host +
                      ". Write it in its ASCII (punycode) form, with xn-- labels.");
  }
}

// The errors a kept-alive connection gives when the server closed it as the request went
// out: nothing of an answer can have come.
bool IsDroppedConnection(const EIdException& error) {
  return dynamic_cast<const EIdConnClosedGracefully*>(&error) != nullptr ||
         dynamic_cast<const EIdSocketError*>(&error) != nullptr;
}

}  // namespace

struct TIdHTTP::Impl {
  Socket socket;
  std::optional<ResponseReader> reader;  // bound to the open connection
  bool keep_alive = false;               // whether the last response allowed it
  std::optional<CookieJar> cookies;      // made when the first response arrives
  int response_code = -1;

  void CloseConnection() {
    reader.reset();
    socket.Close();
  }

  void Connect(const Url& url, int timeout_ms) {
    socket.Connect(url.host, url.port_number, timeout_ms, url.secure);
    reader.emplace(socket);
  }

  // Keeps the open connection when the last response allowed it and nothing at all has
  // come on it since, else connects anew; the socket keeps `read_timeout_ms` across
  // connections. True when the connection is a kept-alive one.
  //
  // Bytes that came after an answer (a HEAD's answer followed by a body, say) would be
  // taken for the answer to the next request: such a connection is out of step and is
  // dropped, as one the server closed.
  bool UseConnection(const Url& url, int connect_timeout_ms, int read_timeout_ms) {
    if (socket.IsOpen() && (!keep_alive || reader->buffered() > 0 || !socket.Idle())) {
      CloseConnection();
    }
    keep_alive = false;
    const bool reused = socket.IsOpen();
    if (!reused) Connect(url, connect_timeout_ms);
    socket.set_read_timeout(read_timeout_ms);
    return reused;
  }

  ResponseHead SendAndReadHead(const std::string& request) {
    socket.Write(request);
    return reader->ReadHead();
  }

  // Sends `request` and reads the head that answers it. A kept-alive connection that the
  // server closed just as the request went out gets the request once more, over a new
  // connection; any other failure, or one after bytes of an answer came, is thrown.
  ResponseHead Send(const Url& url, const std::string& request, bool reused,
                    int connect_timeout_ms) {
    if (reused) {
      const std::uint64_t received_before = reader->received();
      try {
        return SendAndReadHead(request);
      } catch (const EIdException& error) {
        if (!IsDroppedConnection(error) || reader->received() != received_before) throw;
      }
      CloseConnection();
      Connect(url, connect_timeout_ms);
    }
    return SendAndReadHead(request);
  }

  // Takes the cookies of `head` and of every interim "100 Continue" after it, and returns
  // the head of the real answer.
  ResponseHead ReadFinalHead(ResponseHead head, const Url& url) {
    for (;;) {
      response_code = head.status_code;
      if (!cookies) cookies.emplace();
      for (const std::string& value : head.FindAll("Set-Cookie")) {
        cookies->SetCookie(value, url.host, url.path);
      }
      if (head.status_code != 100) return head;
      head = reader->ReadHead();
    }
  }
};

TIdHTTP::TIdHTTP() : impl_(std::make_unique<Impl>()) {}
TIdHTTP::~TIdHTTP() = default;

int TIdHTTP::ResponseCode() const { return impl_->response_code; }

void TIdHTTP::Head(const std::string& url) { DoRequest(Method::kHead, url); }

std::string TIdHTTP::Get(const std::string& url) { return DoRequest(Method::kGet, url); }

std::string TIdHTTP::ReadBodyAndReport(const BodyPlan& plan) {
  std::string body;
  std::exception_ptr failure;
  try {
    body = impl_->reader->ReadBody(plan);
  } catch (...) {
    failure = std::current_exception();
  }
  if (OnWorkEnd) OnWorkEnd(*this, TWorkMode::wmRead);
  if (failure) std::rethrow_exception(failure);
  return body;
}

std::string TIdHTTP::DoRequest(Method method, const std::string& url_text) {
  const Url url = ParseUrl(url_text);
  ThrowIfRefused(url);
  Impl& state = *impl_;
  const bool reused = state.UseConnection(url, ConnectTimeout, ReadTimeout);
  const std::string cookie_line =
      state.cookies ? state.cookies->CookieHeader(url.host, url.path, url.secure) : std::string();
  const std::string request =
      BuildRequest(method, url, {Request.Accept, Request.UserAgent}, cookie_line);

  ResponseHead head;
  std::string body;
  bool body_read = false;
  try {
    head = state.ReadFinalHead(state.Send(url, request, reused, ConnectTimeout), url);
    const BodyPlan plan = PlanBody(head, method == Method::kHead);
    body_read = plan.framing != BodyFraming::kNone &&
                (!plan.wait_for_start || state.reader->WaitBodyStart(kRedirectBodyWaitMs));
    if (body_read) body = ReadBodyAndReport(plan);
    // A body that was announced but left unread would be taken for the next response.
    state.keep_alive = AllowsKeepAlive(head) && !state.reader->at_end() &&
                       (body_read || plan.framing == BodyFraming::kNone);
  } catch (...) {
    state.CloseConnection();
    throw;
  }
  if (!state.keep_alive) state.CloseConnection();

  const std::string* content_type = head.Find("Content-Type");
  if (head.status_code < 200 || head.status_code > 299) {
    std::string error_text =
        body_read ? DocumentText(std::move(body), content_type ? *content_type : "") : "";
    throw EIdHTTPProtocolException(head.status_line, head.status_code, std::move(error_text));
  }
  if (method == Method::kHead || !body_read) return "";
  return DocumentText(std::move(body), content_type ? *content_type : "");
}

}  // namespace zentrova::http
