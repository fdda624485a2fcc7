#include "platform/http/tls/trust_store.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace zentrova::http {
namespace {

struct StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreCtxDeleter {
  void operator()(X509_STORE_CTX* ctx) const { X509_STORE_CTX_free(ctx); }
};

// Exactly OpenSSL's default paths, read on first need and kept until the process ends (as
// the context is, see tls_transport.cpp): the bundle is read at most once a run. Null when
// OpenSSL cannot make it.
X509_STORE* DefaultPathsStore() {
  static X509_STORE* store = nullptr;
  if (store == nullptr) {
    std::unique_ptr<X509_STORE, StoreDeleter> made(X509_STORE_new());
    if (!made || X509_STORE_set_default_paths(made.get()) != 1) return nullptr;
    store = made.release();
  }
  return store;
}

// Verifies `ctx`'s certificate and chain once more, with its parameters (host name, purpose,
// depth, security level), against the default paths; their result and error become `ctx`'s.
int VerifyWithDefaultPaths(X509_STORE_CTX* ctx) {
  X509_STORE* store = DefaultPathsStore();
  std::unique_ptr<X509_STORE_CTX, StoreCtxDeleter> again(X509_STORE_CTX_new());
  if (store == nullptr || !again ||
      X509_STORE_CTX_init(again.get(), store, X509_STORE_CTX_get0_cert(ctx),
                          X509_STORE_CTX_get0_untrusted(ctx)) != 1 ||
      X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(again.get()),
                             X509_STORE_CTX_get0_param(ctx)) != 1) {
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  const int verified = X509_verify_cert(again.get());
  X509_STORE_CTX_set_error(ctx, X509_STORE_CTX_get_error(again.get()));
  X509_STORE_CTX_set_error_depth(ctx, X509_STORE_CTX_get_error_depth(again.get()));
  if (verified != 1) return 0;
  X509_STORE_CTX_set0_verified_chain(ctx, X509_STORE_CTX_get1_chain(again.get()));
  return 1;
}

// In place of OpenSSL's X509_verify_cert for the TLS handshake: the directory first.
int VerifyOnDemand(X509_STORE_CTX* ctx, void*) {
  if (X509_verify_cert(ctx) == 1) return 1;
  return VerifyWithDefaultPaths(ctx);
}

}  // namespace

bool UseSystemTrustStore(SSL_CTX* ctx) {
  // X509_FILETYPE_DEFAULT: SSL_CERT_DIR (a list, as OpenSSL reads it) or the system's.
  X509_LOOKUP* directory =
      X509_STORE_add_lookup(SSL_CTX_get_cert_store(ctx), X509_LOOKUP_hash_dir());
  if (directory == nullptr || X509_LOOKUP_add_dir(directory, nullptr, X509_FILETYPE_DEFAULT) != 1) {
    return false;
  }
  SSL_CTX_set_cert_verify_callback(ctx, VerifyOnDemand, nullptr);
  return true;
}

}  // namespace zentrova::http
