// A TCP connection to an IPv4 address, plain or (for https, when the TLS layer is built
// in) with TLS over it: connect with a time limit, one write per request, reads with a time
// limit that acknowledge what arrives at once. It is the byte source the client reads
// responses from; the bytes themselves go through its transport (transport.h).
#ifndef ZENTROVA_PLATFORM_HTTP_SOCKET_H_
#define ZENTROVA_PLATFORM_HTTP_SOCKET_H_

#include <memory>
#include <string>

#include "platform/http/byte_source.h"

namespace zentrova::http {

class Transport;

class Socket : public ByteSource {
 public:
  Socket();
  ~Socket() override;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Resolves `host` to IPv4 addresses and connects to the first one only; with `tls`, then
  // runs the TLS handshake and checks the server's certificate for `host`. The time-out
  // covers all of it; 0 waits as long as the system does. Throws EIdResolveError,
  // EIdSocketError, EIdConnectTimeout or ETlsError; EIdIOHandlerPropInvalid for `tls` in a
  // build without the TLS layer (the client refuses such a URL before it gets here).
  void Connect(const std::string& host, int port, int timeout_ms, bool tls = false);

  // Sends all of `data`, handing it to the kernel in one call when it fits (it always does
  // for a request). Throws EIdSocketError.
  void Write(const std::string& data);

  // Reads wait at most this long for each piece (0: no limit); then EIdReadTimeout.
  void set_read_timeout(int timeout_ms) { read_timeout_ms_ = timeout_ms; }

  std::size_t Read(char* buffer, std::size_t size) override;
  bool WaitReadable(int timeout_ms) override;

  bool IsOpen() const { return transport_ != nullptr; }
  // True when the connection is open and nothing is waiting on it: no bytes, no close, no
  // reset. Anything else means that it cannot carry a request in step. Never blocks.
  bool Idle();
  void Close();

 private:
  // Opens the TCP connection to `host`:`port` into fd_, within `timeout_ms`.
  void ConnectTcp(const std::string& host, int port, int timeout_ms);

  int fd_ = -1;
  int read_timeout_ms_ = 0;
  std::unique_ptr<Transport> transport_;  // over fd_ while the connection is open
};

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_SOCKET_H_
