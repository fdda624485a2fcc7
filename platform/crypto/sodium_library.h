// libsodium, the crypto library the signature check runs on, loaded at run time: the two
// primitives of minisign's signatures (minisign.h). It is loaded with dlopen, by its
// versioned name, only when a configuration names a publisher's key, so a run without a
// key maps nothing of it; a machine without it gets a clear error instead of no check.
#ifndef ZENTROVA_PLATFORM_CRYPTO_SODIUM_LIBRARY_H_
#define ZENTROVA_PLATFORM_CRYPTO_SODIUM_LIBRARY_H_

#include <array>
#include <string>
#include <string_view>

#include "platform/crypto/minisign.h"

namespace zentrova::crypto {

// The versioned name of the library: Debian's libsodium23 package ships it.
inline constexpr char kSodiumSoname[] = "libsodium.so.23";

class SodiumLibrary : public SignaturePrimitives {
 public:
  // Loads `soname` and initialises it. Throws ESignatureError, naming the library and its
  // package, when it cannot be loaded or lacks a function.
  explicit SodiumLibrary(const char* soname = kSodiumSoname);
  SodiumLibrary(const SodiumLibrary&) = delete;
  SodiumLibrary& operator=(const SodiumLibrary&) = delete;

  bool VerifyEd25519(const unsigned char* signature, std::string_view message,
                     const unsigned char* public_key) const override;
  std::array<unsigned char, 64> Blake2b512(std::string_view data) const override;

 private:
  using VerifyFunction = int (*)(const unsigned char*, const unsigned char*, unsigned long long,
                                 const unsigned char*);
  using HashFunction = int (*)(unsigned char*, std::size_t, const unsigned char*,
                               unsigned long long, const unsigned char*, std::size_t);
  VerifyFunction verify_ = nullptr;
  HashFunction hash_ = nullptr;
};

}  // namespace zentrova::crypto

#endif  // ZENTROVA_PLATFORM_CRYPTO_SODIUM_LIBRARY_H_
