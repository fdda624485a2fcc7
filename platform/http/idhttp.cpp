#include "platform/http/idhttp.h"

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/http/cookie_jar.h"
#include "platform/http/http_errors.h"
#include "platform/http/request.h"
#include "platform/http/response_reader.h"
#include "platform/http/socket.h"
#include "platform/http/text_conversion.h"
#include "platform/http/url.h"

namespace zentrova::http {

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
    socket.Connect(url.host, url.port_number, timeout_ms);
    reader.emplace(socket);
  }
};

TIdHTTP::TIdHTTP() : impl_(std::make_unique<Impl>()) {}
TIdHTTP::~TIdHTTP() = default;

int TIdHTTP::ResponseCode() const { return impl_->response_code; }

void TIdHTTP::Head(const std::string& url) { DoRequest("HEAD", url); }

std::string TIdHTTP::Get(const std::string& url) { return DoRequest("GET", url); }

std::string TIdHTTP::DoRequest(const std::string& method, const std::string& url_text) {
  const Url url = ParseUrl(url_text);
  switch (url.error) {
    case UrlError::kNone:
      break;
    case UrlError::kHttps:
      throw EIdIOHandlerPropInvalid();
    case UrlError::kUnknownProtocol:
      throw EIdUnknownProtocol();
    case UrlError::kHostRequired:
      throw EIdHostRequired();
    case UrlError::kBadPort:
      throw EIdSocketError(EINVAL);
  }
  const bool head_request = method == "HEAD";
  Impl& state = *impl_;

  if (state.socket.IsOpen() && (!state.keep_alive || state.socket.PeerClosed())) {
    state.CloseConnection();
  }
  bool reused = state.socket.IsOpen();
  if (!reused) state.Connect(url, ConnectTimeout);
  state.socket.set_read_timeout(ReadTimeout);
  state.keep_alive = false;

  const std::string cookie_line =
      state.cookies ? state.cookies->CookieHeader(url.host, url.path) : std::string();
  const std::string request =
      BuildRequest(method, url, {Request.Accept, Request.UserAgent}, cookie_line);

  ResponseHead head;
  std::string body;
  bool body_read = false;
  try {
    for (;;) {
      const std::uint64_t received_before = state.reader->received();
      try {
        state.socket.Write(request);
        head = state.reader->ReadHead();
        break;
      } catch (const EIdConnClosedGracefully&) {
        if (!reused || state.reader->received() != received_before) throw;
      } catch (const EIdSocketError&) {
        if (!reused || state.reader->received() != received_before) throw;
      }
      // A kept-alive connection that the server closed just as the request went out:
      // nothing of an answer came, so the request goes once more over a new connection.
      state.CloseConnection();
      state.Connect(url, ConnectTimeout);
      state.socket.set_read_timeout(ReadTimeout);
      reused = false;
    }
    for (;;) {
      state.response_code = head.status_code;
      if (!state.cookies) state.cookies.emplace();
      for (const std::string& value : head.FindAll("Set-Cookie")) {
        state.cookies->SetCookie(value, url.host, url.path);
      }
      // An interim "100 Continue" is passed over; the real answer follows it.
      if (head.status_code != 100) break;
      head = state.reader->ReadHead();
    }
    const BodyPlan plan = PlanBody(head, head_request);
    const bool body_starts =
        plan.framing != BodyFraming::kNone &&
        (!plan.wait_for_start || state.reader->WaitBodyStart(kRedirectBodyWaitMs));
    if (body_starts) {
      body_read = true;
      try {
        body = state.reader->ReadBody(plan);
      } catch (...) {
        if (OnWorkEnd) OnWorkEnd(*this, TWorkMode::wmRead);
        throw;
      }
      if (OnWorkEnd) OnWorkEnd(*this, TWorkMode::wmRead);
    }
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
  if (head_request || !body_read) return "";
  return DocumentText(std::move(body), content_type ? *content_type : "");
}

}  // namespace zentrova::http
