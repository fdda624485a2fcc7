// A TCP connection to an IPv4 address, plain or (for https, when the TLS layer is built
// in) with TLS over it: connect, one write per request, and reads that acknowledge what
// arrives at once, each within the WaitLimit it is given. The bytes themselves go through
// its transport (transport.h).
#ifndef ZENTROVA_PLATFORM_HTTP_SOCKET_H_
#define ZENTROVA_PLATFORM_HTTP_SOCKET_H_

#include <cstddef>
#include <memory>
#include <string>

#include "platform/http/poll_one.h"

namespace zentrova::http {

class Transport;

class Socket {
 public:
  Socket();
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Resolves `host` to IPv4 addresses and connects to the first one only; with `tls`, then
  // runs the TLS handshake and checks the server's certificate for `host`. `limit` covers
  // all of it but the name's lookup, which the system's resolver limits. Throws EIdResolveError,
  // EIdSocketError, EIdConnectTimeout or ETlsError; EIdIOHandlerPropInvalid for `tls` in a
  // build without the TLS layer (the client refuses such a URL before it gets here).
  void Connect(const std::string& host, int port, const WaitLimit& limit, bool tls = false);

  // As the transport's (transport.h); EIdSocketError when no connection is open.
  void Write(const std::string& data, const WaitLimit& limit);
  std::size_t Read(char* buffer, std::size_t size, const WaitLimit& limit);
  bool WaitReadable(const WaitLimit& limit);

  bool IsOpen() const { return transport_ != nullptr; }
  // True when the connection is open and nothing is waiting on it: no bytes, no close, no
  // reset. Anything else means that it cannot carry a request in step. Never blocks; see
  // Transport::Idle for `limit`.
  bool Idle(const WaitLimit& limit = {});
  void Close();

 private:
  // Opens the TCP connection to `host`:`port` into fd_, within `limit`.
  void ConnectTcp(const std::string& host, int port, const WaitLimit& limit);

  int fd_ = -1;
  std::unique_ptr<Transport> transport_;  // over fd_ while the connection is open
};

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_SOCKET_H_
