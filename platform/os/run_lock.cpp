#include "platform/os/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/os/scoped_fd.h"

namespace zentrova::os {
namespace {

// The 64-bit FNV-1a parameters.
constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// The configuration's path with every symbolic link resolved, or as given when it cannot be.
std::string RealPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// Whether `fd` is ours and no one else may write to it (for the directory) or it is a
// regular file of ours (for the lock file).
bool IsOwnDirectory(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsOwnRegularFile(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// The directory of the lock files, opened; -1 when there is none that can be trusted.
int OpenLockDirectory(const char* runtime_dir) {
  if (runtime_dir == nullptr || runtime_dir[0] != '/') return -1;
  const ScopedFd base(::open(runtime_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (base.get() < 0) return -1;
  // An existing entry is checked below, whatever made it.
  if (::mkdirat(base.get(), kRunLockDirectory, 0700) != 0 && errno != EEXIST) return -1;
  ScopedFd dir(
      ::openat(base.get(), kRunLockDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0 || !IsOwnDirectory(dir.get())) return -1;
  return dir.release();
}

}  // namespace

std::string RunLockFileName(std::string_view real_path) {
  std::uint64_t hash = kFnvOffsetBasis;
  for (const char c : real_path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string name = "config-0000000000000000.lock";
  for (int i = 0; i < 16; ++i) name[7 + i] = kHexDigits[(hash >> (60 - 4 * i)) & 0xf];
  return name;
}

RunLock::RunLock(const std::string& config_path, const char* runtime_dir) {
  const ScopedFd dir(OpenLockDirectory(runtime_dir));
  if (dir.get() < 0) return;
  const std::string name = RunLockFileName(RealPath(config_path));
  // Non-blocking, so that a FIFO put in its place cannot hold the start up.
  ScopedFd fd(::openat(dir.get(), name.c_str(),
                       O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (fd.get() < 0 || !IsOwnRegularFile(fd.get())) return;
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
