#include "mainhttcptest/update_check.h"

#include <utility>

#include "getvers_lin/getvers_lin.h"
#include "mainhttcptest/signed_document.h"
#include "mainhttcptest/tagged_text.h"
#include "platform/crypto/minisign.h"
#include "platform/http/http_errors.h"

namespace zentrova {

CheckConfig ReadCheckConfig(const std::string& conf_text) {
  const auto value = [&conf_text](const char* tag) { return GetValueFromTag(tag, conf_text); };
  return {.AppIcon = value("AppIcon"),
          .AppVersLocal = value("AppVersLocal"),
          .AppName = value("AppName"),
          .AppDesc = value("AppDesc"),
          .CompanyName = value("CompanyName"),
          .CompanyWebsite = value("CompanyWebsite"),
          .AppUrlChk = value("AppUrlChk"),
          .AppPubKey = value("AppPubKey")};
}

bool CheckResult::FoundVersion() const {
  TVersionQuad quad;
  return !Failed() && ExtractVersionQuad(remote_version, quad);
}

namespace {

// Whether `error` is of one of the types `Errors` or derived from one.
template <class... Errors>
bool IsOneOf(const std::exception& error) {
  return (... || (dynamic_cast<const Errors*>(&error) != nullptr));
}

}  // namespace

CheckFailure FailureOf(const std::exception_ptr& error) {
  if (!error) return CheckFailure::kNone;
  try {
    std::rethrow_exception(error);
  } catch (const crypto::ESignatureError&) {
    return CheckFailure::kSignature;
  } catch (const std::exception& other) {
    const bool network =
        IsOneOf<http::EIdResolveError, http::EIdSocketError, http::EIdConnClosedGracefully,
                http::EIdConnectTimeout, http::EIdReadTimeout, http::EIdWriteTimeout,
                http::ECheckTimedOut, http::ETlsError, http::EIdHTTPProtocolException>(other);
    return network ? CheckFailure::kNetwork : CheckFailure::kOther;
  } catch (...) {  // Ignored: an error that is no exception class is a failure of its own kind.
    return CheckFailure::kOther;
  }
}

namespace {

// The document text of AppUrlChk after HEAD and GET, with the signed timestamp of a signed
// document, once its signature holds.
SignedDocument FetchDocument(const CheckConfig& config, http::TIdHTTP& client) {
  // A publisher's key, when one is configured, is checked before any request goes out, and
  // so is the place of its signature.
  const std::optional<SigningKeys> keys = KeyFromConfig(config.AppPubKey);
  if (keys) RequireSignatureUrl(config.AppUrlChk);

  client.Head(config.AppUrlChk);
  if (!keys) return {.text = client.Get(config.AppUrlChk), .timestamp = std::nullopt};
  // Checked before any version is read, and read as what was signed.
  return FetchSignedDocument(client, config.AppUrlChk, *keys);
}

}  // namespace

CheckResult RunCheck(const CheckConfig& config, http::TIdHTTP& client) {
  CheckResult result;
  // Each check is timed on its own, from its first step.
  client.StartCheck();
  try {
    SignedDocument document = FetchDocument(config, client);
    result.document_text = std::move(document.text);
    result.signed_timestamp = document.timestamp;
  } catch (...) {
    result.error = std::current_exception();
    result.failure = FailureOf(result.error);
    return result;
  }
  result.remote_version = GetValueFromTag("AppVersAvailable", result.document_text);
  result.newer = NewerVersion(result.remote_version, config.AppVersLocal);
  return result;
}

}  // namespace zentrova
