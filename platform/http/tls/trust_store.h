// The system's trust store for the TLS client, with the authorities looked up on demand: a
// server is accepted when the hashed certificate directory leads to an authority, or else
// when OpenSSL's default paths (the bundle, then the directory) accept it, and is refused with
// the default paths' own error otherwise. Where update-ca-certificates keeps the bundle and the
// directory from one list, that is exactly what the default paths trust, without reading the
// whole bundle in every run (docs/trust-store.md says how, and when the two could differ).
#ifndef ZENTROVA_PLATFORM_HTTP_TLS_TRUST_STORE_H_
#define ZENTROVA_PLATFORM_HTTP_TLS_TRUST_STORE_H_

#include <openssl/ssl.h>

namespace zentrova::http {

// Makes `ctx` verify servers as above. The environment (SSL_CERT_DIR, and SSL_CERT_FILE for
// step 2) is read when this is called and when step 2 first runs. Returns false when OpenSSL
// could not set it up.
bool UseSystemTrustStore(SSL_CTX* ctx);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_TLS_TRUST_STORE_H_
