// Which run shows what. A run started by a person or at log-in shows the window for a newer
// version and a box for any failure. The daily run is considerate: the window only for a
// version this user has not been shown yet, a lost network to the journal unless no check
// has succeeded for a week, and a box at once for a signature that does not hold.
#ifndef ZENTROVA_MAINHTTCPTEST_RUN_POLICY_H_
#define ZENTROVA_MAINHTTCPTEST_RUN_POLICY_H_

#include <cstdint>
#include <exception>
#include <string>

#include "mainhttcptest/update_check.h"
#include "platform/os/user_state.h"

namespace zentrova {

enum class RunKind {
  kAttended,  // started by a person, the log-in autostart or the log-in unit
  kDaily,     // started by the daily timer
};

// The kind of run that ZENTROVA_RUN's value (null when unset) names: "daily" exactly is the
// daily run, anything else the attended one. Never throws.
RunKind RunKindOf(const char* zentrova_run);

// How long the daily run keeps failures that a moving laptop meets to the journal before
// it says so in a box once: a week without a check that succeeded (a server that stays
// broken, a network that never lets the check through) is no longer a passing hotel.
inline constexpr std::int64_t kQuietFailureSeconds = 7 * 24 * 60 * 60;

struct Verdict {
  enum class Action {
    kWindow,   // show the window
    kSilent,   // end without a word
    kBox,      // show `error` in the error box
    kJournal,  // write `error`'s message on standard error, then end
  };
  Action action = Action::kSilent;
  std::exception_ptr error;
  // The daily run's week without a check that succeeded counts from now on.
  bool restarts_quiet_count = false;
};

// What a run of `kind` does with `result`, given what this user's state remembers and the
// time `now` (Unix seconds). A signed document older than one accepted before is refused in
// every run. Never throws.
Verdict Decide(RunKind kind, const CheckResult& result, const os::UserState& state,
               std::int64_t now);

// Records in `state` what the run learned: a check that found a version, the newest signed
// timestamp accepted, and whether the week's count starts again. Never throws.
void RecordCheck(const CheckResult& result, const Verdict& verdict, std::int64_t now,
                 os::UserState& state);

// Records in `state` that the window for `version` has been on screen. Never throws.
void RecordShown(const std::string& version, os::UserState& state);

}  // namespace zentrova

#endif  // ZENTROVA_MAINHTTCPTEST_RUN_POLICY_H_
