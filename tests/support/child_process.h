// Starts a helper program (a real web server) for a test and ends it again: the program
// runs with an argument vector, never through a shell, its standard output comes back
// through a pipe, and the destructor stops it with SIGTERM and reaps it.
#ifndef ZENTROVA_TESTS_SUPPORT_CHILD_PROCESS_H_
#define ZENTROVA_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace zentrova::testing {

// The full path of `name` in PATH or in /usr/sbin, /usr/bin, /sbin, /bin; empty if absent.
std::string FindProgram(const std::string& name);

// A port on 127.0.0.1 that was free a moment ago, for servers that cannot be told to pick
// one themselves.
int FreeLoopbackPort();
// Waits up to `timeout_ms` until something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, int timeout_ms);

class ChildProcess {
 public:
  // Starts argv[0] (a full path) with `argv`; throws std::runtime_error when it cannot.
  // Its standard error goes to `stderr_path` when given, else to the test's.
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& stderr_path = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line of the child's standard output, without its line feed; waits at most
  // `timeout_ms`. Empty when none came.
  std::string ReadLine(int timeout_ms);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;
};

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_CHILD_PROCESS_H_
