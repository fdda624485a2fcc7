// The byte transport under one connection: plain TCP, or TLS over it. The socket chooses one
// in Connect; the code above never asks which it has. Each transport is one source file:
// plain_transport.cpp, and tls_transport.cpp in a build with the TLS layer, where the build
// without it has no_tls_transport.cpp instead (CMake picks the source).
#ifndef ZENTROVA_PLATFORM_HTTP_TRANSPORT_H_
#define ZENTROVA_PLATFORM_HTTP_TRANSPORT_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace zentrova::http {

class Transport {
 public:
  virtual ~Transport() = default;
  // Blocks until at least one byte has arrived (waiting at most timeout_ms for each piece, 0:
  // no limit, then EIdReadTimeout) and copies up to `size` bytes; 0 once the peer has closed.
  // Throws EIdSocketError when the connection fails.
  virtual std::size_t Read(char* buffer, std::size_t size, int timeout_ms) = 0;
  // Sends all of `data`, in one piece when it fits (a request always does); waits at most
  // timeout_ms (0: no limit) for room each time, then EIdReadTimeout.
  virtual void Write(const std::string& data, int timeout_ms) = 0;
  // True when Read has something to return (bytes or the end) within timeout_ms (as poll():
  // -1 waits without limit, 0 only looks).
  virtual bool WaitReadable(int timeout_ms) = 0;
  // True when nothing at all is waiting to be read: no bytes, no close, no reset. Never
  // blocks.
  virtual bool Idle() = 0;
};

// Plain TCP over the connected, non-blocking socket `fd`, which stays the caller's to close.
std::unique_ptr<Transport> MakePlainTransport(int fd);

// TLS over the connected, non-blocking socket `fd` (the caller's to close): runs the handshake
// for `host` as written in the URL and checks the server's certificate for it, until
// `deadline` (none when it is time_point::max()). Throws ETlsError with a text the user can
// act on, EIdSocketError when the connection fails, EIdConnectTimeout when the deadline passes
// first; in a build without the TLS layer, EIdIOHandlerPropInvalid.
std::unique_ptr<Transport> MakeTlsTransport(int fd, const std::string& host,
                                            std::chrono::steady_clock::time_point deadline);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_TRANSPORT_H_
