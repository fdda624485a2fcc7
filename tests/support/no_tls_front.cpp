// The build without the TLS layer has no TLS front, as it has no TLS transport: tests that run
// a table over both transports ask TlsBuiltIn() and skip the TLS one. Made anyway, it says so.
#include <stdexcept>

#include "tests/support/tls_front.h"

namespace zentrova::testing {

TlsFront::TlsFront(const ServerCertificate&, int backend_port, Protocols, Close close)
    : backend_port_(backend_port), close_(close) {
  throw std::logic_error("TlsFront: this build has no TLS layer");
}

TlsFront::~TlsFront() = default;

}  // namespace zentrova::testing
