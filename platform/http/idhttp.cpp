#include "platform/http/idhttp.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "platform/http/byte_source.h"
#include "platform/http/check_budget.h"
#include "platform/http/check_deadline.h"
#include "platform/http/cookie_jar.h"
#include "platform/http/http_errors.h"
#include "platform/http/request.h"
#include "platform/http/response_reader.h"
#include "platform/http/socket.h"
#include "platform/http/text_conversion.h"
#include "platform/http/transport.h"
#include "platform/http/url.h"
#include "platform/text/ascii.h"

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

// The socket seen through the check's deadline, as the response reader's byte source: every
// wait on it (connecting with the handshake, writing, reading) keeps to its own time-out and
// to what the deadline leaves, and a wait that the deadline cut short ends the check with
// ECheckTimedOut instead of the wait's own error.
class DeadlineSource : public ByteSource {
 public:
  explicit DeadlineSource(Socket& socket) : socket_(socket) {}

  CheckDeadline& deadline() { return deadline_; }
  // Reads and writes wait at most this long in silence (0: no time-out of their own).
  void set_read_timeout(int timeout_ms) { read_timeout_ms_ = timeout_ms; }

  void Connect(const Url& url, int timeout_ms) {
    const WaitLimit limit = deadline_.WholeWait(timeout_ms);
    Within<EIdConnectTimeout>(
        [&] { socket_.Connect(url.host, url.port_number, limit, url.secure); });
  }

  void Write(const std::string& data) {
    const WaitLimit limit = deadline_.LongestSilence(read_timeout_ms_);
    Within<EIdWriteTimeout>([&] { socket_.Write(data, limit); });
  }

  std::size_t Read(char* buffer, std::size_t size) override {
    const WaitLimit limit = deadline_.LongestSilence(read_timeout_ms_);
    return Within<EIdReadTimeout>([&] { return socket_.Read(buffer, size, limit); });
  }

  bool WaitReadable(int timeout_ms) override {
    if (socket_.WaitReadable(deadline_.WholeWait(timeout_ms))) return true;
    if (deadline_.Passed()) deadline_.ThrowTimedOut();
    return false;
  }

 private:
  // Runs `call`; its time-out `TimeoutError` becomes ECheckTimedOut once the deadline has
  // passed.
  template <class TimeoutError, class Call>
  std::invoke_result_t<Call> Within(Call call) const {
    try {
      return call();
    } catch (const TimeoutError&) {
      if (deadline_.Passed()) deadline_.ThrowTimedOut();
      throw;
    }
  }

  Socket& socket_;
  CheckDeadline deadline_;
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
  explicit Impl(std::size_t budget_bytes) : budget(budget_bytes) {}

  CheckBudget budget;  // before what charges it, so that it outlives them
  Socket socket;
  DeadlineSource source{socket};
  std::optional<ResponseReader> reader;  // bound to the open connection
  bool keep_alive = false;               // whether the last response allowed it
  std::optional<CookieJar> cookies;      // made when the first response arrives
  int response_code = -1;

  // The reader of the open connection; asked for only once a connection is made.
  ResponseReader& Reader() {
    if (!reader) throw std::logic_error("HTTP client: no connection to read from");
    return *reader;
  }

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
    if (socket.IsOpen() &&
        (!keep_alive || Reader().buffered() > 0 || !socket.Idle(source.deadline().WholeWait(0)))) {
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
    return Reader().ReadHead();
  }

  // Sends `request` and reads the head that answers it. A kept-alive connection that the
  // server closed just as the request went out gets the request once more, over a new
  // connection; any other failure, or one after bytes of an answer came, is thrown.
  ResponseHead Send(const Url& url, const std::string& request, bool reused,
                    int connect_timeout_ms) {
    if (reused) {
      const std::uint64_t received_before = Reader().received();
      try {
        return SendAndReadHead(request);
      } catch (const EIdException& error) {
        if (!IsDroppedConnection(error) || Reader().received() != received_before) throw;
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
      if (!cookies) cookies.emplace(CookieJar::Clock(), &budget);
      // Read in place: a copy of every value would hold the header's bytes twice.
      for (const auto& [name, value] : head.headers) {
        if (text::EqualsNoCase(name, "Set-Cookie")) cookies->SetCookie(value, url.host, url.path);
      }
      if (!IsInterim(head.status_code)) return head;
      if (interim == kMaxInterimResponses) throw ETooManyInterimResponses(kMaxInterimResponses);
      head = Reader().ReadHead(/*same_answer=*/true);
    }
  }

  static bool IsInterim(int code) { return code >= 100 && code <= 199 && code != 101; }
};

TIdHTTP::TIdHTTP(std::size_t check_budget_bytes)
    : impl_(std::make_unique<Impl>(check_budget_bytes)) {}
TIdHTTP::~TIdHTTP() = default;

int TIdHTTP::ResponseCode() const { return impl_->response_code; }

void TIdHTTP::StartCheck() { impl_->source.deadline().Restart(CheckTimeout); }

const CheckBudget& TIdHTTP::Budget() const { return impl_->budget; }

void TIdHTTP::Head(const std::string& url) { DoRequest(Method::kHead, url, nullptr, 0); }

std::string TIdHTTP::Get(const std::string& url) {
  std::string content_type;
  std::string body = GetBytes(url, &content_type);
  return ConvertedText(std::move(body), content_type);
}

std::string TIdHTTP::ConvertedText(std::string body, std::string_view content_type) {
  CheckBudget& budget = impl_->budget;
  const std::size_t body_bytes = body.size();
  const std::string charset = DeclaredCharset(content_type, body);
  // Body and text are held together while the one becomes the other.
  const bool narrowed = budget.available() < kMaxTextBytes;
  std::string text;
  try {
    text = ConvertBody(std::move(body), charset, narrowed ? budget.available() : kMaxTextBytes);
  } catch (const EResponseTooLarge&) {
    budget.Release(body_bytes);
    if (narrowed) throw ECheckTooLarge(budget.limit());
    throw;
  }
  budget.Release(body_bytes);
  budget.Charge(text.size());
  return text;
}

std::string TIdHTTP::GetBytes(const std::string& url, std::string* content_type,
                              std::size_t max_body_bytes) {
  return DoRequest(Method::kGet, url, content_type, max_body_bytes);
}

std::string TIdHTTP::ReadBodyAndReport(const BodyPlan& plan, const BodyLimits& limits) {
  std::string body;
  std::exception_ptr failure;
  try {
    body = impl_->Reader().ReadBody(plan, limits);
  } catch (...) {
    failure = std::current_exception();
  }
  if (OnWorkEnd) OnWorkEnd(*this, TWorkMode::wmRead);
  if (failure) std::rethrow_exception(failure);
  return body;
}

std::string TIdHTTP::ReadBudgetedBody(const BodyPlan& plan, BodyLimits limits) {
  CheckBudget& budget = impl_->budget;
  // What is held of the body stays within what the budget has left; a body it cannot hold
  // whole ends the check with the budget's error rather than its own.
  // A body held only in part (an error's) just keeps less of itself.
  const bool held_whole = limits.kept >= limits.max;
  const bool narrowed = held_whole && limits.max > budget.available();
  if (narrowed) limits.max = budget.available();
  limits.kept = std::min(limits.kept, budget.available());
  std::string body;
  try {
    body = ReadBodyAndReport(plan, limits);
  } catch (const EResponseTooLarge&) {
    if (narrowed) throw ECheckTooLarge(budget.limit());
    throw;
  }
  budget.Charge(body.size());
  return body;
}

namespace {

// What the client still needs of an answer's head once its cookies are taken: its header
// lines (up to kMaxHeaderBytes of them) are let go before the body is read.
struct HeadSummary {
  std::string status_line;
  int status_code;
  std::string content_type;
  bool allows_keep_alive;
  BodyPlan plan;

  // By value on purpose: the head, and its header lines with it, go when this returns.
  // cppcheck-suppress passedByValue
  HeadSummary(ResponseHead head, bool head_request)
      : status_line(std::move(head.status_line)),
        status_code(head.status_code),
        content_type(head.Find("Content-Type") ? *head.Find("Content-Type") : ""),
        allows_keep_alive(AllowsKeepAlive(head)),
        plan(PlanBody(head, head_request)) {}

  bool success() const { return status_code >= 200 && status_code <= 299; }
};

}  // namespace

std::string TIdHTTP::DoRequest(Method method, const std::string& url_text,
                               std::string* content_type_out, std::size_t max_body_bytes) {
  const Url url = ParseUrl(url_text, TlsBuiltIn());
  ThrowIfRefused(url);
  Impl& state = *impl_;
  state.source.deadline().Start(CheckTimeout);
  std::string request = BuildRequest(
      method, url, {Request.Accept, Request.UserAgent},
      state.cookies ? state.cookies->CookieHeader(url.host, url.path, url.secure) : std::string());
  CheckRequestSize(request);
  ScopedCharge request_held(state.budget, request.size());
  const bool reused = state.UseConnection(url, ConnectTimeout, ReadTimeout);

  std::optional<HeadSummary> head;
  std::string body;
  bool body_read = false;
  try {
    head.emplace(state.ReadFinalHead(state.Send(url, request, reused, ConnectTimeout), url),
                 method == Method::kHead);
    // Answered: the request goes before the body comes.
    std::string().swap(request);
    request_held.Release();
    const BodyPlan& plan = head->plan;
    body_read = plan.framing != BodyFraming::kNone &&
                (!plan.wait_for_start || state.Reader().WaitBodyStart(kRedirectBodyWaitMs));
    // An error's body only gives the error its text: a little of it is enough.
    const BodyLimits limits{max_body_bytes, head->success() ? max_body_bytes : kMaxErrorBodyBytes};
    if (body_read) {
      try {
        body = ReadBudgetedBody(plan, limits);
      } catch (const EResponseTooLarge&) {
        // An error answer is an error whatever its length: its status says what went wrong,
        // and its body is not read past the caller's limit (the connection is let go).
        if (head->success()) throw;
        body_read = false;
      }
    }
    // A body that was announced but left unread would be taken for the next response.
    state.keep_alive = head->allows_keep_alive && !state.Reader().at_end() &&
                       (body_read || plan.framing == BodyFraming::kNone);
  } catch (...) {
    state.CloseConnection();
    throw;
  }
  if (!state.keep_alive) state.CloseConnection();

  if (!head->success()) {
    std::string error_text = body_read ? DocumentText(std::move(body), head->content_type) : "";
    throw EIdHTTPProtocolException(head->status_line, head->status_code, std::move(error_text));
  }
  if (content_type_out != nullptr) *content_type_out = head->content_type;
  if (method == Method::kHead || !body_read) return "";
  return body;
}

}  // namespace zentrova::http
