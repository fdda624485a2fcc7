// The check of a signed version document: the publisher's key from the configuration, the
// signature fetched from beside the document, and its verification before any version is
// read from the document.
#ifndef ZENTROVA_MAINHTTCPTEST_SIGNED_DOCUMENT_H_
#define ZENTROVA_MAINHTTCPTEST_SIGNED_DOCUMENT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto/minisign.h"
#include "platform/crypto/sodium_library.h"
#include "platform/http/idhttp.h"

namespace zentrova {

// A publisher's key, with the crypto library that checks its signatures.
struct SigningKey {
  crypto::PublicKey key;
  std::unique_ptr<crypto::SodiumLibrary> sodium;
};

// What the configuration's AppPubKey value asks for: nothing when it is empty (or blank);
// otherwise its key, with the crypto library loaded. Throws crypto::ESignatureError when the
// value is not a public key's base64 line, or when the library cannot be loaded: before any
// request goes out.
std::optional<SigningKey> KeyFromConfig(const std::string& app_pub_key);

// The signature's URL: the document's with ".minisig" added to its path, before any
// "?query" or "#fragment". Nothing when the path names no file (it is empty or ends in
// "/"), or the URL cannot be requested at all.
std::optional<std::string> SignatureUrl(const std::string& document_url);

// Throws crypto::ESignatureError, before any request goes out, when `document_url` can be
// requested but names no file beside which a signature could lie. A URL that cannot be
// requested is left to the client, which names its fault.
void RequireSignatureUrl(const std::string& document_url);

// The document URL's path, percent-decoded ("%20" is a blank; a "%" not followed by two
// hex digits stays), and its last segment: what a signature's trusted comment must name.
crypto::DocumentPlace DocumentPlaceOf(const std::string& document_url);

// Fetches the signature of the document at `document_url` with `client` (a GET like any
// other: same connection, cookies, time-outs and status-log line) and checks the bytes
// `document` against it, at the system clock's present time. Throws crypto::ESignatureError
// when the URL names no file, the server has no signature (an answer outside 2xx, named by
// its status line) or it does not hold; any other failure of the request is thrown as the
// client throws it.
void CheckSignature(http::TIdHTTP& client, const std::string& document_url, const SigningKey& key,
                    std::string_view document);

}  // namespace zentrova

#endif  // ZENTROVA_MAINHTTCPTEST_SIGNED_DOCUMENT_H_
