#include "tests/support/tls_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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

SSL_CTX* Ctx(void* ctx) { return static_cast<SSL_CTX*>(ctx); }

int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

// Ends a connection with a reset instead of a close.
void Abort(int fd) {
  const linger option{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

}  // namespace

TlsFront::TlsFront(const ServerCertificate& certificate, int backend_port, Protocols protocols,
                   Close close)
    : backend_port_(backend_port), close_(close) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ctx_ = ctx;
  if (ctx == nullptr ||
      SSL_CTX_use_certificate_chain_file(ctx, certificate.cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, certificate.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("tls front: cannot load the certificate");
  }
  if (protocols == Protocols::kOnlyTls10And11) {
    // What a server left behind years ago speaks; OpenSSL 3 allows it only at level 0.
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION);
  } else if (protocols == Protocols::kOnlyTls12) {
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || stop_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("tls front: cannot listen");
  }
  port_ = ntohs(address.sin_port);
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
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
  SSL_CTX_free(Ctx(ctx_));
}

void TlsFront::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    workers_.emplace_back([this, client] { Serve(client); });
  }
}

void TlsFront::Serve(int client_fd) {
  SSL* ssl = SSL_new(Ctx(ctx_));
  SSL_set_fd(ssl, client_fd);
  int backend = -1;
  bool reset = false;
  // Waits for the client (0), the back end (1) or the stop signal (-1), so that the blocking
  // calls below only run when there is something to read.
  auto wait = [&](bool with_backend) -> int {
    for (;;) {
      if (SSL_pending(ssl) > 0) return 0;
      pollfd fds[3] = {{client_fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}, {backend, POLLIN, 0}};
      if (poll(fds, with_backend ? 3 : 2, -1) < 0 && errno != EINTR) return -1;
      if (fds[1].revents) return -1;
      if (fds[0].revents) return 0;
      if (with_backend && fds[2].revents) return 1;
    }
  };
  auto handshake = [&]() -> bool {
    for (;;) {
      if (wait(false) != 0) return false;
      const int result = SSL_accept(ssl);
      if (result == 1) return true;
      if (SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ) return false;
    }
  };
  // Passes bytes both ways until one side ends.
  auto pump = [&]() {
    char buffer[65536];
    for (;;) {
      const int which = wait(true);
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
  if (handshake()) {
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
