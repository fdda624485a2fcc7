// Plain TCP: the bytes as they come, acknowledged at once.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/http/http_errors.h"
#include "platform/http/poll_one.h"
#include "platform/http/transport.h"

namespace zentrova::http {
namespace {

// Tries the system call first and polls only when the kernel reports that it would block, so the
// time limit holds on a non-blocking descriptor. Read returns what one recv() gives, while Write
// goes on until the whole string is sent or it throws. The descriptor is borrowed: Socket closes
// it after dropping this transport.
class PlainTransport : public Transport {
 public:
  explicit PlainTransport(int fd) : fd_(fd) {}

  std::size_t Read(char* buffer, std::size_t size, const WaitLimit& limit) override {
    for (;;) {
      if (limit.Passed()) throw EIdReadTimeout();
      AcknowledgeAtOnce(fd_);
      const ssize_t count = ::recv(fd_, buffer, size, 0);
      // A count of 0 is passed on as well: for a non-empty buffer it means that the peer has
      // closed its side.
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) throw EIdSocketError(errno);
      if (!WaitReadable(limit)) throw EIdReadTimeout();
    }
  }

  void Write(const std::string& data, const WaitLimit& limit) override {
    std::size_t sent = 0;
    while (sent < data.size()) {
      if (limit.Passed()) throw EIdWriteTimeout();
      // Without MSG_NOSIGNAL, sending to a closed peer raises SIGPIPE, which by default ends the
      // process; with it the call fails with EPIPE and ends in EIdSocketError.
      const ssize_t count = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (count >= 0) {
        sent += static_cast<std::size_t>(count);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (PollOne(fd_, POLLOUT, limit) == 0) throw EIdWriteTimeout();
        continue;
      }
      throw EIdSocketError(errno);
    }
  }

  bool WaitReadable(const WaitLimit& limit) override {
    AcknowledgeAtOnce(fd_);
    const int ready = PollOne(fd_, POLLIN, limit);
    if (ready < 0) throw EIdSocketError(errno);
    return ready > 0;
  }

  // Readable means bytes, a close or a reset: none of them may meet the next request.
  bool Idle(const WaitLimit&) override { return PollNow(fd_, POLLIN) == 0; }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Transport> MakePlainTransport(int fd) {
  return std::make_unique<PlainTransport>(fd);
}

}  // namespace zentrova::http
