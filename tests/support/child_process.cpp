/*
 * Starts programs for the tests with posix_spawn, waits for them, stops them and reads their
 * output, and finds programs and loopback ports. A constructor call turns options into file
 * actions and an environment, then spawns; the other methods work on the resulting pid and, if
 * captured, the read end of a pipe. WaitExit stores the status once the child is reaped, and State
 * and Stop go through it, so a reaped pid is neither waited for nor signalled again. A status is
 * the exit code, or the negated signal number.
 */
#include "tests/support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/wait_until.h"

extern char** environ;

namespace zentrova::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The test's environment with `set` and `unset` applied (see ChildProcess::Options).
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& set,
                                          const std::vector<std::string>& unset) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // The caller's own QT_QPA_PLATFORM does not reach the child; it gets one only through `set`.
    bool drop = name == "QT_QPA_PLATFORM";
    for (const auto& u : unset) drop = drop || u == name;
    // Inherited entries that `set` names are dropped before `set` is appended, so no name occurs
    // twice on their account. A name in both lists ends up set, because `unset` filters the
    // inherited entries only.
    for (const auto& s : set) drop = drop || s.substr(0, s.find('=')) == name;
    if (!drop) env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

// The pointers lead into the strings' own buffers, so `strings` must outlive their use and stay
// unchanged meanwhile. The closing null marks the end of the array for posix_spawnp.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// posix_spawn's file actions, destroyed with the object; every call is checked.
class FileActions {
 public:
  FileActions() { Check(posix_spawn_file_actions_init(&actions_)); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  void Dup(int fd, int target) { Check(posix_spawn_file_actions_adddup2(&actions_, fd, target)); }
  void Open(int target, const std::string& path) {
    Check(posix_spawn_file_actions_addopen(&actions_, target, path.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644));
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  // The posix_spawn_file_actions calls return the error number itself and do not report through
  // errno.
  static void Check(int result) {
    if (result != 0) {
      throw std::runtime_error(std::string("posix_spawn set-up: ") + std::strerror(result));
    }
  }
  posix_spawn_file_actions_t actions_;
};

}  // namespace

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string search = path != nullptr ? path : "";
  // The usual system folders come last, so a server in /usr/sbin is found even when PATH lacks it,
  // while PATH's own entries win.
  search += ":/usr/sbin:/usr/bin:/sbin:/bin";
  std::stringstream dirs(search);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back. The
// socket is closed before returning, so nothing reserves the number for the caller.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;  // as below
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return 0;  // no port: the caller's server then fails to start and says so
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string ChildProcess::State() {
  if (const std::optional<int> status = WaitExit(0))
    return "ended with status " + std::to_string(*status);
  std::string state = "still runs; its threads:";
  const std::string task = "/proc/" + std::to_string(pid_) + "/task";
  std::error_code error;
  // With `error` passed, a task folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& thread : std::filesystem::directory_iterator(task, error)) {
    const auto first_line = [&](const char* name) {
      std::ifstream file(thread.path() / name);
      std::string line;
      std::getline(file, line);
      return line;
    };
    // The state is the first field after the name, which stat gives in parentheses.
    const std::string stat = first_line("stat");
    // The name may itself hold parentheses, hence the last one. In "42 (my prog) S 1" it is at 11,
    // and the state letter at 13.
    const std::size_t close = stat.rfind(')');
    state += " [" + first_line("comm") + " " +
             (close != std::string::npos ? stat.substr(close + 2, 1) : "?") + " " +
             first_line("wchan") + "]";
  }
  return state;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  FileActions actions;
  int pipe_fds[2] = {-1, -1};
  if (options.capture_stdout) {
    // Close-on-exec keeps both original ends out of the child; the copy dup2 makes on its standard
    // output stays open.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    stdout_fd_ = pipe_fds[0];
  }
  try {
    if (options.capture_stdout) actions.Dup(pipe_fds[1], STDOUT_FILENO);
    // File actions run in the order added, so a path given along with capture_stdout replaces the
    // pipe.
    if (!options.stdout_path.empty()) actions.Open(STDOUT_FILENO, options.stdout_path);
    if (!options.stderr_path.empty()) actions.Open(STDERR_FILENO, options.stderr_path);
    if (options.fd3 >= 0) actions.Dup(options.fd3, 3);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so both ends are closed
    // here.
    if (options.capture_stdout) {
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
    }
    throw;
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> env = ChildEnvironment(options.set, options.unset);
  const int result = ::posix_spawnp(&pid_, args[0].c_str(), actions.get(), nullptr,
                                    Pointers(args).data(), Pointers(env).data());
  // While the parent held a write end, ReadLine would never see the end of the output.
  if (options.capture_stdout) ::close(pipe_fds[1]);
  if (result != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(result));
  }
}

std::optional<int> ChildProcess::WaitExit(int timeout_ms) {
  // Ends the wait as well when the child cannot be waited for (it is not ours any more).
  WaitUntil(
      [this] {
        if (status_ || pid_ <= 0) return true;
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        // Exit code 3 gives 3; death by SIGKILL gives -9.
        if (r == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        // Zero means the child still runs, and an interrupted call is tried again; other errors
        // end the wait with no status.
        return r == pid_ || (r < 0 && errno != EINTR);
      },
      std::chrono::milliseconds(timeout_ms), {}, std::chrono::milliseconds(10));
  return status_;
}

void ChildProcess::Stop(int grace_ms) {
  // Once reaped, the number may belong to another process: never signal it again.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGTERM);
    if (!WaitExit(grace_ms)) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      // SIGKILL cannot be caught or ignored, so this wait needs no timeout; it repeats only when a
      // signal interrupts it.
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
  }
  if (stdout_fd_ >= 0) {
    ::close(stdout_fd_);
    stdout_fd_ = -1;
  }
}

// Returns the next line without its newline. An empty result can mean a blank line, the timeout or
// the end of output; text not yet ended by a newline stays in pending_.
std::string ChildProcess::ReadLine(int timeout_ms) {
  if (stdout_fd_ < 0 && pending_.empty()) {
    throw std::logic_error("ReadLine: the child's output is not captured (capture_stdout)");
  }
  // One deadline covers the whole call, so output arriving in pieces does not extend it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return "";
    pollfd entry{stdout_fd_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(stdout_fd_, buffer, sizeof buffer);
    if (count <= 0) return "";
    // One read may bring several lines: after "a\nb\n" this call returns "a", and the next takes
    // "b" from pending_ without reading.
    pending_.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace zentrova::testing
