#include "platform/os/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zentrova::os {
namespace {

// The 64-bit FNV-1a parameters.
constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

PrivateOpen Refused(Refusal refusal, int error = 0) { return {-1, refusal, error}; }

// Why opening `name` in `parent` failed with `error`: a link or an entry of the wrong kind is
// told apart from the system's own reasons, so that the message says what is there.
PrivateOpen Classify(int parent, const char* name, int error, bool want_directory) {
  if (error == ENOENT) return Refused(Refusal::kMissing, error);
  struct stat st;
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return Refused(Refusal::kLink);
    if (want_directory && !S_ISDIR(st.st_mode)) return Refused(Refusal::kNotDirectory);
    if (!want_directory && !S_ISREG(st.st_mode)) return Refused(Refusal::kNotRegularFile);
  }
  return Refused(Refusal::kSystemError, error);
}

// Keeps `fd` when it is ours (and, for a folder, no one else may write to it); else closes it.
PrivateOpen Checked(int fd, bool want_directory) {
  struct stat st;
  Refusal refusal = Refusal::kNone;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    refusal = Refusal::kSystemError;
    error = errno;
  } else if (want_directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
    refusal = want_directory ? Refusal::kNotDirectory : Refusal::kNotRegularFile;
  } else if (st.st_uid != ::geteuid()) {
    refusal = Refusal::kOtherOwner;
  } else if (want_directory && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refusal = Refusal::kOthersMayWrite;
  }
  if (refusal == Refusal::kNone) return {fd, refusal, 0};
  ::close(fd);
  return Refused(refusal, error);
}

}  // namespace

std::string ConfigFileStem(std::string_view real_path) {
  std::uint64_t hash = kFnvOffsetBasis;
  for (const char c : real_path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string stem = "config-0000000000000000";
  for (int i = 0; i < 16; ++i) stem[7 + i] = kHexDigits[(hash >> (60 - 4 * i)) & 0xf];
  return stem;
}

std::string RealPathOrAsGiven(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool IsAbsolutePath(const char* path) { return path != nullptr && path[0] == '/'; }

PrivateOpen OpenPrivateDirectory(int parent, const char* name, bool create) {
  // An existing entry is checked below, whatever made it.
  if (create && ::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
    return Classify(parent, name, errno, /*want_directory=*/true);
  }
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Classify(parent, name, errno, /*want_directory=*/true);
  return Checked(fd, /*want_directory=*/true);
}

PrivateOpen OpenPrivateFile(int dir, const char* name, int flags) {
  const int fd = ::openat(dir, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return Classify(dir, name, errno, /*want_directory=*/false);
  PrivateOpen open = Checked(fd, /*want_directory=*/false);
  // Regular files never block; clear the flag so reads behave plainly.
  if (open.fd >= 0) ::fcntl(open.fd, F_SETFL, ::fcntl(open.fd, F_GETFL) & ~O_NONBLOCK);
  return open;
}

std::string RefusalText(const PrivateOpen& open) {
  switch (open.refusal) {
    case Refusal::kNone:
      return "opened";
    case Refusal::kLink:
      return "a symbolic link";
    case Refusal::kNotDirectory:
      return "not a folder";
    case Refusal::kNotRegularFile:
      return "not a regular file";
    case Refusal::kOtherOwner:
      return "another user's";
    case Refusal::kOthersMayWrite:
      return "writable by others";
    case Refusal::kMissing:
    case Refusal::kSystemError:
      break;
  }
  return std::strerror(open.error);
}

}  // namespace zentrova::os
