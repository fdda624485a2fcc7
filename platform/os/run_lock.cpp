#include "platform/os/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/private_files.h"
#include "platform/os/scoped_fd.h"

namespace zentrova::os {
namespace {

// The directory of the lock files, opened; -1 when there is none that can be trusted.
int OpenLockDirectory(const char* runtime_dir) {
  if (!IsAbsolutePath(runtime_dir)) return -1;
  const ScopedFd base(::open(runtime_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (base.get() < 0) return -1;
  return OpenPrivateDirectory(base.get(), kRunLockDirectory, /*create=*/true).fd;
}

}  // namespace

std::string RunLockFileName(std::string_view real_path) {
  return ConfigFileStem(real_path) + ".lock";
}

RunLock::RunLock(const std::string& config_path, const char* runtime_dir) {
  const ScopedFd dir(OpenLockDirectory(runtime_dir));
  if (dir.get() < 0) return;
  const std::string name = RunLockFileName(RealPathOrAsGiven(config_path));
  ScopedFd fd(OpenPrivateFile(dir.get(), name.c_str(), O_RDONLY | O_CREAT).fd);
  if (fd.get() < 0) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) state_ = State::kTaken;
    return;
  }
  fd_ = fd.release();
  state_ = State::kHeld;
}

RunLock::~RunLock() {
  // The file stays: removing it would let a run that opened it just before lock a file no
  // longer in the directory, beside a new one that a third run locks.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zentrova::os
