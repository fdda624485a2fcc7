#include "platform/http/check_deadline.h"

#include <algorithm>
#include <utility>

#include "platform/http/http_errors.h"

namespace zentrova::http {

CheckDeadline::CheckDeadline(Now now) : now_(std::move(now)) {}

void CheckDeadline::Start(int timeout_ms) {
  if (started_ || timeout_ms <= 0) return;
  started_ = true;
  timeout_ms_ = timeout_ms;
  deadline_ = Current() + std::chrono::milliseconds(timeout_ms);
}

WaitLimit CheckDeadline::Left() const {
  if (Passed()) ThrowTimedOut();
  return {.until = deadline_};
}

WaitLimit CheckDeadline::Whole(int timeout_ms) const {
  WaitLimit limit = Left();
  if (timeout_ms > 0) {
    limit.until = std::min(limit.until, Current() + std::chrono::milliseconds(timeout_ms));
  }
  return limit;
}

WaitLimit CheckDeadline::EachSilence(int timeout_ms) const {
  WaitLimit limit = Left();
  if (timeout_ms > 0) limit.silence = std::chrono::milliseconds(timeout_ms);
  return limit;
}

bool CheckDeadline::Passed() const { return started_ && Current() >= deadline_; }

void CheckDeadline::ThrowTimedOut() const { throw ECheckTimedOut((timeout_ms_ + 999) / 1000); }

}  // namespace zentrova::http
