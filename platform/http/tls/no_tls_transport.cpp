// The build without the TLS layer: no TLS transport, and so no https.
#include "platform/http/http_errors.h"
#include "platform/http/transport.h"

namespace zentrova::http {

bool TlsBuiltIn() { return false; }

std::unique_ptr<Transport> MakeTlsTransport(int, const std::string&, const WaitLimit&) {
  throw EIdIOHandlerPropInvalid();
}

}  // namespace zentrova::http
