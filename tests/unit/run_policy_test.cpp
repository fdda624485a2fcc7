// Which run shows what: the verdict for each kind of run, result and remembered state, and
// what the state keeps afterwards.
#include "mainhttcptest/run_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/minisign.h"
#include "platform/http/http_errors.h"
#include "tests/support/case_name.h"

namespace zentrova {
namespace {

using Action = Verdict::Action;

// Decide and RecordCheck take the time as an argument, so the verdicts do not depend on the day
// the tests run. It lies after both signed dates used in the rollback test.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 24 * 60 * 60;

// Whether the version is newer is stated by the caller and not worked out, so a test can combine
// any version with either answer. Without a timestamp the result counts as carrying no signed
// date.
CheckResult Found(const std::string& version, bool newer,
                  std::optional<std::int64_t> timestamp = std::nullopt) {
  CheckResult result;
  result.remote_version = version;
  result.newer = newer;
  result.signed_timestamp = timestamp;
  return result;
}

// A template because make_exception_ptr stores the static type of its argument: through a
// reference to a base class the derived error would be cut down to that base.
template <class Error>
CheckResult FailedWith(const Error& error) {
  CheckResult result;
  result.error = std::make_exception_ptr(error);
  // The class of failure comes from FailureOf and is not set by hand, so the tables also cover
  // that mapping. It reads the stored error, which therefore has to be set first.
  result.failure = FailureOf(result.error);
  return result;
}

// The zero defaults mean that nothing has been recorded yet. A last_success of 0 is treated as
// unknown and not as a success very long ago.
os::UserState State(const std::string& shown, std::int64_t last_success,
                    std::int64_t last_alert = 0, std::int64_t newest_timestamp = 0) {
  os::UserState state;
  state.shown_version = shown;
  state.last_success = last_success;
  state.last_alert = last_alert;
  state.newest_timestamp = newest_timestamp;
  return state;
}

struct Case {
  const char* why;
  RunKind kind;
  CheckResult result;
  os::UserState state;
  Action action;
  // True in two rows only: when the weekly box appears, and when no earlier success is known and
  // the count has to begin.
  bool restarts_quiet_count;
};

class DecideTest : public ::testing::TestWithParam<Case> {};

TEST_P(DecideTest, Verdict) {
  const Case& c = GetParam();
  const Verdict verdict = Decide(c.kind, c.result, c.state, kNow);
  EXPECT_EQ(verdict.action, c.action);
  EXPECT_EQ(verdict.restarts_quiet_count, c.restarts_quiet_count);
  // A verdict that is shown or journaled has to bring an error, and a silent one or a window must
  // not. This also holds where the check itself raised none, as for an older timestamp or a
  // missing version: there Decide has to make one.
  EXPECT_EQ(verdict.error != nullptr, c.action == Action::kBox || c.action == Action::kJournal);
}

const auto kDaily = RunKind::kDaily;
const auto kAttended = RunKind::kAttended;
// A lost network and a 503 may pass by themselves, so a daily run only journals them until a week
// has gone by. The forged signature and the oversized answer are boxed at once, even with a
// success recorded just now.
const CheckResult kOffline = FailedWith(http::EIdResolveError("Host not found"));
const CheckResult k503 =
    FailedWith(http::EIdHTTPProtocolException("HTTP/1.1 503 Unavailable", 503, ""));
const CheckResult kForged = FailedWith(crypto::ESignatureError("Signature does not match"));
const CheckResult kTooLarge = FailedWith(http::EResponseTooLarge("too large"));
// A check that ended without an exception but found no version. It is neither news nor a success.
const CheckResult kNoVersion = Found("", false);

// The week counts from the later of the last success and the last alert. Exactly 7 days without
// success bring the box; 8 days with an alert one day ago leave 1 day, so the run journals.
// Timestamps compare strictly: signed 2 days ago is refused when the newest known is 1 day old,
// while an equal one passes. That check comes before the question of news, so it boxes even a
// version that is not newer.
INSTANTIATE_TEST_SUITE_P(
    Runs, DecideTest,
    ::testing::Values(
        Case{"attended run shows news already shown", kAttended, Found("2.1.0.0", true),
             State("2.1.0.0", kNow - kDay), Action::kWindow, false},
        Case{"daily run shows news never shown", kDaily, Found("2.1.0.0", true), State("", 0),
             Action::kWindow, false},
        Case{"daily run keeps quiet about news already shown", kDaily, Found("2.1.0.0", true),
             State("2.1.0.0", kNow - kDay), Action::kSilent, false},
        Case{"daily run keeps quiet about older news than shown", kDaily, Found("2.1.0.0", true),
             State("2.2.0.0", kNow - kDay), Action::kSilent, false},
        Case{"daily run shows newer news than shown", kDaily, Found("2.2.0.0", true),
             State("2.1.0.0", kNow - kDay), Action::kWindow, false},
        Case{"no update is silent in either run", kDaily, Found("1.0.0.0", false), State("", 0),
             Action::kSilent, false},
        Case{"attended run boxes a lost network", kAttended, kOffline, State("", kNow),
             Action::kBox, false},
        Case{"daily run journals a lost network", kDaily, kOffline, State("", kNow - kDay),
             Action::kJournal, false},
        Case{"daily run journals a 503", kDaily, k503, State("", kNow - kDay), Action::kJournal,
             false},
        Case{"daily run boxes after a week without success", kDaily, kOffline,
             State("", kNow - 7 * kDay), Action::kBox, true},
        Case{"daily run journals the day after the week's box", kDaily, kOffline,
             State("", kNow - 8 * kDay, kNow - kDay), Action::kJournal, false},
        Case{"daily run starts the count when none is known", kDaily, kOffline, State("", 0),
             Action::kJournal, true},
        Case{"daily run boxes a forged signature at once", kDaily, kForged, State("", kNow),
             Action::kBox, false},
        Case{"daily run boxes a server past the limits", kDaily, kTooLarge, State("", kNow),
             Action::kBox, false},
        Case{"attended run ends silently on a document without version", kAttended, kNoVersion,
             State("", kNow - 30 * kDay), Action::kSilent, false},
        Case{"daily run journals a document without version", kDaily, kNoVersion,
             State("", kNow - kDay), Action::kJournal, false},
        Case{"attended run boxes an older signed timestamp", kAttended,
             Found("2.0.0.0", true, kNow - 2 * kDay), State("", kNow, 0, kNow - kDay), Action::kBox,
             false},
        Case{"daily run boxes an older signed timestamp, even with nothing new", kDaily,
             Found("1.0.0.0", false, kNow - 2 * kDay), State("2.1.0.0", kNow, 0, kNow - kDay),
             Action::kBox, false},
        Case{"the same signed timestamp again is accepted", kDaily,
             Found("2.1.0.0", true, kNow - kDay), State("", kNow, 0, kNow - kDay), Action::kWindow,
             false}),
    testing::CaseName<Case>);

TEST(DecideRollbackTest, TheBoxNamesBothDates) {
  const Verdict verdict = Decide(RunKind::kAttended, Found("2.0.0.0", true, 1'700'000'000),
                                 State("", kNow, 0, 1'750'000'000), kNow);
  // ASSERT and not EXPECT, because rethrowing a null exception_ptr is undefined and a verdict
  // other than a box may carry none.
  ASSERT_EQ(verdict.action, Action::kBox);
  try {
    // An exception_ptr gives no access to its content, so rethrowing is the way to check both type
    // and message.
    std::rethrow_exception(verdict.error);
  } catch (const crypto::ESignatureError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("2023-11-14 22:13:20 UTC"), std::string::npos) << message;
    EXPECT_NE(message.find("2025-06-15 15:06:40 UTC"), std::string::npos) << message;
  } catch (...) {
    ADD_FAILURE() << "not a signature error";
  }
}

// An accepted version moves last_success to now and may raise the newest timestamp. In the second
// row 300 is older than the stored 400: the answer is refused, so last_success stays at 10
// although a version was found.
TEST(RecordTest, WhatTheStateKeeps) {
  const struct {
    const char* why;
    CheckResult result;
    os::UserState before;
    os::UserState after;
  } kCases[] = {
      {"a version found is a success; its timestamp is kept", Found("2.1.0.0", true, 500),
       State("", 10, 0, 400), State("", kNow, 0, 500)},
      {"an older timestamp leaves the newest", Found("2.1.0.0", true, 300), State("", 10, 0, 400),
       State("", 10, 0, 400)},
      {"a failure is no success", kOffline, State("", 10, 20, 0), State("", 10, 20, 0)},
      {"no version is no success", kNoVersion, State("", 10, 0, 0), State("", 10, 0, 0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    os::UserState state = c.before;
    // The verdict is formed from the untouched "before" while the changes go into a copy.
    // shown_version is not compared below, as RecordShown has its own test.
    RecordCheck(c.result, Decide(RunKind::kAttended, c.result, c.before, kNow), kNow, state);
    EXPECT_EQ(state.last_success, c.after.last_success);
    EXPECT_EQ(state.last_alert, c.after.last_alert);
    EXPECT_EQ(state.newest_timestamp, c.after.newest_timestamp);
  }
  // 8 days without success and no alert so far lead to the box. Once last_alert is now, the next
  // one is due after another 7 days.
  os::UserState state = State("", kNow - 8 * kDay);
  RecordCheck(kOffline, Decide(RunKind::kDaily, kOffline, state, kNow), kNow, state);
  EXPECT_EQ(state.last_alert, kNow) << "the week's box starts the count again";
}

TEST(RecordTest, ShownKeepsTheNewestVersion) {
  os::UserState state;
  RecordShown("2.1.0.0", state);
  EXPECT_EQ(state.shown_version, "2.1.0.0");
  RecordShown("2.0.0.0", state);
  EXPECT_EQ(state.shown_version, "2.1.0.0");
  RecordShown("2.2.0.0", state);
  EXPECT_EQ(state.shown_version, "2.2.0.0");
}

TEST(RunKindTest, OnlyDailyIsTheDailyRun) {
  EXPECT_EQ(RunKindOf("daily"), RunKind::kDaily);
  // The match is exact, with no trimming and no folding of case. Unknown text falls to the
  // attended run, which shows a failure in a box where the daily run might only journal it.
  for (const char* other : {"", "Daily", "daily ", "login", "1"}) {
    EXPECT_EQ(RunKindOf(other), RunKind::kAttended) << other;
  }
  // Null needs handling of its own, since comparing it as text would be undefined.
  EXPECT_EQ(RunKindOf(nullptr), RunKind::kAttended);
}

}  // namespace
}  // namespace zentrova
