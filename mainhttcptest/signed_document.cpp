#include "mainhttcptest/signed_document.h"

#include "platform/http/http_errors.h"
#include "platform/http/url.h"

namespace zentrova {
namespace {

constexpr char kSignatureSuffix[] = ".minisig";

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

std::optional<SigningKey> KeyFromConfig(const std::string& app_pub_key) {
  if (IsBlank(app_pub_key)) return std::nullopt;
  const std::optional<crypto::PublicKey> key = crypto::ParsePublicKey(app_pub_key);
  if (!key) {
    throw crypto::ESignatureError(
        "Malformed AppPubKey: it must be the base64 line of the publisher's minisign public "
        "key.");
  }
  return SigningKey{*key, std::make_unique<crypto::SodiumLibrary>()};
}

std::string SignatureUrl(const std::string& document_url) {
  const std::size_t scheme_end = document_url.find("://");
  const std::size_t from = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  std::size_t end = document_url.find_first_of("?#", from);
  if (end == std::string::npos) end = document_url.size();
  return document_url.substr(0, end) + kSignatureSuffix + document_url.substr(end);
}

std::string DocumentName(const std::string& document_url) {
  const std::string path = http::ParseUrl(document_url).path;
  return path.substr(path.rfind('/') + 1);
}

void CheckSignature(http::TIdHTTP& client, const std::string& document_url, const SigningKey& key,
                    std::string_view document) {
  const std::string signature_name = DocumentName(document_url) + kSignatureSuffix;
  std::string signature_file;
  try {
    signature_file = client.GetBytes(SignatureUrl(document_url));
  } catch (const http::EIdHTTPProtocolException& error) {
    throw crypto::ESignatureError("Signature not found: the request for \"" + signature_name +
                                  "\" got " + error.what() + ".");
  }
  crypto::VerifyDocument(*key.sodium, key.key, document, signature_file, DocumentName(document_url),
                         signature_name);
}

}  // namespace zentrova
