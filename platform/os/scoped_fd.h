// A file descriptor that is closed when its owner goes.
#ifndef ZENTROVA_PLATFORM_OS_SCOPED_FD_H_
#define ZENTROVA_PLATFORM_OS_SCOPED_FD_H_

#include <unistd.h>

namespace zentrova::os {

class ScopedFd {
 public:
  // Takes `fd`, which may be negative (nothing to close).
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  int get() const { return fd_; }
  // Closes the descriptor held, if any, and takes `fd`.
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor over to the caller, who closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace zentrova::os

#endif  // ZENTROVA_PLATFORM_OS_SCOPED_FD_H_
