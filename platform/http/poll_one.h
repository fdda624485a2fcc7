// Waiting on one connected descriptor, the one way the socket and the TLS session both wait
// and read.
#ifndef ZENTROVA_PLATFORM_HTTP_POLL_ONE_H_
#define ZENTROVA_PLATFORM_HTTP_POLL_ONE_H_

namespace zentrova::http {

// poll() on `fd` for `events`, restarted after signals; a `timeout_ms` of -1 waits without
// limit. Returns poll()'s result: 1 when ready, 0 on time-out, -1 on an error (errno set).
int PollOne(int fd, short events, int timeout_ms);

// The poll() time-out for a setting in milliseconds where 0 (or less) means no limit.
inline int PollTimeout(int timeout_ms) { return timeout_ms > 0 ? timeout_ms : -1; }

// Asks the kernel to acknowledge what arrives on `fd` at once instead of delaying the ACK.
// A server that writes an answer's head and body in two sends, with Nagle's algorithm on,
// holds the body until the head is acknowledged; a delayed ACK then stalls the answer for
// about 40 ms. Linux leaves this mode again on its own (after our request goes out, for
// one), so it is asked for before every wait and every read. A failure only costs that delay.
void AcknowledgeAtOnce(int fd);

}  // namespace zentrova::http

#endif  // ZENTROVA_PLATFORM_HTTP_POLL_ONE_H_
