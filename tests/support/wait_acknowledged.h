// Waiting until a TCP peer has everything sent to it, for test servers that end a connection
// with a reset: a reset throws away whatever still sits in the sender's queue, but not what
// the peer's kernel has already acknowledged, which the peer reads before the reset's error.
#ifndef ZENTROVA_TESTS_SUPPORT_WAIT_ACKNOWLEDGED_H_
#define ZENTROVA_TESTS_SUPPORT_WAIT_ACKNOWLEDGED_H_

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <chrono>

namespace zentrova::testing {

// How long a peer on this machine may take to acknowledge what it was sent: a hang guard,
// many times what a loaded machine needs.
constexpr std::chrono::milliseconds kAcknowledgeTimeout{10000};

// Waits until the peer of the TCP socket `fd` has acknowledged every byte sent on it (its
// send queue is empty). Gives up after kAcknowledgeTimeout, or at once when `stop_fd` becomes
// readable (a server stopping). Whether everything was acknowledged.
inline bool WaitAcknowledged(int fd, int stop_fd) {
  const auto deadline = std::chrono::steady_clock::now() + kAcknowledgeTimeout;
  for (;;) {
    int unacknowledged = 0;
    if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0) return false;
    if (unacknowledged == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // An acknowledgement wakes nobody: the queue is looked at again a millisecond later.
    pollfd stop{stop_fd, POLLIN, 0};
    if (::poll(&stop, 1, 1) > 0) return false;
  }
}

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_WAIT_ACKNOWLEDGED_H_
