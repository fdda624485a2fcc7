// An https front for a scripted server (or any plain server on 127.0.0.1): it serves TLS on
// a port the kernel picks, with a certificate of the test's choosing, and passes the plain
// bytes of each connection on to the back end over a connection of its own, both ways. A
// close or a reset by the back end reaches the client as a TLS close (with the TLS close
// message, or without it as many servers close) or a reset. So the
// scripted server's exact request bytes and connection counts hold for https too.
//
// Its TLS side, TlsServerContext, serves the other TLS test servers too: one certificate
// loading and one server handshake for all of them.
//
// Made only with the TLS layer (a build without it has no_tls_front.cpp, which refuses).
// Everything stops, and every thread is joined, when the object goes.
#ifndef ZENTROVA_TESTS_SUPPORT_TLS_FRONT_H_
#define ZENTROVA_TESTS_SUPPORT_TLS_FRONT_H_

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/test_ca.h"

struct ssl_st;      // OpenSSL's SSL
struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace zentrova::testing {

// The protocol versions a test server offers.
enum class TlsProtocols { kModern, kOnlyTls12, kOnlyTls10And11 };

// A test server's TLS settings: its certificate and the protocol versions it offers.
class TlsServerContext {
 public:
  // Throws std::runtime_error when the certificate or its key cannot be loaded.
  explicit TlsServerContext(const ServerCertificate& certificate,
                            TlsProtocols protocols = TlsProtocols::kModern);
  ~TlsServerContext();
  TlsServerContext(const TlsServerContext&) = delete;
  TlsServerContext& operator=(const TlsServerContext&) = delete;

  // Plays the server's side of the handshake on the accepted connection `fd`, reading only
  // when it has bytes, and giving up once `stop_fd` (an eventfd; -1 for none) is readable.
  // The session (the caller frees it with SSL_free), or nullptr when the handshake failed or
  // was stopped; the connection stays the caller's either way.
  ssl_st* Accept(int fd, int stop_fd) const;

 private:
  ssl_ctx_st* ctx_ = nullptr;
};

class TlsFront {
 public:
  using Protocols = TlsProtocols;
  // How a close by the back end is passed on: the TLS close message, then the TCP close; or
  // the TCP close alone.
  enum class Close { kWithCloseNotify, kWithoutCloseNotify };

  TlsFront(const ServerCertificate& certificate, int backend_port,
           Protocols protocols = Protocols::kModern, Close close = Close::kWithCloseNotify);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  int port() const { return listener_.port(); }
  // "https://127.0.0.1:PORT" followed by `path`.
  std::string Url(const std::string& path = "/") const { return listener_.Url("https", path); }
  // Handshakes that completed so far.
  int handshakes() const { return handshakes_; }

 private:
  void AcceptLoop();
  void Serve(int client_fd);

  TlsServerContext context_;
  int backend_port_;
  Close close_;
  LoopbackListener listener_;
  int stop_fd_ = -1;
  std::atomic<int> handshakes_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_TLS_FRONT_H_
