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

}  // namespace

int PollMs(const WaitLimit& limit, Clock::time_point now) {
  long long ms = -1;
  if (limit.silence != Clock::duration::max()) ms = CeilMs(limit.silence);
  if (limit.until != Clock::time_point::max()) {
    const long long left = limit.until > now ? CeilMs(limit.until - now) : 0;
    ms = ms < 0 ? left : std::min(ms, left);
  }
  return static_cast<int>(ms);
}

int PollOne(int fd, short events, const WaitLimit& limit) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, PollMs(limit, Clock::now()));
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

void AcknowledgeAtOnce(int fd) {
  const int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

}  // namespace zentrova::http
