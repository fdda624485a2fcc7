// An https front for a scripted server (or any plain server on 127.0.0.1): it serves TLS on
// a port the kernel picks, with a certificate of the test's choosing, and passes the plain
// bytes of each connection on to the back end over a connection of its own, both ways. A
// close or a reset by the back end reaches the client as a TLS close (with the TLS close
// message, or without it as many servers close) or a reset. So the
// scripted server's exact request bytes and connection counts hold for https too.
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

#include "tests/support/test_ca.h"

namespace zentrova::testing {

class TlsFront {
 public:
  enum class Protocols { kModern, kOnlyTls12, kOnlyTls10And11 };
  // How a close by the back end is passed on: the TLS close message, then the TCP close; or
  // the TCP close alone.
  enum class Close { kWithCloseNotify, kWithoutCloseNotify };

  TlsFront(const ServerCertificate& certificate, int backend_port,
           Protocols protocols = Protocols::kModern, Close close = Close::kWithCloseNotify);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:PORT" followed by `path`.
  std::string Url(const std::string& path = "/") const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Handshakes that completed so far.
  int handshakes() const { return handshakes_; }

 private:
  void AcceptLoop();
  void Serve(int client_fd);

  void* ctx_ = nullptr;  // SSL_CTX
  int backend_port_;
  Close close_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  int port_ = 0;
  std::atomic<int> handshakes_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_TLS_FRONT_H_
