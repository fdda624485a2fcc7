// The build without the TLS layer has no TLS front, as it has no TLS transport: tests that run
// a table over both transports ask TlsBuiltIn() and skip the TLS one. Made anyway, it says so
// (as does a TlsServerContext).
#include <stdexcept>

#include "tests/support/tls_front.h"

namespace zentrova::testing {

TlsServerContext::TlsServerContext(const ServerCertificate&, TlsProtocols) {
  throw std::logic_error("TlsFront: this build has no TLS layer");
}

TlsServerContext::~TlsServerContext() = default;

TlsFront::TlsFront(const ServerCertificate& certificate, int backend_port, Protocols protocols,
                   Close close)
    : context_(certificate, protocols), backend_port_(backend_port), close_(close) {}

TlsFront::~TlsFront() = default;

}  // namespace zentrova::testing
