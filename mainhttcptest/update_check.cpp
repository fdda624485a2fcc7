#include "mainhttcptest/update_check.h"

#include <utility>

#include "getvers_lin/getvers_lin.h"
#include "mainhttcptest/signed_document.h"
#include "mainhttcptest/tagged_text.h"
#include "platform/crypto/minisign.h"
#include "platform/http/http_errors.h"
#include "platform/http/text_conversion.h"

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

CheckFailure FailureOf(const std::exception_ptr& error) {
  if (!error) return CheckFailure::kNone;
  try {
    std::rethrow_exception(error);
  } catch (const crypto::ESignatureError&) {
    return CheckFailure::kSignature;
  } catch (const http::EIdResolveError&) {
    return CheckFailure::kNetwork;
  } catch (const http::EIdSocketError&) {
    return CheckFailure::kNetwork;
  } catch (const http::EIdConnClosedGracefully&) {
    return CheckFailure::kNetwork;
  } catch (const http::EIdConnectTimeout&) {
    return CheckFailure::kNetwork;
  } catch (const http::EIdReadTimeout&) {
    return CheckFailure::kNetwork;
  } catch (const http::EIdWriteTimeout&) {
    return CheckFailure::kNetwork;
  } catch (const http::ECheckTimedOut&) {
    return CheckFailure::kNetwork;
  } catch (const http::ETlsError&) {
    return CheckFailure::kNetwork;
  } catch (const http::EIdHTTPProtocolException&) {
    return CheckFailure::kNetwork;
  } catch (...) {  // Ignored: every other error is a failure of its own kind.
    return CheckFailure::kOther;
  }
}

namespace {

// The document text of AppUrlChk, after HEAD and GET; for a signed document, once its
// signature holds.
std::string FetchDocument(const CheckConfig& config, http::TIdHTTP& client, CheckResult& result) {
  // A publisher's key, when one is configured, is checked before any request goes out, and
  // so is the place of its signature.
  const std::optional<SigningKey> key = KeyFromConfig(config.AppPubKey);
  if (key) RequireSignatureUrl(config.AppUrlChk);

  client.Head(config.AppUrlChk);
  if (!key) return client.Get(config.AppUrlChk);
  // The signature covers the bytes as received: they are checked before they are
  // converted into the document text, and before any version is read from it.
  std::string content_type;
  std::string body = client.GetBytes(config.AppUrlChk, &content_type);
  CheckSignature(client, config.AppUrlChk, *key, body);
  (void)result;
  return http::DocumentText(std::move(body), content_type);
}

}  // namespace

CheckResult RunCheck(const CheckConfig& config, http::TIdHTTP& client) {
  CheckResult result;
  try {
    result.document_text = FetchDocument(config, client, result);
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
