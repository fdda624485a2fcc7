#include "platform/crypto/sodium_library.h"

#include <dlfcn.h>
#include <sodium.h>

#include <type_traits>

namespace zentrova::crypto {
namespace {

// True at compile time when `function` converts to `Pointer` without a cast; the address is
// never taken at run time, so the library need not be linked.
template <typename Pointer, typename Function>
constexpr bool TakesFunction(Function /*function*/) {
  return std::is_convertible_v<Function, Pointer>;
}

[[noreturn]] void ThrowUnavailable(const char* soname) {
  throw ESignatureError(std::string("Signature check not possible: the crypto library ") + soname +
                        " cannot be loaded; install the package libsodium23.");
}

// The function `name` of `library`, with the type sodium.h declares for it.
template <class Function>
Function Symbol(void* library, const char* name, const char* soname) {
  void* address = dlsym(library, name);
  if (address == nullptr) ThrowUnavailable(soname);
  return reinterpret_cast<Function>(address);
}

}  // namespace

SodiumLibrary::SodiumLibrary(const char* soname) {
  // Kept until the process ends, as every resource of the program is.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) ThrowUnavailable(soname);
  // The pointers' types must take the functions as sodium.h declares them (unevaluated: the
  // library is not linked).
  static_assert(TakesFunction<VerifyFunction>(&crypto_sign_verify_detached));
  static_assert(TakesFunction<HashFunction>(&crypto_generichash));
  static_assert(crypto_sign_BYTES == 64 && crypto_sign_PUBLICKEYBYTES == 32);
  static_assert(crypto_generichash_BYTES_MAX == 64);
  using InitFunction = int (*)();
  static_assert(TakesFunction<InitFunction>(&sodium_init));
  const auto init = Symbol<InitFunction>(library, "sodium_init", soname);
  verify_ = Symbol<VerifyFunction>(library, "crypto_sign_verify_detached", soname);
  hash_ = Symbol<HashFunction>(library, "crypto_generichash", soname);
  if (init() < 0) ThrowUnavailable(soname);
}

bool SodiumLibrary::VerifyEd25519(const unsigned char* signature, std::string_view message,
                                  const unsigned char* public_key) const {
  return verify_(signature, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                 public_key) == 0;
}

std::array<unsigned char, 64> SodiumLibrary::Blake2b512(std::string_view data) const {
  std::array<unsigned char, 64> hash{};
  hash_(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
        nullptr, 0);
  return hash;
}

}  // namespace zentrova::crypto
