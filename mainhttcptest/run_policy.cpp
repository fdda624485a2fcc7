#include "mainhttcptest/run_policy.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "getvers_lin/getvers_lin.h"
#include "platform/crypto/minisign.h"

namespace zentrova {

namespace {

// A document that could be read but holds no version: what a captive portal's sign-in page
// answers with a 200. The attended run ends silently on it, as for no update; the daily run
// counts it among the failures of a moving laptop.
class ENoVersionFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool IsRollback(const CheckResult& result, const os::UserState& state) {
  return result.signed_timestamp && *result.signed_timestamp < state.newest_timestamp;
}

// The daily run's answer to a failure that a moving laptop meets: the journal, unless no
// check has succeeded for a week since the count last started.
Verdict QuietFailure(std::exception_ptr error, const os::UserState& state, std::int64_t now) {
  const std::int64_t since = std::max(state.last_success, state.last_alert);
  const bool week_over = since != 0 && now - since >= kQuietFailureSeconds;
  // The count starts again once the week's box has been shown, and starts at the first
  // quiet failure when nothing is known to count from (a first run, a state lost).
  return {.action = week_over ? Verdict::Action::kBox : Verdict::Action::kJournal,
          .error = std::move(error),
          .restarts_quiet_count = week_over || since == 0};
}

}  // namespace

RunKind RunKindOf(const char* zentrova_run) {
  return zentrova_run && std::strcmp(zentrova_run, "daily") == 0 ? RunKind::kDaily
                                                                 : RunKind::kAttended;
}

Verdict Decide(RunKind kind, const CheckResult& result, const os::UserState& state,
               std::int64_t now) {
  const bool daily = kind == RunKind::kDaily;
  if (result.Failed()) {
    if (daily && result.failure == CheckFailure::kNetwork) {
      return QuietFailure(result.error, state, now);
    }
    return {.action = Verdict::Action::kBox, .error = result.error};
  }
  if (IsRollback(result, state)) {
    return {.action = Verdict::Action::kBox,
            .error = std::make_exception_ptr(crypto::SignatureOlderThanAccepted(
                *result.signed_timestamp, state.newest_timestamp))};
  }
  if (!result.FoundVersion()) {
    if (!daily) return {};
    return QuietFailure(std::make_exception_ptr(ENoVersionFound(
                            "No version in the version document: it has no AppVersAvailable "
                            "holding a version number.")),
                        state, now);
  }
  if (!result.newer) return {};
  if (daily && !state.shown_version.empty() &&
      !NewerVersion(result.remote_version, state.shown_version)) {
    return {};
  }
  return {.action = Verdict::Action::kWindow, .error = nullptr};
}

void RecordCheck(const CheckResult& result, const Verdict& verdict, std::int64_t now,
                 os::UserState& state) {
  const bool refused = result.Failed() || IsRollback(result, state);
  if (!refused && result.signed_timestamp) {
    // A publisher's clock far ahead is kept as the latest time the state can hold, so that
    // it neither spoils the state nor refuses the publisher's next documents for long.
    const std::int64_t signed_at =
        std::min(*result.signed_timestamp, now + os::kUserStateClockSlack);
    state.newest_timestamp = std::max(state.newest_timestamp, signed_at);
  }
  if (!refused && result.FoundVersion()) {
    state.last_success = now;
    return;
  }
  if (verdict.restarts_quiet_count) state.last_alert = now;
}

void RecordShown(const std::string& version, os::UserState& state) {
  if (state.shown_version.empty() || NewerVersion(version, state.shown_version)) {
    state.shown_version = version;
  }
}

}  // namespace zentrova
