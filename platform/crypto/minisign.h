// minisign's public keys and signature files, and the check of a document against them:
// the publisher signs with the minisign tool, and nothing here is a format of our own.
//
//   public key line:  base64 of "Ed", key id (8 bytes), Ed25519 public key (32 bytes)
//   signature file:   "untrusted comment: ..." line
//                     base64 of "ED" (BLAKE2b-512 of the file signed) or "Ed" (the file
//                     itself signed, the legacy form), key id (8), signature (64)
//                     "trusted comment: TEXT" line
//                     base64 of the global signature (64) over signature + TEXT
// Lines end with LF or CR LF. Parsing never throws; the check throws ESignatureError.
#ifndef ZENTROVA_PLATFORM_CRYPTO_MINISIGN_H_
#define ZENTROVA_PLATFORM_CRYPTO_MINISIGN_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto/sodium_library.h"

namespace zentrova::crypto {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text behind "trusted comment: ", without its line end
  std::array<unsigned char, 64> global_signature{};
};

// The key in a public key's base64 line (blanks and line breaks around it ignored);
// nothing unless it decodes, strictly, to an Ed25519 key of minisign's layout.
std::optional<PublicKey> ParsePublicKey(std::string_view base64_line);

// The parts of a signature file; nothing unless it has the four lines of minisign's layout
// (anything after them is ignored, as the tool does) with a known algorithm.
std::optional<Signature> ParseSignature(std::string_view file);

// NAME of the first "file:NAME" item of a trusted comment (items are separated by tabs,
// as the tool writes them); nothing when the comment names no file.
std::optional<std::string> CommentFileName(std::string_view trusted_comment);

// Checks that `signature_file` is `key`'s valid signature of `document`, and that its
// trusted comment, when it names a file, names `document_name`. `signature_name` is the
// name the messages give the signature file. Throws ESignatureError with one sentence
// for each way it can fail.
void VerifyDocument(const SodiumLibrary& sodium, const PublicKey& key, std::string_view document,
                    std::string_view signature_file, std::string_view document_name,
                    std::string_view signature_name);

}  // namespace zentrova::crypto

#endif  // ZENTROVA_PLATFORM_CRYPTO_MINISIGN_H_
