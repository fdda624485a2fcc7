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
//
// The trusted comment is a line of items separated by blanks (the tool's own default,
// "timestamp:T<TAB>file:NAME<TAB>hashed", uses tabs). Two items bind a signature to what it
// vouches for: "file:" names the document (its name, or its whole path and query when the
// value holds a "/"), and "expires:" (optional) ends the signature's validity, so that an
// old, genuine document cannot be replayed for ever to hide an update. "timestamp:" (the
// tool writes it) tells when it was signed.
#ifndef ZENTROVA_PLATFORM_CRYPTO_MINISIGN_H_
#define ZENTROVA_PLATFORM_CRYPTO_MINISIGN_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zentrova::crypto {

// A signature could not be checked or did not hold. what() is the exact user message.
class ESignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The two primitives minisign's signatures rest on, from a crypto library made for them
// (sodium_library.h in the program).
class SignaturePrimitives {
 public:
  virtual ~SignaturePrimitives() = default;
  // True when `signature` (64 bytes) is `public_key`'s (32 bytes) Ed25519 signature of
  // `message`.
  virtual bool VerifyEd25519(const unsigned char* signature, std::string_view message,
                             const unsigned char* public_key) const = 0;
  // The BLAKE2b-512 hash of `data`, without a key.
  virtual std::array<unsigned char, 64> Blake2b512(std::string_view data) const = 0;
};

using KeyId = std::array<unsigned char, 8>;

// The largest signature file taken. The tool writes about 300 bytes (two comment lines and
// two base64 lines); 4 KiB leaves room for a trusted comment of a few lines, and bounds
// what a server can make the check hold and verify, the trusted comment included.
inline constexpr std::size_t kMaxSignatureFileBytes = 4096;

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

// The value of the first item of `trusted_comment` that starts with `prefix` ("file:",
// "expires:"), without the prefix; nothing when no item does. Items are separated by tabs,
// or by spaces when the comment holds no tab: the tool's own comment keeps a file name
// with blanks whole, and one written by hand may use spaces.
std::optional<std::string> CommentItem(std::string_view trusted_comment, std::string_view prefix);

// When a signature whose trusted comment carries "expires:VALUE" stops holding: VALUE is
// a date, YYYY-MM-DD (UTC; the signature holds through that day), or a Unix time in
// seconds (it holds up to that second). Nothing when VALUE is neither.
std::optional<std::chrono::sys_seconds> ExpiryTime(std::string_view value);

// Where a signed document was fetched from: what its signature's "file:" item must name.
struct DocumentPlace {
  std::string path;   // the URL's whole path, percent-decoded: "/fotonota/version.xml"
  std::string name;   // its last segment: "version.xml"
  std::string query;  // the URL's query as written, without its "?"; empty when none
};

// Checks what a verified trusted comment vouches for, and returns its "timestamp:" (a
// Unix time; nothing when the comment has none):
// - its first "file:" item must be there and name `place`: a value with a "/" its whole
//   path, and its query after a "?" exactly when the URL has one ("file:/v/version.xml" for
//   ".../v/version.xml", "file:/v/version.xml?channel=stable" for "...?channel=stable"), a
//   value without one its name, whatever the query;
// - "expires:" and "timestamp:" are read only as one item each, so written, in lower
//   case: either of them anywhere else in the comment, in any letter case (inside another
//   item, twice), fails, rather than be read one way here and another by the publisher;
// - the "expires:" item, when there is one, must be a time (ExpiryTime) not past at `now`;
// - the "timestamp:" item, when there is one, must be a Unix time: decimal digits, at most
//   kMaxUnixTimeDigits of them.
// Throws ESignatureError with one sentence for each way it can fail.
std::optional<std::int64_t> CheckTrustedComment(std::string_view trusted_comment,
                                                const DocumentPlace& place,
                                                std::chrono::sys_seconds now);

// A Unix time of 11 digits reaches past the year 5000; more is no time a publisher means.
inline constexpr std::size_t kMaxUnixTimeDigits = 11;

// The error for a signature file larger than kMaxSignatureFileBytes, also where the
// transfer stopped before all of it came.
ESignatureError SignatureFileTooLarge(std::string_view signature_name);

// Checks that `signature_file` (no larger than kMaxSignatureFileBytes) is a valid
// signature of `document` by the one of `keys` whose key id it names, and then its trusted
// comment as CheckTrustedComment does; returns the comment's timestamp as that does.
// `signature_name` is the name the messages give the signature file. Throws
// ESignatureError with one sentence for each way it can fail.
std::optional<std::int64_t> VerifyDocument(
    const SignaturePrimitives& crypto, std::span<const PublicKey> keys, std::string_view document,
    std::string_view signature_file, const DocumentPlace& place, std::string_view signature_name,
    std::chrono::sys_seconds now);

// The error for a signed document whose trusted comment's timestamp, `signed_at`, is older
// than the newest one this configuration has accepted before, `accepted`: an old, genuine
// document served again to hide a newer version. Both are Unix times.
ESignatureError SignatureOlderThanAccepted(std::int64_t signed_at, std::int64_t accepted);

}  // namespace zentrova::crypto

#endif  // ZENTROVA_PLATFORM_CRYPTO_MINISIGN_H_
