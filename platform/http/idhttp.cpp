#include "platform/http/idhttp.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>

#include "platform/http/byte_source.h"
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

using Clock = std::chrono::steady_clock;

// The socket seen through the check's deadline: every wait on it (connecting with the
// handshake, writing, reading) is cut to what is left of the deadline, and a wait that the
// deadline cut short ends the check with ECheckTimedOut instead of the wait's own error.
class DeadlineSource : public ByteSource {
 public:
  explicit DeadlineSource(Socket& socket) : socket_(socket) {}

  // Starts the deadline `timeout_ms` from now, unless it runs already; 0: no deadline.
  void Start(int timeout_ms) {
    if (started_ || timeout_ms <= 0) return;
    started_ = true;
    timeout_ms_ = timeout_ms;
    deadline_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
  }
  void set_read_timeout(int timeout_ms) { read_timeout_ms_ = timeout_ms; }

  void Connect(const Url& url, int timeout_ms) {
    const Wait wait = Cap(timeout_ms);
    Within<EIdConnectTimeout>(
        wait, [&] { socket_.Connect(url.host, url.port_number, wait.ms, url.secure); });
  }

  void Write(const std::string& data) {
    const Wait wait = Cap(read_timeout_ms_);
    socket_.set_read_timeout(wait.ms);
    Within<EIdReadTimeout>(wait, [&] { socket_.Write(data); });
  }

  std::size_t Read(char* buffer, std::size_t size) override {
    const Wait wait = Cap(read_timeout_ms_);
    socket_.set_read_timeout(wait.ms);
    return Within<EIdReadTimeout>(wait, [&] { return socket_.Read(buffer, size); });
  }

  bool WaitReadable(int timeout_ms) override {
    const Wait wait = Cap(timeout_ms);
    if (socket_.WaitReadable(wait.ms)) return true;
    if (wait.by_deadline) ThrowTimedOut();
    return false;
  }

 private:
  struct Wait {
    int ms;            // 0: no limit
    bool by_deadline;  // the deadline, not `timeout_ms`, set `ms`
  };

  // `timeout_ms` (0: none) cut to what is left of the deadline; throws once nothing is.
  Wait Cap(int timeout_ms) const {
    if (!started_) return {timeout_ms, false};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) ThrowTimedOut();
    if (timeout_ms > 0 && timeout_ms <= left.count()) return {timeout_ms, false};
    return {static_cast<int>(left.count()), true};
  }

  // Runs `call`; its time-out `TimeoutError` becomes ECheckTimedOut when the deadline, not
  // the wait's own limit, set `wait`.
  template <class TimeoutError, class Call>
  std::invoke_result_t<Call> Within(const Wait& wait, Call call) const {
    try {
      return call();
    } catch (const TimeoutError&) {
      if (wait.by_deadline) ThrowTimedOut();
      throw;
    }
  }

  [[noreturn]] void ThrowTimedOut() const { throw ECheckTimedOut((timeout_ms_ + 999) / 1000); }

  Socket& socket_;
  bool started_ = false;
  int timeout_ms_ = 0;
  Clock::time_point deadline_;
  int read_timeout_ms_ = 0;
};

// The errors a kept-alive connection gives when the server closed it as the request went
// out: nothing of an answer can have come.
bool IsDroppedConnection(const EIdException& error) {
  return dynamic_cast<const EIdConnClosedGracefully*>(&error) != nullptr ||
         dynamic_cast<const EIdSocketError*>(&error) != nullptr;
}

}  // namespace

struct TIdHTTP::Impl {
  Socket socket;
  DeadlineSource source{socket};
  std::optional<ResponseReader> reader;  // bound to the open connection
  bool keep_alive = false;               // whether the last response allowed it
  std::optional<CookieJar> cookies;      // made when the first response arrives
  int response_code = -1;

  void CloseConnection() {
    reader.reset();
    socket.Close();
  }

  void Connect(const Url& url, int timeout_ms) {
    source.Connect(url, timeout_ms);
    reader.emplace(source);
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
    source.set_read_timeout(read_timeout_ms);
    return reused;
  }

  ResponseHead SendAndReadHead(const std::string& request) {
    source.Write(request);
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

  // Takes the cookies of `head` and of every interim answer after it (any 1xx but 101,
  // which only answers an Upgrade that is never asked for), and returns the head of the
  // real answer. The header limits count over all of them together.
  ResponseHead ReadFinalHead(ResponseHead head, const Url& url) {
    for (int interim = 0;; ++interim) {
      response_code = head.status_code;
      if (!cookies) cookies.emplace();
      for (const std::string& value : head.FindAll("Set-Cookie")) {
        cookies->SetCookie(value, url.host, url.path);
      }
      if (!IsInterim(head.status_code)) return head;
      if (interim == kMaxInterimResponses) throw ETooManyInterimResponses(kMaxInterimResponses);
      head = reader->ReadHead(/*same_answer=*/true);
    }
  }

  static bool IsInterim(int code) { return code >= 100 && code <= 199 && code != 101; }
};

TIdHTTP::TIdHTTP() : impl_(std::make_unique<Impl>()) {}
TIdHTTP::~TIdHTTP() = default;

int TIdHTTP::ResponseCode() const { return impl_->response_code; }

void TIdHTTP::Head(const std::string& url) { DoRequest(Method::kHead, url, nullptr); }

std::string TIdHTTP::Get(const std::string& url) {
  std::string content_type;
  std::string body = GetBytes(url, &content_type);
  return DocumentText(std::move(body), content_type);
}

std::string TIdHTTP::GetBytes(const std::string& url, std::string* content_type) {
  return DoRequest(Method::kGet, url, content_type);
}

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

std::string TIdHTTP::DoRequest(Method method, const std::string& url_text,
                               std::string* content_type_out) {
  const Url url = ParseUrl(url_text);
  ThrowIfRefused(url);
  Impl& state = *impl_;
  state.source.Start(CheckTimeout);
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
  if (content_type_out != nullptr) *content_type_out = content_type ? *content_type : "";
  if (method == Method::kHead || !body_read) return "";
  return body;
}

}  // namespace zentrova::http
