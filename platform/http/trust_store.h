// The system's trust store for the TLS client, with the authorities looked up on demand.
//
// OpenSSL's default paths read the whole bundle first (SSL_CERT_FILE, else the system's:
// /etc/ssl/certs/ca-certificates.crt on Debian, about 140 authorities and some 20 ms of
// parsing), although one check needs one authority. The certificate directory (SSL_CERT_DIR,
// else the system's: /etc/ssl/certs, which update-ca-certificates keeps hashed) holds the same
// authorities in files named after the hash of their subject, so one can be read alone.
//
// A server's certificate is therefore verified in two steps:
//  1. against the certificate directory alone, through OpenSSL's own hashed lookup, which
//     reads only the files named after the hash of the issuer it looks for;
//  2. only when that does not accept the server, once more against exactly OpenSSL's default
//     paths (X509_STORE_set_default_paths: the bundle, then the directory), with the same
//     chain and parameters; its answer and its error are final. That store is made on first
//     need and kept for the run.
// So a server is accepted when the directory leads to an authority or when the default paths
// accept it, and otherwise refused with the default paths' own error: an authority only in the
// directory, only in the bundle, or only in a SSL_CERT_FILE the user set is trusted, one in
// neither is not, and an expired authority in the directory with a valid one of the same name
// in the bundle is decided in step 2, as the default decides. The two can differ only where
// the bundle holds another certificate under the name of a link of the chain that step 1
// built (the default consults the bundle first and the directory only for names the bundle
// lacks); update-ca-certificates makes the bundle and the directory from one list, so on the
// systems it keeps they agree. A system with a bundle and no hashed directory pays the
// bundle's reading once per run, in step 2.
#ifndef ZENTROVA_PLATFORM_HTTP_TRUST_STORE_H_
#define ZENTROVA_PLATFORM_HTTP_TRUST_STORE_H_

#include <openssl/ssl.h>

namespace zentrova::http {

// Makes `ctx` verify servers as above. The environment (SSL_CERT_DIR, and SSL_CERT_FILE for
// step 2) is read when this is called and when step 2 first runs. Returns false when OpenSSL
// could not set it up.
bool UseSystemTrustStore(SSL_CTX* ctx);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_TRUST_STORE_H_
