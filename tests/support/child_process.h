// Starts a helper program for a test (a web server, an X server, the built program) and ends
// it again: the program runs with an argument vector, never through a shell, and the object
// stops it when it goes (SIGTERM, then SIGKILL if it lingers) and reaps it, so a failed test
// leaves nothing behind.
#ifndef ZENTROVA_TESTS_SUPPORT_CHILD_PROCESS_H_
#define ZENTROVA_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zentrova::testing {

// The full path of `name` in PATH or in /usr/sbin, /usr/bin, /sbin, /bin; empty if absent.
std::string FindProgram(const std::string& name);

// A port on 127.0.0.1 that was free a moment ago, for servers that cannot be told to pick
// one themselves (another process may take it before the server binds it).
int FreeLoopbackPort();

class ChildProcess {
 public:
  struct Options {
    // The environment is the test's, changed by these: "NAME=value" entries and names to
    // drop. QT_QPA_PLATFORM is never passed on unless `set` names it: the tests themselves
    // run on Qt's offscreen platform, a program started here uses the display it is given.
    std::vector<std::string> set;
    std::vector<std::string> unset;
    // Standard output comes back through a pipe, for ReadLine; else it is the test's.
    bool capture_stdout = false;
    // Standard output and error go here when given (created or emptied); "/dev/null" to
    // silence them.
    std::string stdout_path;
    std::string stderr_path;
    // A descriptor of the test's that the child gets as its descriptor 3.
    int fd3 = -1;
  };

  // Starts `argv` (argv[0] a full path or a name on PATH); throws std::runtime_error with the
  // reason when it cannot.
  explicit ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}
  ChildProcess(const std::vector<std::string>& argv, const Options& options);
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits up to `timeout_ms` (0: only looks) for the child to end: its exit status (-signal
  // when a signal ended it), or nullopt while it still runs.
  std::optional<int> WaitExit(int timeout_ms);
  // For a failure message: how the child ended, or that it still runs and what each of its
  // threads is waiting in (its name, its state and the kernel function it sleeps in).
  std::string State();
  // Ends the child if it still runs: SIGTERM, then SIGKILL after `grace_ms`; reaps it.
  void Stop(int grace_ms = kStopGraceMs);

  // One line of the child's captured standard output, without its line feed; waits at most
  // `timeout_ms`. Empty when none came. Throws std::logic_error when the output is not
  // captured (Options::capture_stdout).
  std::string ReadLine(int timeout_ms);
  pid_t pid() const { return pid_; }

  // How long a child may take to end on SIGTERM before it is killed.
  static constexpr int kStopGraceMs = 5000;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  int stdout_fd_ = -1;
  std::string pending_;
};

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_CHILD_PROCESS_H_
