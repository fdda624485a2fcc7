#include "tests/support/tls_front.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/wait_acknowledged.h"

namespace zentrova::testing {
namespace {

// Ends a connection with a reset instead of a close.
void Abort(int fd) {
  const linger option{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

}  // namespace

TlsServerContext::TlsServerContext(const ServerCertificate& certificate, TlsProtocols protocols)
    : ctx_(SSL_CTX_new(TLS_server_method())) {
  if (ctx_ == nullptr ||
      SSL_CTX_use_certificate_chain_file(ctx_, certificate.cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, certificate.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(ctx_);
    throw std::runtime_error("tls server: cannot load the certificate");
  }
  if (protocols == TlsProtocols::kOnlyTls10And11) {
    // What a server left behind years ago speaks; OpenSSL 3 allows it only at level 0.
    SSL_CTX_set_security_level(ctx_, 0);
    SSL_CTX_set_cipher_list(ctx_, "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(ctx_, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx_, TLS1_1_VERSION);
  } else if (protocols == TlsProtocols::kOnlyTls12) {
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
  }
}

TlsServerContext::~TlsServerContext() { SSL_CTX_free(ctx_); }

SSL* TlsServerContext::Accept(int fd, int stop_fd) const {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  for (;;) {
    // A stop_fd of -1 is passed over by poll().
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
    if (!fds[0].revents) continue;
    const int result = SSL_accept(ssl);
    if (result == 1) return ssl;
    if (SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ) break;
  }
  ERR_clear_error();
  SSL_free(ssl);
  return nullptr;
}

TlsFront::TlsFront(const ServerCertificate& certificate, int backend_port, Protocols protocols,
                   Close close)
    : context_(certificate, protocols), backend_port_(backend_port), close_(close) {
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) throw std::runtime_error("tls front: eventfd");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TlsFront::~TlsFront() {
  const std::uint64_t one = 1;
  if (stop_fd_ >= 0 && ::write(stop_fd_, &one, sizeof one) < 0) {
  }
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread& worker : workers_) worker.join();
  }
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

void TlsFront::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    const int client = listener_.Accept();
    if (client < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    workers_.emplace_back([this, client] { Serve(client); });
  }
}

void TlsFront::Serve(int client_fd) {
  SSL* ssl = context_.Accept(client_fd, stop_fd_);
  int backend = -1;
  bool reset = false;
  // Waits for the client (0), the back end (1) or the stop signal (-1), so that the blocking
  // calls below only run when there is something to read.
  auto wait = [&]() -> int {
    for (;;) {
      if (SSL_pending(ssl) > 0) return 0;
      pollfd fds[3] = {{client_fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}, {backend, POLLIN, 0}};
      if (poll(fds, 3, -1) < 0 && errno != EINTR) return -1;
      if (fds[1].revents) return -1;
      if (fds[0].revents) return 0;
      if (fds[2].revents) return 1;
    }
  };
  // Passes bytes both ways until one side ends.
  auto pump = [&]() {
    char buffer[65536];
    for (;;) {
      const int which = wait();
      if (which < 0) return;
      if (which == 0) {
        const int count = SSL_read(ssl, buffer, sizeof buffer);
        if (count <= 0 ||
            ::send(backend, buffer, static_cast<std::size_t>(count), MSG_NOSIGNAL) != count) {
          return;
        }
      } else {
        const ssize_t count = ::recv(backend, buffer, sizeof buffer, 0);
        if (count < 0) reset = true;
        if (count == 0 && close_ == Close::kWithCloseNotify) SSL_shutdown(ssl);
        if (count <= 0 || SSL_write(ssl, buffer, static_cast<int>(count)) != count) return;
      }
    }
  };
  if (ssl != nullptr) {
    ++handshakes_;
    backend = ConnectLoopback(backend_port_);
    if (backend >= 0) pump();
  }
  ERR_clear_error();
  if (reset) {
    // What the back end sent before its reset reaches the client before the reset, as it
    // would from the back end itself.
    WaitAcknowledged(client_fd, stop_fd_);
    Abort(client_fd);
  }
  SSL_free(ssl);
  ::close(client_fd);
  if (backend >= 0) ::close(backend);
}

}  // namespace zentrova::testing
