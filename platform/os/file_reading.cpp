/*
 * Opens a regular file, then reads it to its end and closes it. The descriptor passes between the
 * two steps as a plain int, so the caller must hand it on or close it.
 */
#include "platform/os/file_reading.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/scoped_fd.h"

namespace zentrova::os {

int OpenRegularFileForReading(const std::string& path, bool shared_lock) {
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) throw EFOpenError(path);
  struct stat st;
  // The check is on the open descriptor, not the path, so the file tested is the one read later.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw EFOpenError(path);
  if (shared_lock && ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) throw EFOpenError(path);
  // Regular files never block; clear the flag so reads behave plainly.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd.release();
}

std::string ReadAllAndClose(int raw_fd, const std::string& path) {
  ScopedFd fd(raw_fd);
  std::string bytes;
  struct stat st;
  // The size only saves reallocations: the loop below reads until end of file, whatever fstat
  // said.
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFOpenError(path);
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace zentrova::os
