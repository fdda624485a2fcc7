// TLS over TCP, for https (OpenSSL 3). The peer is checked as browsers check it: a
// certificate chain up to the system's trust store (trust_store.h; SSL_CERT_FILE and
// SSL_CERT_DIR honoured), issued for the URL's host (a name among the certificate's DNS names,
// an IP address among its IP addresses, never its subject's common name), TLS 1.2 at least.
// There is no way to turn any of this off, and no fallback to plain text.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/http/http_errors.h"
#include "platform/http/ip_address.h"
#include "platform/http/poll_one.h"
#include "platform/http/tls/trust_store.h"
#include "platform/http/transport.h"
#include "platform/http/url.h"

namespace zentrova::http {
namespace {

// What the socket BIO works on: the descriptor, and the limit of the call into OpenSSL
// under way. OpenSSL reads on through records it passes over (HelloRequest messages during
// the handshake, records without application data) for as long as bytes keep coming, without
// returning to our loops: a read past `limit` says that nothing has come, so that the call
// returns and the loop sees the time.
struct BioTarget {
  int fd = -1;
  const WaitLimit* limit = nullptr;  // none while no call is under way
};

// OpenSSL's own socket BIO writes with write(), and a peer that has gone would raise
// SIGPIPE and end the program. This one sends as the plain socket does, with MSG_NOSIGNAL.
int BioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const int fd = static_cast<const BioTarget*>(BIO_get_data(bio))->fd;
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
  const auto* target = static_cast<const BioTarget*>(BIO_get_data(bio));
  if (target->limit != nullptr && target->limit->Passed()) {
    BIO_set_retry_read(bio);
    return -1;
  }
  const int fd = target->fd;
  AcknowledgeAtOnce(fd);
  for (;;) {
    const ssize_t count = ::recv(fd, buffer, static_cast<std::size_t>(size), 0);
    if (count == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    if (count >= 0) return static_cast<int>(count);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
    return -1;
  }
}

// OpenSSL asks BIO_CTRL_EOF when a read gives nothing: only a true end of the stream lets
// SSL_OP_IGNORE_UNEXPECTED_EOF take a close without the TLS close message as the end.
long BioCtrl(BIO* bio, int command, long, void*) {
  if (command == BIO_CTRL_FLUSH) return 1;
  if (command == BIO_CTRL_EOF) return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
  return 0;
}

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

const char kCannotSetUp[] = "TLS could not be set up on this system.";

// TLS 1.2 at least; a system policy that asks for more (MinProtocol in OpenSSL's
// configuration, which the new context has taken) is kept, never lowered.
bool AtLeastTls12(SSL_CTX* ctx) {
  // 0 stands for no minimum at all.
  return SSL_CTX_get_min_proto_version(ctx) >= TLS1_2_VERSION ||
         SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1;
}

// The one client context of a run, made on first use: the HEAD's and the GET's connections
// share it, and with it the authorities already looked up (the environment that names the
// trust store is read then). After a failure the next connection tries again. It is kept until
// the process ends.
SSL_CTX* MakeSharedContext() {
  // OpenSSL starts as it would on its own, with the system's configuration (its TLS policy
  // included), but without its tables of error texts: the messages are our own, and only the
  // codes are read.
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_SSL_STRINGS |
                       OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS,
                   nullptr);
  std::unique_ptr<SSL_CTX, CtxDeleter> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx || !AtLeastTls12(ctx.get()) || !UseSystemTrustStore(ctx.get())) {
    ERR_clear_error();
    throw ETlsError(kCannotSetUp);
  }
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  // Servers often close without the TLS close message; the end of an until-close body is
  // then the end of the stream, as browsers take it (with BioCtrl's answer to BIO_CTRL_EOF).
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  return ctx.release();
}

SSL_CTX* SharedContext() {
  static SSL_CTX* const shared = MakeSharedContext();
  return shared;
}

// Gives the BIO `limit` for as long as it lives: one call into OpenSSL and its retries.
class BioLimit {
 public:
  BioLimit(BioTarget& target, const WaitLimit& limit) : target_(target) { target_.limit = &limit; }
  ~BioLimit() { target_.limit = nullptr; }
  BioLimit(const BioLimit&) = delete;
  BioLimit& operator=(const BioLimit&) = delete;

 private:
  BioTarget& target_;
};

class TlsTransport : public Transport {
 public:
  // The handshake; see MakeTlsTransport.
  TlsTransport(int fd, const std::string& host, const WaitLimit& limit) : fd_(fd) {
    target_.fd = fd;
    SSL_CTX* const ctx = SharedContext();  // first: it starts OpenSSL as we want it
    ERR_clear_error();
    ssl_.reset(SSL_new(ctx));
    BIO* bio = ssl_ ? BIO_new(SocketBioMethod()) : nullptr;
    if (bio == nullptr) {
      ERR_clear_error();
      throw ETlsError(kCannotSetUp);
    }
    BIO_set_data(bio, &target_);  // the transport outlives its session
    SSL_set_bio(ssl_.get(), bio, bio);
    CheckHostAs(host);
    const BioLimit bio_limit(target_, limit);
    for (;;) {
      if (limit.Passed()) throw EIdConnectTimeout();
      errno = 0;
      const int result = SSL_connect(ssl_.get());
      if (result == 1) return;
      const short events = Retry(result, /*in_handshake=*/true, host);
      const int ready = PollOne(fd_, events, limit);
      if (ready == 0) throw EIdConnectTimeout();
      if (ready < 0) throw EIdSocketError(errno);
    }
  }

  // A record that comes a byte at a time, or records that carry no application data, keep
  // this loop going; each poll waits only for what `limit` leaves.
  std::size_t Read(char* buffer, std::size_t size, const WaitLimit& limit) override {
    const BioLimit bio_limit(target_, limit);
    for (;;) {
      if (limit.Passed()) throw EIdReadTimeout();
      std::size_t count = 0;
      errno = 0;
      const int result = SSL_read_ex(ssl_.get(), buffer, size, &count);
      if (result == 1) return count;
      if (SSL_get_error(ssl_.get(), result) == SSL_ERROR_ZERO_RETURN) return 0;
      const short events = Retry(result, /*in_handshake=*/false, "");
      const int ready = PollOne(fd_, events, limit);
      if (ready == 0) throw EIdReadTimeout();
      if (ready < 0) throw EIdSocketError(errno);
    }
  }

  void Write(const std::string& data, const WaitLimit& limit) override {
    const BioLimit bio_limit(target_, limit);
    std::size_t sent = 0;
    while (sent < data.size()) {
      if (limit.Passed()) throw EIdWriteTimeout();
      std::size_t count = 0;
      errno = 0;
      const int result = SSL_write_ex(ssl_.get(), data.data() + sent, data.size() - sent, &count);
      if (result == 1) {
        sent += count;
        continue;
      }
      const short events = Retry(result, /*in_handshake=*/false, "");
      const int ready = PollOne(fd_, events, limit);
      if (ready == 0) throw EIdWriteTimeout();
      if (ready < 0) throw EIdSocketError(errno);
    }
  }

  bool WaitReadable(const WaitLimit& limit) override {
    AcknowledgeAtOnce(fd_);
    const BioLimit bio_limit(target_, limit);
    for (;;) {
      if (limit.Passed()) return false;
      // Peeking takes in whole records without handing out their bytes; only application
      // data, the end of the stream or an error make Read return.
      char byte;
      std::size_t count = 0;
      if (SSL_peek_ex(ssl_.get(), &byte, 1, &count) == 1) return true;
      const int error = SSL_get_error(ssl_.get(), 0);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return true;
      }
      const int ready = PollOne(fd_, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, limit);
      if (ready == 0) return false;
      if (ready < 0) throw EIdSocketError(errno);
    }
  }

  // Handshake messages the server sends after the handshake (session tickets) are taken in
  // and do not count; a partial record does.
  bool Idle(const WaitLimit& limit) override {
    // The server's close message may have been taken in already, by an earlier wait.
    if ((SSL_get_shutdown(ssl_.get()) & SSL_RECEIVED_SHUTDOWN) != 0) return false;
    if (SSL_pending(ssl_.get()) > 0) return false;
    if (PollNow(fd_, POLLIN) == 0) return SSL_has_pending(ssl_.get()) == 0;
    const BioLimit bio_limit(target_, limit);
    char byte;
    std::size_t count = 0;
    if (SSL_peek_ex(ssl_.get(), &byte, 1, &count) == 1) return false;
    const int error = SSL_get_error(ssl_.get(), 0);
    ERR_clear_error();
    // Only a record still on its way (or a handshake message taken in, such as a session
    // ticket) leaves WANT_READ; a part of a record already read is something pending.
    return error == SSL_ERROR_WANT_READ && SSL_has_pending(ssl_.get()) == 0 &&
           PollNow(fd_, POLLIN) == 0;
  }

 private:
  // The certificate must name the host as written in the URL: an IP address among its IP
  // addresses, a name among its DNS names (no partial wildcards such as "w*.example.org"),
  // never through the subject's common name, which browsers no longer read either. Server
  // Name Indication carries names only, never addresses.
  void CheckHostAs(const std::string& host) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_.get());
    X509_VERIFY_PARAM_set_hostflags(
        param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    bool named = false;
    if (IsIpAddress(host)) {
      named = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    } else {
      named = X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1 &&
              SSL_set_tlsext_host_name(ssl_.get(), host.c_str()) == 1;
    }
    if (!named) {
      ERR_clear_error();
      throw ETlsError("Certificate issued for another host: it does not name " + host + ".");
    }
  }

  // What a failed call of OpenSSL (with result `result`) means: returns the events to wait
  // for before trying again, or throws. `in_handshake` picks the handshake's messages.
  short Retry(int result, bool in_handshake, const std::string& host) {
    const int saved_errno = errno;
    const int error = SSL_get_error(ssl_.get(), result);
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
    const long verify = SSL_get_verify_result(ssl_.get());
    if (ERR_GET_REASON(reason) == SSL_R_CERTIFICATE_VERIFY_FAILED && verify != X509_V_OK) {
      throw ETlsError(CertificateMessage(verify, host));
    }
    throw ETlsError(kHandshakeFailed);
  }

  int fd_;
  BioTarget target_;  // the BIO's; declared before the session that uses it
  std::unique_ptr<SSL, SslDeleter> ssl_;
};

}  // namespace

bool TlsBuiltIn() { return true; }

std::unique_ptr<Transport> MakeTlsTransport(int fd, const std::string& host,
                                            const WaitLimit& limit) {
  return std::make_unique<TlsTransport>(fd, host, limit);
}

}  // namespace zentrova::http
