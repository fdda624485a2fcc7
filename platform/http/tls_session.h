// A TLS client session over a connected, non-blocking TCP socket, for https. Built only
// with ZENTROVA_TLS (OpenSSL 3). The peer is checked as browsers check it: a certificate
// chain up to the system's trust store (SSL_CERT_FILE and SSL_CERT_DIR honoured), issued
// for the URL's host (an IP address against the certificate's IP addresses), TLS 1.2 at
// least. There is no way to turn any of this off, and no fallback to plain text.
#ifndef ZENTROVA_PLATFORM_HTTP_TLS_SESSION_H_
#define ZENTROVA_PLATFORM_HTTP_TLS_SESSION_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace zentrova::http {

class TlsSession {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Runs the handshake on `fd` (which stays the caller's to close) for `host` as written in
  // the URL, until `deadline` (none when it is Deadline::max()). Throws ETlsError with a
  // text the user can act on, EIdSocketError when the connection fails, or
  // EIdConnectTimeout when the deadline passes first.
  TlsSession(int fd, const std::string& host, Deadline deadline);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Like Socket::Read: blocks until decrypted bytes come (waiting at most `timeout_ms` for
  // each piece from the network, 0 without limit), returns 0 at the end of the stream.
  std::size_t Read(char* buffer, std::size_t size, int timeout_ms);
  // Sends all of `data` as one record when it fits one (a request always does).
  void Write(const std::string& data, int timeout_ms);
  // True when Read has something to return (bytes or the end) within `timeout_ms`.
  bool WaitReadable(int timeout_ms);
  // True when nothing at all is waiting to be read: no data, no close, no partial record.
  // Handshake messages the server sends after the handshake (session tickets) are taken in
  // and do not count. Never blocks.
  bool Idle();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_TLS_SESSION_H_
