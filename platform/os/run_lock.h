// One run at a time per configuration. Log-in, a timer and a user at a terminal may all start
// the program for the same configuration; a run holds an exclusive lock on a file named after
// its configuration in the user's runtime directory for as long as it checks or shows its
// window, so that a second run finds the lock taken and ends without a word. Runs for
// different configurations (two watched applications) lock different files.
#ifndef ZENTROVA_PLATFORM_OS_RUN_LOCK_H_
#define ZENTROVA_PLATFORM_OS_RUN_LOCK_H_

#include <string>
#include <string_view>

namespace zentrova::os {

// The lock file's name for the configuration whose real path is `real_path`: its
// ConfigFileStem (private_files.h) and ".lock". Two configurations share a file only on a
// 64-bit collision, and then one of their windows waits for the next check. Never throws.
std::string RunLockFileName(std::string_view real_path);

// The directory under the runtime directory that holds the lock files.
inline constexpr char kRunLockDirectory[] = "zentrova";

class RunLock {
 public:
  enum class State {
    kHeld,       // this run holds the lock until the object goes
    kTaken,      // another run holds it: this run is to end at once
    kUnguarded,  // no usable lock file: the run goes on without the guard
  };

  // Takes the lock for the configuration file `config_path` without waiting. The file's
  // name comes from the configuration's real path (every symbolic link resolved; the path
  // as given when it cannot be resolved, as for a missing file). It lies in
  // `runtime_dir`/zentrova/, the directory made 0700 when missing; `runtime_dir` is the
  // value of XDG_RUNTIME_DIR, and null, empty or relative means there is none.
  //
  // The runtime directory is the user's own, but the lock is only a courtesy, so nothing
  // in it is trusted blindly: a "zentrova" that is a symbolic link, no directory, someone
  // else's or writable by others, and a lock file that is a link, no regular file or
  // someone else's, leave the run unguarded rather than lock or create something elsewhere.
  // The lock's descriptor is close-on-exec, so that no process the run starts (a web
  // browser) keeps it after the run ends. Never throws.
  RunLock(const std::string& config_path, const char* runtime_dir);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  State state() const { return state_; }

 private:
  int fd_ = -1;
  State state_ = State::kUnguarded;
};

}  // namespace zentrova::os

#endif  // ZENTROVA_PLATFORM_OS_RUN_LOCK_H_
