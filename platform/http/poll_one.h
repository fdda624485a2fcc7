// Waiting for one descriptor to become ready, the one way the socket and the TLS session
// both wait.
#ifndef ZENTROVA_PLATFORM_HTTP_POLL_ONE_H_
#define ZENTROVA_PLATFORM_HTTP_POLL_ONE_H_

namespace zentrova::http {

// poll() on `fd` for `events`, restarted after signals; a `timeout_ms` of -1 waits without
// limit. Returns poll()'s result: 1 when ready, 0 on time-out, -1 on an error (errno set).
int PollOne(int fd, short events, int timeout_ms);

// The poll() time-out for a setting in milliseconds where 0 (or less) means no limit.
inline int PollTimeout(int timeout_ms) { return timeout_ms > 0 ? timeout_ms : -1; }

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_POLL_ONE_H_
