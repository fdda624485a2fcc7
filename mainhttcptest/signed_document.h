// The check of a signed version document: the publisher's key from the configuration, the
// signature fetched from beside the document, and its verification before any version is
// read from the document.
#ifndef ZENTROVA_MAINHTTCPTEST_SIGNED_DOCUMENT_H_
#define ZENTROVA_MAINHTTCPTEST_SIGNED_DOCUMENT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/minisign.h"
#include "platform/crypto/sodium_library.h"
#include "platform/http/idhttp.h"
#include "platform/http/url.h"

namespace zentrova {

// The most keys AppPubKey holds: the publisher's current key and, while it changes keys,
// the next one. A signature names its key, so each is believed on its own.
inline constexpr std::size_t kMaxSigningKeys = 2;

// A publisher's keys (one, or two while it changes keys), with the crypto library that
// checks their signatures.
struct SigningKeys {
  std::vector<crypto::PublicKey> keys;
  std::unique_ptr<crypto::SodiumLibrary> sodium;
};

// What the configuration's AppPubKey value asks for: nothing when it is empty (or blank);
// otherwise its keys, with the crypto library loaded. The value is a public key's base64
// line, or two of them separated by blanks, line breaks or a comma. Throws
// crypto::ESignatureError when a part is not a public key's base64 line, when there are more
// than kMaxSigningKeys or two with one key id, or when the library cannot be loaded: before
// any request goes out.
std::optional<SigningKeys> KeyFromConfig(const std::string& app_pub_key);

// The signature's URL: the document's, as written, with ".minisig" added to its path, before
// any "?query" or "#fragment". Nothing when the path names no file (it is empty or ends in
// "/"), or the URL cannot be requested at all.
std::optional<std::string> SignatureUrl(const http::Url& document_url);

// Throws crypto::ESignatureError, before any request goes out, when `document_url` can be
// requested but names no file beside which a signature could lie. A URL that cannot be
// requested is left to the client, which names its fault.
void RequireSignatureUrl(const std::string& document_url);

// The document URL's path, percent-decoded ("%20" is a blank; a "%" not followed by two
// hex digits stays), its last segment, and its query as written: what a signature's trusted
// comment must name.
crypto::DocumentPlace DocumentPlaceOf(const http::Url& document_url);

// A version document the publisher signed, as the check reads it.
struct SignedDocument {
  std::string text;                       // decoded by the signed bytes' own charset
  std::optional<std::int64_t> timestamp;  // the trusted comment's "timestamp:", a Unix time
};

// GETs the document at `document_url` and its signature with `client` (the HEAD before them
// is the caller's), checks the signature (its own GET like any other: same connection,
// cookies, time-outs and status-log line) at the system clock's present time against the
// document's bytes as received, and returns the document text,
// decoded with the encoding the signed bytes declare themselves (byte-order mark or XML
// declaration; UTF-8 when neither): a Content-Type's charset is not signed, and is not
// read. Throws crypto::ESignatureError when the URL names no file, the server has no
// signature (an answer outside 2xx, named by its status line, whatever its length), the
// signature does not hold (crypto::VerifyDocument), or no AppVersAvailable can be read from
// the text; any other failure of a request as the client throws it.
SignedDocument FetchSignedDocument(http::TIdHTTP& client, const std::string& document_url,
                                   const SigningKeys& keys);

}  // namespace zentrova

#endif  // ZENTROVA_MAINHTTCPTEST_SIGNED_DOCUMENT_H_
