#include "platform/http/poll_one.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace zentrova::http {
namespace {

// `span` in whole milliseconds, rounded up and held to what poll() takes.
long long CeilMs(Clock::duration span) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(span).count();
  return std::clamp<long long>(ms, 0, INT_MAX);
}

// The end of a wait under `limit` that starts at `start`: `until`, or the end of the longest
// silence when that comes first. Written so that neither largest value overflows.
Clock::time_point EndOfWait(const WaitLimit& limit, Clock::time_point start) {
  if (limit.longest_silence != Clock::duration::max() && limit.until > start &&
      limit.longest_silence < limit.until - start) {
    return start + limit.longest_silence;
  }
  return limit.until;
}

}  // namespace

int PollMs(const WaitLimit& limit, Clock::time_point now) {
  long long ms = -1;
  if (limit.longest_silence != Clock::duration::max()) ms = CeilMs(limit.longest_silence);
  if (limit.until != Clock::time_point::max()) {
    const long long left = limit.until > now ? CeilMs(limit.until - now) : 0;
    ms = ms < 0 ? left : std::min(ms, left);
  }
  return static_cast<int>(ms);
}

int PollOne(int fd, short events, const WaitLimit& limit) {
  const WaitLimit wait{.until = EndOfWait(limit, limit.Now())};
  pollfd entry{fd, events, 0};
  for (;;) {
    const Clock::time_point now = limit.Now();
    if (now >= wait.until) return 0;
    const int ready = ::poll(&entry, 1, PollMs(wait, now));
    if (ready > 0) return limit.Passed() ? 0 : ready;
    if (ready < 0 && errno != EINTR) return ready;
    // A time-out or a signal: the clock decides on the next pass.
  }
}

int PollNow(int fd, short events) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, 0);
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

void AcknowledgeAtOnce(int fd) {
  const int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

}  // namespace zentrova::http
