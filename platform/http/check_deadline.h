// The deadline for all requests of one check together: the limit of each wait below the
// client is the wait's own time-out cut to what the deadline leaves.
#ifndef ZENTROVA_PLATFORM_HTTP_CHECK_DEADLINE_H_
#define ZENTROVA_PLATFORM_HTTP_CHECK_DEADLINE_H_

#include "platform/http/poll_one.h"

namespace zentrova::http {

class CheckDeadline {
 public:
  using Now = NowFunction;

  // `now` gives the current time; the steady clock by default. Every limit this deadline
  // gives reads the same clock, down to the poll() that waits under it.
  explicit CheckDeadline(Now now = {});

  // Starts the deadline for the whole check `check_timeout_ms` from now, unless it runs
  // already; 0 sets none.
  void Start(int check_timeout_ms);
  // Starts it anew for the next check, `check_timeout_ms` from now (0: no deadline),
  // whether or not one ran before.
  void Restart(int check_timeout_ms);

  // The limit of a wait that may last `timeout_ms` in all (0: no time-out of its own), such
  // as a connection with its handshake. Throws ECheckTimedOut once the deadline has passed.
  WaitLimit WholeWait(int timeout_ms) const;
  // The limit of a read or write that may stay silent for `longest_silence_ms` at a stretch
  // (0: no time-out of its own), however long it lasts. Throws like WholeWait.
  WaitLimit LongestSilence(int longest_silence_ms) const;

  // True once the deadline has passed: a wait that ran out then was cut short by it.
  bool Passed() const;
  [[noreturn]] void ThrowTimedOut() const;

 private:
  Clock::time_point Current() const { return now_ ? now_() : Clock::now(); }
  // The deadline as a limit, after checking that it has not passed; no limit before Start.
  WaitLimit Left() const;

  Now now_;
  bool started_ = false;
  int check_timeout_ms_ = 0;
  Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_CHECK_DEADLINE_H_
