/*
 * Turns one deadline for a whole check into the limits of its single waits. Start or Restart fixes
 * deadline_; WholeWait and LongestSilence each begin with Left, which throws once the time is up,
 * and then narrow the limit it returned.
 */
#include "platform/http/check_deadline.h"

#include <algorithm>
#include <utility>

#include "platform/http/http_errors.h"

namespace zentrova::http {

CheckDeadline::CheckDeadline(Now now) : now_(std::move(now)) {}

void CheckDeadline::Start(int check_timeout_ms) {
  if (started_) return;
  Restart(check_timeout_ms);
}

void CheckDeadline::Restart(int check_timeout_ms) {
  started_ = check_timeout_ms > 0;
  check_timeout_ms_ = started_ ? check_timeout_ms : 0;
  // Without a deadline the limit is the latest time there is, so std::min in WholeWait picks the
  // wait's own time-out.
  deadline_ =
      started_ ? Current() + std::chrono::milliseconds(check_timeout_ms) : Clock::time_point::max();
}

WaitLimit CheckDeadline::Left() const {
  if (Passed()) ThrowTimedOut();
  return {.until = deadline_, .now = now_};
}

WaitLimit CheckDeadline::WholeWait(int timeout_ms) const {
  WaitLimit limit = Left();
  if (timeout_ms > 0) {
    limit.until = std::min(limit.until, Current() + std::chrono::milliseconds(timeout_ms));
  }
  return limit;
}

WaitLimit CheckDeadline::LongestSilence(int longest_silence_ms) const {
  WaitLimit limit = Left();
  if (longest_silence_ms > 0) limit.longest_silence = std::chrono::milliseconds(longest_silence_ms);
  return limit;
}

bool CheckDeadline::Passed() const { return started_ && Current() >= deadline_; }

void CheckDeadline::ThrowTimedOut() const {
  // Rounds up to whole seconds: 1500 ms gives 2, and 1 ms gives 1 instead of 0.
  throw ECheckTimedOut((check_timeout_ms_ + 999) / 1000);
}

}  // namespace zentrova::http
