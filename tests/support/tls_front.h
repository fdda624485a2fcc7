// An https front for a scripted server (or any plain server on 127.0.0.1): it serves TLS on
// a port the kernel picks, with a certificate of the test's choosing, and passes the plain
// bytes of each connection on to the back end over a connection of its own, both ways. A
// close or a reset by the back end reaches the client as a TLS close or a reset. So the
// scripted server's exact request bytes and connection counts hold for https too.
//
// Built only with the TLS layer. Everything stops, and every thread is joined, when the
// object goes.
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
  enum class Protocols { kModern, kOnlyTls10And11 };

  TlsFront(const ServerCertificate& certificate, int backend_port,
           Protocols protocols = Protocols::kModern);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:PORT" followed by `path`.
  std::string Url(const std::string& path = "/") const;
  // Handshakes that completed so far.
  int handshakes() const { return handshakes_; }

 private:
  void AcceptLoop();
  void Serve(int client_fd);

  void* ctx_ = nullptr;  // SSL_CTX
  int backend_port_;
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
