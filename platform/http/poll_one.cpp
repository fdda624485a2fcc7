#include "platform/http/poll_one.h"

#include <poll.h>

#include <cerrno>

namespace zentrova::http {

int PollOne(int fd, short events, int timeout_ms) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, timeout_ms);
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

}  // namespace zentrova::http
