#include "mainhttcptest/signed_document.h"

#include <chrono>
#include <stdexcept>

#include "platform/http/http_errors.h"
#include "platform/http/transport.h"
#include "platform/http/url.h"
#include "platform/text/ascii.h"

namespace zentrova {

using text::HexDigitValue;
using text::TrimBlanksAndLineBreaks;

namespace {

constexpr char kSignatureSuffix[] = ".minisig";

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

}  // namespace

std::optional<SigningKey> KeyFromConfig(const std::string& app_pub_key) {
  if (TrimBlanksAndLineBreaks(app_pub_key).empty()) return std::nullopt;
  const std::optional<crypto::PublicKey> key = crypto::ParsePublicKey(app_pub_key);
  if (!key) {
    throw crypto::ESignatureError(
        "Malformed AppPubKey: it must be the base64 line of the publisher's minisign public "
        "key.");
  }
  return SigningKey{*key, std::make_unique<crypto::SodiumLibrary>()};
}

std::optional<std::string> SignatureUrl(const std::string& document_url) {
  const http::Url url = http::ParseUrl(document_url, http::TlsBuiltIn());
  if (url.error != http::UrlError::kNone || url.path.ends_with('/')) return std::nullopt;
  // The authority holds no "?" or "#": the first of them after "://" ends the path.
  const std::size_t from = document_url.find("://") + 3;
  std::size_t end = document_url.find_first_of("?#", from);
  if (end == std::string::npos) end = document_url.size();
  return document_url.substr(0, end) + kSignatureSuffix + document_url.substr(end);
}

void RequireSignatureUrl(const std::string& document_url) {
  const http::Url url = http::ParseUrl(document_url, http::TlsBuiltIn());
  if (url.error == http::UrlError::kNone && !SignatureUrl(document_url)) {
    throw crypto::ESignatureError(
        "No signature to look for: the path of the URL in AppUrlChk, \"" + url.path +
        "\", names no file, and a signature is fetched from beside its file, as NAME.minisig.");
  }
}

crypto::DocumentPlace DocumentPlaceOf(const std::string& document_url) {
  crypto::DocumentPlace place;
  place.path = PercentDecoded(http::ParseUrl(document_url, http::TlsBuiltIn()).path);
  place.name = place.path.substr(place.path.rfind('/') + 1);
  return place;
}

void CheckSignature(http::TIdHTTP& client, const std::string& document_url, const SigningKey& key,
                    std::string_view document) {
  const std::optional<std::string> signature_url = SignatureUrl(document_url);
  if (!signature_url) {
    // A path that names no file is refused with its own message; any other URL without a
    // signature URL does not parse, and no document was fetched from it.
    RequireSignatureUrl(document_url);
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
  crypto::VerifyDocument(*key.sodium, key.key, document, signature_file, place, signature_name,
                         now);
}

}  // namespace zentrova
