// Files a run keeps per configuration in a folder of the user's own (the run lock, the daily
// check's memory): named after the configuration's real path, and opened so that a link, a
// file of another kind or someone else's is refused rather than followed or trusted.
#ifndef ZENTROVA_PLATFORM_OS_PRIVATE_FILES_H_
#define ZENTROVA_PLATFORM_OS_PRIVATE_FILES_H_

#include <string>
#include <string_view>

namespace zentrova::os {

// The name every file kept for the configuration whose real path is `real_path` starts with:
// "config-" and the 16 lower-case hex digits of the path's 64-bit FNV-1a hash. FNV-1a because
// its value is fixed by its definition, unlike std::hash's, so that two builds of the program
// (one upgraded while the other still runs) name the same file. Two configurations share a
// name only on a 64-bit collision. Never throws.
std::string ConfigFileStem(std::string_view real_path);

// `path` with every symbolic link resolved, or as given when it cannot be (a missing file).
std::string RealPathOrAsGiven(const std::string& path);

// Whether `path` is set and absolute: an environment value that is unset, empty or relative
// (it would depend on the working directory) names no place.
bool IsAbsolutePath(const char* path);

// Why a private folder or file was not opened.
enum class Refusal {
  kNone,            // opened
  kMissing,         // no such entry (and none was to be made)
  kLink,            // a symbolic link: never followed
  kNotDirectory,    // asked for a folder, found something else
  kNotRegularFile,  // asked for a file, found a folder, a FIFO, a socket or a device
  kOtherOwner,      // someone else's
  kOthersMayWrite,  // a folder its group or others may write to
  kSystemError,     // the system said no; `error` holds errno
};

// The outcome of an open below: the descriptor, or why there is none.
struct PrivateOpen {
  int fd = -1;  // close-on-exec; the caller closes it. -1 when refused
  Refusal refusal = Refusal::kNone;
  int error = 0;  // errno, for kSystemError
};

// Opens the folder `name` in the open folder `parent`; when `create`, makes it 0700 first if
// it is missing (an existing one is checked the same, whatever made it). Refuses a link, no
// folder, someone else's, and one its group or others may write to. Never throws.
PrivateOpen OpenPrivateDirectory(int parent, const char* name, bool create);

// Opens the file `name` in the open folder `dir` with `flags` (O_RDONLY, O_RDWR, with O_CREAT
// to make it 0600 when missing) and always O_NOFOLLOW, O_NONBLOCK (so that a FIFO put in its
// place cannot hold the run up; cleared again once the file is known regular), O_NOCTTY and
// O_CLOEXEC. Refuses a link, no regular file and someone else's. Never throws.
PrivateOpen OpenPrivateFile(int dir, const char* name, int flags);

// What a refusal means, as a few words for a message ("a symbolic link", "another user's");
// the system's own words for kSystemError and kMissing.
std::string RefusalText(const PrivateOpen& open);

}  // namespace zentrova::os

#endif  // ZENTROVA_PLATFORM_OS_PRIVATE_FILES_H_
