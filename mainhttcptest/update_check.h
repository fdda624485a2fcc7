// The update check as values: the configuration read once, and the check of the version
// document it names, from the requests to the comparison, as a result that the window draws
// (a newer version with its texts, no news, or the error that ended it).
#ifndef ZENTROVA_MAINHTTCPTEST_UPDATE_CHECK_H_
#define ZENTROVA_MAINHTTCPTEST_UPDATE_CHECK_H_

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "platform/http/idhttp.h"

namespace zentrova {

// The watched application's values, each read once from the configuration text with
// GetValueFromTag; a missing tag is an empty value.
struct CheckConfig {
  std::string AppIcon;
  std::string AppVersLocal;
  std::string AppName;
  std::string AppDesc;
  std::string CompanyName;
  std::string CompanyWebsite;
  std::string AppUrlChk;
  std::string AppPubKey;
};

// The configuration's values out of its text. Never throws.
CheckConfig ReadCheckConfig(const std::string& conf_text);

// What kind of failure ended a check: the daily run reports them differently.
enum class CheckFailure {
  kNone,
  // What a moving laptop meets: no name lookup, no connection, a time-out or reset, a
  // secure connection that cannot be made (an untrusted certificate included), an answer
  // outside 2xx (a captive portal's redirect).
  kNetwork,
  // A signature that does not hold, or a signed document that says nothing: an attack or a
  // publisher's mistake.
  kSignature,
  // Anything else: a configuration that cannot be checked, a server past the limits.
  kOther,
};

struct CheckResult {
  // The document text as retrieved (empty when the check failed before it).
  std::string document_text;
  // The AppVersAvailable value of the document text, as written there.
  std::string remote_version;
  // True when remote_version is newer than the installed version.
  bool newer = false;
  // The trusted comment's "timestamp:" of a signed document, when it has one.
  std::optional<std::int64_t> signed_timestamp;
  // The error that ended the check, with its kind; null and kNone when it ran to the end.
  std::exception_ptr error;
  CheckFailure failure = CheckFailure::kNone;

  bool Failed() const { return error != nullptr; }
  // True when the check ended with a version it could read: the server was reached and
  // answered with a version document.
  bool FoundVersion() const;
};

// The kind of an error thrown by a check. Never throws.
CheckFailure FailureOf(const std::exception_ptr& error);

// Checks the version document that `config` names with `client`: the publisher's key and
// the signature's place first, when a key is configured; then HEAD and GET of AppUrlChk,
// the signature, and the comparison of AppVersAvailable with AppVersLocal. Never throws: an
// error that ends the check is the result's.
CheckResult RunCheck(const CheckConfig& config, http::TIdHTTP& client);

}  // namespace zentrova

#endif  // ZENTROVA_MAINHTTCPTEST_UPDATE_CHECK_H_
