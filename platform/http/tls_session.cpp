#include "platform/http/tls_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>

#include "platform/http/http_errors.h"
#include "platform/http/poll_one.h"

namespace zentrova::http {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, for poll(): -1 without a deadline, 0 once passed.
int MsUntil(TlsSession::Deadline deadline) {
  if (deadline == TlsSession::Deadline::max()) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// OpenSSL's own socket BIO writes with write(), and a peer that has gone would raise
// SIGPIPE and end the program. This one sends as the plain socket does, with MSG_NOSIGNAL.
int BioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const int fd = *static_cast<const int*>(BIO_get_data(bio));
  for (;;) {
    const ssize_t count = ::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (count >= 0) return static_cast<int>(count);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
    return -1;
  }
}

int BioRead(BIO* bio, char* buffer, int size) {
  BIO_clear_retry_flags(bio);
  const int fd = *static_cast<const int*>(BIO_get_data(bio));
  AcknowledgeAtOnce(fd);
  for (;;) {
    const ssize_t count = ::recv(fd, buffer, static_cast<std::size_t>(size), 0);
    if (count >= 0) return static_cast<int>(count);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
    return -1;
  }
}

long BioCtrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* SocketBioMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zentrova socket");
    if (m == nullptr) return m;
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioCtrl);
    BIO_meth_set_create(m, BioCreate);
    return m;
  }();
  return method;
}

bool IsIpAddress(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

const char kHandshakeFailed[] =
    "TLS handshake failed: the server does not speak TLS 1.2 or newer on this port.";
const char kClosedInHandshake[] = "Connection closed during the TLS handshake.";

// The text for a certificate the check refused, by OpenSSL's verification result.
std::string CertificateMessage(long result, const std::string& host) {
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "Certificate expired or not yet valid: check the server's certificate and this "
             "computer's date.";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "Certificate issued for another host: it does not name " + host + ".";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "Certificate not trusted: no authority this system trusts has signed the "
             "server's certificate.";
    default:
      return std::string("Certificate not accepted: ") + X509_verify_cert_error_string(result) +
             ".";
  }
}

struct CtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// A context that verifies the server against the system's trust store. It is made for each
// connection, so that the trust store is read as it is when the connection opens.
std::unique_ptr<SSL_CTX, CtxDeleter> MakeContext() {
  std::unique_ptr<SSL_CTX, CtxDeleter> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
    ERR_clear_error();
    throw ETlsError("TLS could not be set up on this system.");
  }
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  // Servers often close without the TLS close message; the end of an until-close body is
  // then the end of the stream, as browsers take it.
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  return ctx;
}

}  // namespace

struct TlsSession::State {
  int fd = -1;
  std::unique_ptr<SSL_CTX, CtxDeleter> ctx;
  std::unique_ptr<SSL, SslDeleter> ssl;

  // What a failed call of OpenSSL (with result `result`) means: returns the events to wait
  // for before trying again, or throws. `in_handshake` picks the handshake's messages.
  short Retry(int result, bool in_handshake, const std::string& host) {
    const int saved_errno = errno;
    const int error = SSL_get_error(ssl.get(), result);
    if (error == SSL_ERROR_WANT_READ) return POLLIN;
    if (error == SSL_ERROR_WANT_WRITE) return POLLOUT;
    const unsigned long reason = ERR_peek_error();
    ERR_clear_error();
    if (error == SSL_ERROR_SYSCALL && saved_errno != 0) throw EIdSocketError(saved_errno);
    if (!in_handshake) {
      if (error == SSL_ERROR_SYSCALL) throw EIdConnClosedGracefully();
      throw ETlsError("TLS connection broken: the server sent data that failed its check.");
    }
    if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN ||
        ERR_GET_REASON(reason) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      throw ETlsError(kClosedInHandshake);
    }
    const long verify = SSL_get_verify_result(ssl.get());
    if (ERR_GET_REASON(reason) == SSL_R_CERTIFICATE_VERIFY_FAILED && verify != X509_V_OK) {
      throw ETlsError(CertificateMessage(verify, host));
    }
    throw ETlsError(kHandshakeFailed);
  }
};

TlsSession::TlsSession(int fd, const std::string& host, Deadline deadline)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.fd = fd;
  ERR_clear_error();
  s.ctx = MakeContext();
  s.ssl.reset(SSL_new(s.ctx.get()));
  BIO* bio = s.ssl ? BIO_new(SocketBioMethod()) : nullptr;
  if (bio == nullptr) {
    ERR_clear_error();
    throw ETlsError("TLS could not be set up on this system.");
  }
  BIO_set_data(bio, &s.fd);  // the state outlives the session that uses it
  SSL_set_bio(s.ssl.get(), bio, bio);

  // The certificate must name the host as written in the URL: an IP address among its IP
  // addresses, a name among its DNS names (no partial wildcards such as "w*.example.org").
  // Server Name Indication carries names only, never addresses.
  X509_VERIFY_PARAM* param = SSL_get0_param(s.ssl.get());
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  bool named = false;
  if (IsIpAddress(host)) {
    named = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  } else {
    named = X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1 &&
            SSL_set_tlsext_host_name(s.ssl.get(), host.c_str()) == 1;
  }
  if (!named) {
    ERR_clear_error();
    throw ETlsError("Certificate issued for another host: it does not name " + host + ".");
  }

  for (;;) {
    errno = 0;
    const int result = SSL_connect(s.ssl.get());
    if (result == 1) return;
    const short events = s.Retry(result, /*in_handshake=*/true, host);
    const int ready = PollOne(fd, events, MsUntil(deadline));
    if (ready == 0) throw EIdConnectTimeout();
    if (ready < 0) throw EIdSocketError(errno);
  }
}

TlsSession::~TlsSession() = default;

std::size_t TlsSession::Read(char* buffer, std::size_t size, int timeout_ms) {
  State& s = *state_;
  for (;;) {
    std::size_t count = 0;
    errno = 0;
    const int result = SSL_read_ex(s.ssl.get(), buffer, size, &count);
    if (result == 1) return count;
    if (SSL_get_error(s.ssl.get(), result) == SSL_ERROR_ZERO_RETURN) return 0;
    const short events = s.Retry(result, /*in_handshake=*/false, "");
    const int ready = PollOne(s.fd, events, PollTimeout(timeout_ms));
    if (ready == 0) throw EIdReadTimeout();
    if (ready < 0) throw EIdSocketError(errno);
  }
}

void TlsSession::Write(const std::string& data, int timeout_ms) {
  State& s = *state_;
  std::size_t sent = 0;
  while (sent < data.size()) {
    std::size_t count = 0;
    errno = 0;
    const int result = SSL_write_ex(s.ssl.get(), data.data() + sent, data.size() - sent, &count);
    if (result == 1) {
      sent += count;
      continue;
    }
    const short events = s.Retry(result, /*in_handshake=*/false, "");
    const int ready = PollOne(s.fd, events, PollTimeout(timeout_ms));
    if (ready == 0) throw EIdReadTimeout();
    if (ready < 0) throw EIdSocketError(errno);
  }
}

bool TlsSession::WaitReadable(int timeout_ms) {
  State& s = *state_;
  const Deadline deadline =
      timeout_ms < 0 ? Deadline::max() : Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Peeking takes in whole records without handing out their bytes; only application
    // data, the end of the stream or an error make Read return.
    char byte;
    std::size_t count = 0;
    if (SSL_peek_ex(s.ssl.get(), &byte, 1, &count) == 1) return true;
    const int error = SSL_get_error(s.ssl.get(), 0);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      ERR_clear_error();
      return true;
    }
    const int ready =
        PollOne(s.fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, MsUntil(deadline));
    if (ready == 0) return false;
    if (ready < 0) throw EIdSocketError(errno);
  }
}

bool TlsSession::Idle() {
  State& s = *state_;
  // The server's close message may have been taken in already, by an earlier wait.
  if ((SSL_get_shutdown(s.ssl.get()) & SSL_RECEIVED_SHUTDOWN) != 0) return false;
  if (SSL_pending(s.ssl.get()) > 0) return false;
  if (PollOne(s.fd, POLLIN, 0) == 0) return SSL_has_pending(s.ssl.get()) == 0;
  char byte;
  std::size_t count = 0;
  if (SSL_peek_ex(s.ssl.get(), &byte, 1, &count) == 1) return false;
  const int error = SSL_get_error(s.ssl.get(), 0);
  ERR_clear_error();
  // Only a record still on its way (or a handshake message taken in, such as a session
  // ticket) leaves WANT_READ; a part of a record already read is something pending.
  return error == SSL_ERROR_WANT_READ && SSL_has_pending(s.ssl.get()) == 0 &&
         PollOne(s.fd, POLLIN, 0) == 0;
}

}  // namespace zentrova::http
