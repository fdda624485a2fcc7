#include "mainhttcptest/signed_document.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "mainhttcptest/tagged_text.h"
#include "platform/http/http_errors.h"
#include "platform/http/text_conversion.h"
#include "platform/http/transport.h"
#include "platform/http/url.h"
#include "platform/text/ascii.h"

namespace zentrova {

using text::HexDigitValue;

namespace {

constexpr char kSignatureSuffix[] = ".minisig";
// What separates the current key from the next in AppPubKey: blanks, line breaks, a comma.
constexpr char kKeySeparators[] = " \t\r\n,";

std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
    if (low < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The parts of `value` between separators; empty parts are none.
std::vector<std::string_view> KeyParts(std::string_view value) {
  std::vector<std::string_view> parts;
  std::size_t at = value.find_first_not_of(kKeySeparators);
  while (at != std::string_view::npos) {
    const std::size_t end = std::min(value.find_first_of(kKeySeparators, at), value.size());
    parts.push_back(value.substr(at, end - at));
    at = value.find_first_not_of(kKeySeparators, end);
  }
  return parts;
}

// Throws crypto::ESignatureError when `url` can be requested but its path names no file.
void RequireSignatureFile(const http::Url& url) {
  if (url.error == http::UrlError::kNone && !SignatureUrl(url)) {
    throw crypto::ESignatureError(
        "No signature to look for: the path of the URL in AppUrlChk, \"" + url.path +
        "\", names no file, and a signature is fetched from beside its file, as NAME.minisig.");
  }
}

// Fetches the signature of the document at `document_url` and checks the bytes `document`
// against it; returns the trusted comment's timestamp.
std::optional<std::int64_t> CheckSignature(http::TIdHTTP& client, const http::Url& document_url,
                                           const SigningKeys& keys, std::string_view document) {
  const std::optional<std::string> signature_url = SignatureUrl(document_url);
  if (!signature_url) {
    // A path that names no file is refused with its own message; any other URL without a
    // signature URL does not parse, and no document was fetched from it.
    RequireSignatureFile(document_url);
    throw std::logic_error("CheckSignature: no signature URL for a fetched document");
  }
  const crypto::DocumentPlace place = DocumentPlaceOf(document_url);
  const std::string signature_name = place.name + kSignatureSuffix;
  std::string signature_file;
  try {
    // A signature file is a few hundred bytes: a larger answer is not read past the limit.
    signature_file = client.GetBytes(*signature_url, nullptr, crypto::kMaxSignatureFileBytes);
  } catch (const http::EResponseTooLarge&) {
    throw crypto::SignatureFileTooLarge(signature_name);
  } catch (const http::EIdHTTPProtocolException& error) {
    throw crypto::ESignatureError("Signature not found: the request for \"" + signature_name +
                                  "\" got " + error.what() + ".");
  }
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return crypto::VerifyDocument(*keys.sodium, keys.keys, document, signature_file, place,
                                signature_name, now);
}

}  // namespace

std::optional<SigningKeys> KeyFromConfig(const std::string& app_pub_key) {
  const std::vector<std::string_view> parts = KeyParts(app_pub_key);
  if (parts.empty()) return std::nullopt;
  SigningKeys keys;
  for (const std::string_view part : parts) {
    const std::optional<crypto::PublicKey> key = crypto::ParsePublicKey(part);
    if (!key) {
      throw crypto::ESignatureError(
          "Malformed AppPubKey: it must be the base64 line of the publisher's minisign public "
          "key.");
    }
    keys.keys.push_back(*key);
  }
  if (keys.keys.size() > kMaxSigningKeys) {
    throw crypto::ESignatureError(
        "Malformed AppPubKey: it holds more than two keys, and it takes the publisher's current "
        "key and, while the publisher changes keys, the next one.");
  }
  if (keys.keys.size() == 2 && keys.keys[0].key_id == keys.keys[1].key_id) {
    throw crypto::ESignatureError(
        "Malformed AppPubKey: its two keys have the same key id, and a signature names its key "
        "by that id.");
  }
  keys.sodium = std::make_unique<crypto::SodiumLibrary>();
  return keys;
}

std::optional<std::string> SignatureUrl(const http::Url& document_url) {
  if (document_url.error != http::UrlError::kNone || document_url.path.ends_with('/')) {
    return std::nullopt;
  }
  return http::WithPathSuffix(document_url, kSignatureSuffix);
}

void RequireSignatureUrl(const std::string& document_url) {
  RequireSignatureFile(http::ParseUrl(document_url, http::TlsBuiltIn()));
}

crypto::DocumentPlace DocumentPlaceOf(const http::Url& document_url) {
  crypto::DocumentPlace place;
  place.path = PercentDecoded(document_url.path);
  place.name = place.path.substr(place.path.rfind('/') + 1);
  place.query = document_url.Query();
  return place;
}

SignedDocument FetchSignedDocument(http::TIdHTTP& client, const std::string& document_url,
                                   const SigningKeys& keys) {
  // The signature covers the bytes as received: they are checked before they are converted
  // into the document text, and before any version is read from it.
  std::string body = client.GetBytes(document_url);
  SignedDocument document;
  document.timestamp =
      CheckSignature(client, http::ParseUrl(document_url, http::TlsBuiltIn()), keys, body);
  document.text = http::DocumentTextByOwnEncoding(std::move(body));
  if (GetValueFromTag("AppVersAvailable", document.text).empty()) {
    throw crypto::ESignatureError(
        "Signed document without a version: no AppVersAvailable can be read in the document "
        "the publisher signed.");
  }
  return document;
}

}  // namespace zentrova
