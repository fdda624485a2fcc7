// The byte transport under one connection: plain TCP, or TLS over it. The socket chooses one
// in Connect; the code above never asks which it has. Each transport is one source file:
// plain_transport.cpp, and tls/tls_transport.cpp in a build with the TLS layer, where the
// build without it has tls/no_tls_transport.cpp instead (CMake picks the source).
//
// Every wait of a transport, however many polls it takes (a TLS record that comes a byte at
// a time, records with no application data in them), keeps to the WaitLimit it is given.
// Closing never waits: the descriptor is closed without a TLS close message.
#ifndef ZENTROVA_PLATFORM_HTTP_TRANSPORT_H_
#define ZENTROVA_PLATFORM_HTTP_TRANSPORT_H_

#include <cstddef>
#include <memory>
#include <string>

#include "platform/http/poll_one.h"

namespace zentrova::http {

class Transport {
 public:
  virtual ~Transport() = default;
  // Blocks until at least one byte has arrived and copies up to `size` bytes; 0 once the peer
  // has closed. Throws EIdReadTimeout when `limit` runs out first, EIdSocketError when the
  // connection fails.
  virtual std::size_t Read(char* buffer, std::size_t size, const WaitLimit& limit) = 0;
  // Sends all of `data`, in one piece when it fits (a request always does). Throws
  // EIdWriteTimeout when `limit` runs out first, EIdSocketError when the connection fails.
  virtual void Write(const std::string& data, const WaitLimit& limit) = 0;
  // True when Read has something to return (bytes or the end) within `limit`.
  virtual bool WaitReadable(const WaitLimit& limit) = 0;
  // True when nothing at all is waiting to be read: no bytes, no close, no reset. Never
  // blocks; what it takes in on the way (TLS records without application data) stops once
  // `limit` has passed, and then something is waiting.
  virtual bool Idle(const WaitLimit& limit) = 0;
};

// Whether this build has the TLS transport, and so can request https URLs.
bool TlsBuiltIn();

// Plain TCP over the connected, non-blocking socket `fd`, which stays the caller's to close.
std::unique_ptr<Transport> MakePlainTransport(int fd);

// TLS over the connected, non-blocking socket `fd` (the caller's to close): runs the handshake
// for `host` as written in the URL within `limit` and checks the server's certificate for it.
// Throws ETlsError with a text the user can act on, EIdSocketError when the connection fails,
// EIdConnectTimeout when `limit` runs out first; in a build without the TLS layer,
// EIdIOHandlerPropInvalid.
std::unique_ptr<Transport> MakeTlsTransport(int fd, const std::string& host,
                                            const WaitLimit& limit);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_TRANSPORT_H_
