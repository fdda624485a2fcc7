// Waiting on one connected descriptor: the one way the socket and both transports wait, and
// the one place where a limit in time becomes poll()'s milliseconds.
#ifndef ZENTROVA_PLATFORM_HTTP_POLL_ONE_H_
#define ZENTROVA_PLATFORM_HTTP_POLL_ONE_H_

#include <chrono>
#include <functional>

namespace zentrova::http {

using Clock = std::chrono::steady_clock;
// Where the waits read the time: the steady clock, or a test's clock.
using NowFunction = std::function<Clock::time_point()>;

// How long one operation on a connection may wait: never past `until` (the end of the whole
// wait, or of the whole check), and never longer than `longest_silence` at a stretch with
// nothing arriving (or, for a write, no room). The largest value of each (the default) sets
// no limit. `now` is the clock both are read on; the steady clock when empty.
struct WaitLimit {
  Clock::time_point until = Clock::time_point::max();
  Clock::duration longest_silence = Clock::duration::max();
  NowFunction now = {};

  Clock::time_point Now() const { return now ? now() : Clock::now(); }
  // True once `until` has passed. Every loop that waits asks this on each pass, whatever
  // poll() says: a peer that always has bytes ready never makes poll() time out.
  bool Passed() const { return Now() >= until; }
};

// The poll() time-out for the next wait under `limit`, starting at `now`: -1 without any
// limit, 0 once `until` has passed, otherwise the milliseconds rounded up, so that a wait
// that times out has reached its limit.
int PollMs(const WaitLimit& limit, Clock::time_point now);

// poll() on `fd` for `events` under `limit`. The silence counts from the call; after a
// signal, poll() waits what is left of both limits. Returns 1 when ready, 0 when a limit
// has run out (at once when `until` has passed before or during the wait, even with `fd`
// ready), -1 on an error (errno set).
int PollOne(int fd, short events, const WaitLimit& limit);

// Whether `fd` is ready for `events` now, without waiting: 1, 0, or -1 on an error.
int PollNow(int fd, short events);

// Asks the kernel to acknowledge what arrives on `fd` at once instead of delaying the ACK.
// A server that writes an answer's head and body in two sends, with Nagle's algorithm on,
// holds the body until the head is acknowledged; a delayed ACK then stalls the answer for
// about 40 ms. Linux leaves this mode again on its own (after our request goes out, for
// one), so it is asked for before every wait and every read. A failure only costs that delay.
void AcknowledgeAtOnce(int fd);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_POLL_ONE_H_
