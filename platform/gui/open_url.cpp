#include "platform/gui/open_url.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/gui/desktop_session.h"

namespace zentrova::gui {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string SearchPath(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  const char* path_env = std::getenv("PATH");
  const std::string_view path = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    // An empty entry stands for the current directory.
    std::string candidate(end > start ? path.substr(start, end - start) : ".");
    candidate += '/';
    candidate += name;
    if (IsExecutableFile(candidate)) return candidate;
    if (end == path.size()) return {};
    start = end + 1;
  }
}

[[noreturn]] void ThrowStartError(const std::string& program, int error) {
  throw std::runtime_error("Unable to start \"" + program + "\": " + std::strerror(error));
}

// The descriptors and signal set-up of the opener's process: no descriptor of ours beyond
// standard input, output and error, default signal handling, no signal blocked, a session
// of its own. Each set-up call's failure is thrown as a failure to start `program`.
class SpawnSetup {
 public:
  explicit SpawnSetup(const std::string& program) {
    const auto check = [&program](int error) {
      if (error != 0) ThrowStartError(program, error);
    };
    check(posix_spawn_file_actions_init(&actions_));
    actions_made_ = true;
    check(posix_spawn_file_actions_addclosefrom_np(&actions_, 3));
    check(posix_spawnattr_init(&attributes_));
    attributes_made_ = true;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGCHLD);
    sigaddset(&defaults, SIGPIPE);
    check(posix_spawnattr_setsigdefault(&attributes_, &defaults));
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    check(posix_spawnattr_setsigmask(&attributes_, &empty_mask));
    check(posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID));
  }
  ~SpawnSetup() {
    if (attributes_made_) posix_spawnattr_destroy(&attributes_);
    if (actions_made_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actions_made_ = false;
  bool attributes_made_ = false;
};

// Waits for the one process `pid` on a thread of its own, so that it does not linger as a
// zombie once it ends; every other child of the program is left to whoever made it.
void ReapWhenItEnds(pid_t pid) {
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the opener runs all the same, and its entry in the process table
    // goes when the program ends.
  }
}

}  // namespace

std::string FindBrowser() {
  for (const char* name : {"xdg-open", "x-www-browser"}) {
    if (std::string found = SearchPath(name); !found.empty()) return found;
  }
  const char* browser = std::getenv("BROWSER");
  return browser ? SearchPath(browser) : std::string();
}

bool OpenURL(const std::string& url) {
  const std::string program = FindBrowser();
  if (program.empty()) return false;

  const SpawnSetup setup(program);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()),
                             nullptr};
  std::vector<char*> environment = ChildEnvironment();
  pid_t pid = 0;
  const int result = ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(),
                                   argv.data(), environment.data());
  if (result != 0) ThrowStartError(program, result);
  ReapWhenItEnds(pid);
  return true;
}

}  // namespace zentrova::gui
