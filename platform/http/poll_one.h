// Waiting on one connected descriptor: the one way the socket and both transports wait, and
// the one place where a limit in time becomes poll()'s milliseconds.
#ifndef ZENTROVA_PLATFORM_HTTP_POLL_ONE_H_
#define ZENTROVA_PLATFORM_HTTP_POLL_ONE_H_

#include <chrono>

namespace zentrova::http {

using Clock = std::chrono::steady_clock;

// How long one operation on a connection may wait: never past `until`, and never longer than
// `silence` at a stretch with nothing arriving (or, for a write, no room). The largest value
// of each (the default) sets no limit.
struct WaitLimit {
  Clock::time_point until = Clock::time_point::max();
  Clock::duration silence = Clock::duration::max();
};

// A wait that only looks: over at once.
inline constexpr WaitLimit kLookOnly{Clock::time_point::min(), Clock::duration::zero()};

// The poll() time-out for the next wait under `limit`, starting at `now`: -1 without any
// limit, 0 once `until` has passed, otherwise the milliseconds rounded up, so that a wait
// that times out has reached its limit.
int PollMs(const WaitLimit& limit, Clock::time_point now);

// poll() on `fd` for `events` under `limit`, restarted after signals with what is left.
// Returns poll()'s result: 1 when ready, 0 on time-out, -1 on an error (errno set).
int PollOne(int fd, short events, const WaitLimit& limit);

// Asks the kernel to acknowledge what arrives on `fd` at once instead of delaying the ACK.
// A server that writes an answer's head and body in two sends, with Nagle's algorithm on,
// holds the body until the head is acknowledged; a delayed ACK then stalls the answer for
// about 40 ms. Linux leaves this mode again on its own (after our request goes out, for
// one), so it is asked for before every wait and every read. A failure only costs that delay.
void AcknowledgeAtOnce(int fd);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_POLL_ONE_H_
