// Measuring harness for ./scripts/bench. Runs several commands side by side, interleaved
// round by round so that drift of the machine touches all of them alike, and prints for each
// its wall time and peak memory, and for the first command its ratios to each of the others.
//
//   bench_harness time ROUNDS WARMUP TIMEOUT_S -n NAME CMD [ARG...] ';' [-n NAME CMD ... ';']
//       wall time from spawning to the exit of the process (and of the children it waited
//       for), and peak resident memory (ru_maxrss of wait4, the largest of that process tree).
//   bench_harness map ROUNDS WARMUP TIMEOUT_S -n NAME CMD [ARG...] ';' ...
//       time from spawning to the first window mapped on the X display of $DISPLAY (a
//       MapNotify on the root window: the frame of a window manager, or the window itself
//       without one); the process is then ended with SIGTERM.
//
// Every command must exit with status 0 (time) or map a window (map); otherwise the harness
// reports the command's stderr and fails, so a figure always belongs to a run that did its
// work. Output lines, for scripts:
//   result NAME time_ms=MEDIAN time_min_ms=MIN cpu_ms=MEDIAN rss_kib=MEDIAN rss_max_kib=MAX runs=N
//   pair FIRST OTHER time_ratio=R cpu_ratio=R rss_ratio=R rss_diff_kib=D
// where time_ratio and cpu_ratio are medians of the per-round ratios (cpu: user + system time
// of the process and the children it waited for) and rss values are medians.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Command {
  std::string name;
  std::vector<std::string> argv;
  std::string stderr_path;
  std::vector<double> times_ms;
  std::vector<double> cpu_ms;
  std::vector<long> rss_kib;
};

struct Sample {
  double time_ms = 0;
  double cpu_ms = 0;  // user + system time of the process tree: less sensitive to load
  long rss_kib = 0;
};

volatile sig_atomic_t g_watched_pid = 0;

void KillWatched(int /*signal*/) {
  if (g_watched_pid > 0) kill(static_cast<pid_t>(g_watched_pid), SIGKILL);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[noreturn]] void Fail(const Command& command, const std::string& what) {
  std::fprintf(stderr, "bench_harness: %s %s\n--- its stderr ---\n%s\n", command.name.c_str(),
               what.c_str(), ReadFile(command.stderr_path).c_str());
  std::exit(1);
}

pid_t Spawn(const Command& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, command.stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  argv.reserve(command.argv.size() + 1);
  for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) Fail(command, std::string("cannot be started: ") + std::strerror(error));
  return pid;
}

// Waits for `pid`, killing it when it outlives `timeout_s`. Returns its wait status and usage.
int WaitWithTimeout(pid_t pid, int timeout_s, rusage& usage) {
  g_watched_pid = pid;
  alarm(static_cast<unsigned>(timeout_s));
  int status = 0;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::strerror(errno));
  }
  alarm(0);
  g_watched_pid = 0;
  return status;
}

double CpuMilliseconds(const rusage& usage) {
  return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3) +
         (static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Sample TimeOnce(const Command& command, int timeout_s) {
  rusage usage{};
  const auto start = Clock::now();
  const pid_t pid = Spawn(command);
  const int status = WaitWithTimeout(pid, timeout_s, usage);
  const double elapsed = MillisecondsSince(start);
  if (WIFSIGNALED(status)) {
    Fail(command, "was killed by signal " + std::to_string(WTERMSIG(status)) +
                      (WTERMSIG(status) == SIGKILL ? " (time-out)" : ""));
  }
  if (WEXITSTATUS(status) != 0) {
    Fail(command, "exited with status " + std::to_string(WEXITSTATUS(status)));
  }
  return {elapsed, CpuMilliseconds(usage), usage.ru_maxrss};
}

// Watches the root window of the display for windows being mapped.
class MapWatcher {
 public:
  MapWatcher() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("cannot open the display $DISPLAY");
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~MapWatcher() { XCloseDisplay(display_); }
  MapWatcher(const MapWatcher&) = delete;
  MapWatcher& operator=(const MapWatcher&) = delete;

  // Drops the events that are queued or arrive within `quiet_ms`.
  void Drain(int quiet_ms) {
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      if (poll(&fd, 1, quiet_ms) <= 0) return;
    }
  }

  // Waits until a window is mapped on the root window, `pid` exits, or `deadline` passes.
  // True when a window was mapped.
  bool WaitForMap(pid_t pid, Clock::time_point deadline) {
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display_)) {
          return true;
        }
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG | WNOWAIT) == pid) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 20)));
    }
  }

 private:
  Display* display_;
};

Sample MapOnce(const Command& command, int timeout_s, MapWatcher& watcher) {
  watcher.Drain(0);
  const auto start = Clock::now();
  const pid_t pid = Spawn(command);
  const bool mapped = watcher.WaitForMap(pid, start + std::chrono::seconds(timeout_s));
  const double elapsed = MillisecondsSince(start);
  kill(pid, SIGTERM);
  rusage usage{};
  const int status = WaitWithTimeout(pid, timeout_s, usage);
  if (!mapped) {
    Fail(command, WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status)) +
                                          " without mapping a window"
                                    : "mapped no window in time");
  }
  // Let the window manager finish with the old window before the next run is timed.
  watcher.Drain(50);
  return {elapsed, CpuMilliseconds(usage), usage.ru_maxrss};
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<Command> ParseCommands(int argc, char** argv, int first, const std::string& dir) {
  std::vector<Command> commands;
  for (int i = first; i < argc;) {
    if (std::strcmp(argv[i], "-n") != 0 || i + 2 >= argc) {
      throw std::runtime_error("expected -n NAME CMD... ';'");
    }
    Command command;
    command.name = argv[i + 1];
    i += 2;
    while (i < argc && std::strcmp(argv[i], ";") != 0) command.argv.emplace_back(argv[i++]);
    if (i == argc || command.argv.empty()) throw std::runtime_error("command without ';'");
    ++i;
    command.stderr_path = dir + "/" + std::to_string(commands.size()) + ".stderr";
    commands.push_back(std::move(command));
  }
  if (commands.empty()) throw std::runtime_error("no command given");
  return commands;
}

void Report(const std::vector<Command>& commands) {
  for (const Command& c : commands) {
    std::printf(
        "result %s time_ms=%.2f time_min_ms=%.2f cpu_ms=%.2f rss_kib=%ld rss_max_kib=%ld "
        "runs=%zu\n",
        c.name.c_str(), Median(c.times_ms), *std::min_element(c.times_ms.begin(), c.times_ms.end()),
        Median(c.cpu_ms), Median(c.rss_kib), *std::max_element(c.rss_kib.begin(), c.rss_kib.end()),
        c.times_ms.size());
  }
  const Command& first = commands.front();
  for (std::size_t i = 1; i < commands.size(); ++i) {
    const Command& other = commands[i];
    std::vector<double> ratios;
    std::vector<double> cpu_ratios;
    ratios.reserve(first.times_ms.size());
    cpu_ratios.reserve(first.times_ms.size());
    for (std::size_t r = 0; r < first.times_ms.size(); ++r) {
      ratios.push_back(first.times_ms[r] / other.times_ms[r]);
      if (other.cpu_ms[r] > 0) cpu_ratios.push_back(first.cpu_ms[r] / other.cpu_ms[r]);
    }
    const long first_rss = Median(first.rss_kib);
    const long other_rss = Median(other.rss_kib);
    std::printf("pair %s %s time_ratio=%.3f cpu_ratio=%.3f rss_ratio=%.3f rss_diff_kib=%ld\n",
                first.name.c_str(), other.name.c_str(), Median(ratios),
                cpu_ratios.empty() ? 0.0 : Median(cpu_ratios),
                static_cast<double>(first_rss) / static_cast<double>(other_rss),
                first_rss - other_rss);
  }
}

int Main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: %s time|map ROUNDS WARMUP TIMEOUT_S -n NAME CMD [ARG...] ';' ...\n",
                 argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const int rounds = std::atoi(argv[2]);
  const int warmup = std::atoi(argv[3]);
  const int timeout_s = std::atoi(argv[4]);
  if ((mode != "time" && mode != "map") || rounds < 1 || warmup < 0 || timeout_s < 1) {
    throw std::runtime_error("bad mode, rounds, warm-up or time-out");
  }
  char dir_template[] = "/tmp/bench_harness.XXXXXX";
  if (mkdtemp(dir_template) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string dir = dir_template;
  std::vector<Command> commands = ParseCommands(argc, argv, 5, dir);

  struct sigaction action {};
  action.sa_handler = KillWatched;
  sigaction(SIGALRM, &action, nullptr);

  std::optional<MapWatcher> watcher;
  if (mode == "map") watcher.emplace();
  auto run_once = [&](const Command& command) {
    return mode == "map" ? MapOnce(command, timeout_s, *watcher) : TimeOnce(command, timeout_s);
  };

  for (int r = 0; r < warmup; ++r) {
    for (const Command& command : commands) run_once(command);
  }
  for (int r = 0; r < rounds; ++r) {
    // Alternate the order between rounds so that no command always follows the same one.
    for (std::size_t k = 0; k < commands.size(); ++k) {
      Command& command = commands[r % 2 == 0 ? k : commands.size() - 1 - k];
      const Sample sample = run_once(command);
      command.times_ms.push_back(sample.time_ms);
      command.cpu_ms.push_back(sample.cpu_ms);
      command.rss_kib.push_back(sample.rss_kib);
    }
  }
  Report(commands);
  for (const Command& command : commands) std::remove(command.stderr_path.c_str());
  rmdir(dir.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_harness: %s\n", error.what());
    return 2;
  }
}
