// libsodium, the crypto library the signature check runs on, loaded at run time.
//
// It is loaded with dlopen, by its versioned name, only when a configuration names a
// publisher's key: a run without a key (most runs) maps nothing of it and keeps its memory
// budget, which has almost no room left. A machine without the library gets a clear error
// instead of a check that cannot be made.
#ifndef ZENTROVA_PLATFORM_CRYPTO_SODIUM_LIBRARY_H_
#define ZENTROVA_PLATFORM_CRYPTO_SODIUM_LIBRARY_H_

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zentrova::crypto {

// The versioned name of the library: Debian's libsodium23 package ships it.
inline constexpr char kSodiumSoname[] = "libsodium.so.23";

// A signature could not be checked or did not hold. what() is the exact user message.
class ESignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SodiumLibrary {
 public:
  // Loads `soname` and initialises it. Throws ESignatureError, naming the library and its
  // package, when it cannot be loaded or lacks a function.
  explicit SodiumLibrary(const char* soname = kSodiumSoname);
  SodiumLibrary(const SodiumLibrary&) = delete;
  SodiumLibrary& operator=(const SodiumLibrary&) = delete;

  // True when `signature` (64 bytes) is `public_key`'s (32 bytes) Ed25519 signature of
  // `message`.
  bool VerifyEd25519(const unsigned char* signature, std::string_view message,
                     const unsigned char* public_key) const;
  // The BLAKE2b-512 hash of `data`, without a key.
  std::array<unsigned char, 64> Blake2b512(std::string_view data) const;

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
