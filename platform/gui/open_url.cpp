#include "platform/gui/open_url.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/gui/desktop_session.h"
#include "platform/text/ascii.h"
#include "platform/text/split.h"
#include "platform/text/utf8.h"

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
  for (const std::string_view entry : text::SplitView(path, ':')) {
    // An empty entry stands for the current directory.
    std::string candidate(entry.empty() ? "." : entry);
    candidate += '/';
    candidate += name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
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
// zombie once it ends; every other child of the program is left to whoever made it. When
// that process fails (ends with a status other than 0, or by a signal) and `fallback` is
// given, the thread then runs `fallback`.
void ReapWhenItEnds(pid_t pid, std::function<void()> fallback = nullptr) {
  try {
    std::thread([pid, fallback = std::move(fallback)] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return;
      }
      if (fallback && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) fallback();
    }).detach();
  } catch (const std::system_error&) {
    // Ignored: no thread to be had: the opener runs all the same, and its entry in the process
    // table goes when the program ends.
  }
}

// Starts `argv` (argv[0] a full path) with our environment; the process id.
pid_t Spawn(const std::vector<std::string>& arguments) {
  const SpawnSetup setup(arguments[0]);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> environment = ChildEnvironment();
  pid_t pid = 0;
  const int result = ::posix_spawn(&pid, argv[0], setup.actions(), setup.attributes(), argv.data(),
                                   environment.data());
  if (result != 0) ThrowStartError(arguments[0], result);
  return pid;
}

// The cgroup of this process in the unified hierarchy ("0::/PATH" in /proc/self/cgroup).
std::string OwnCgroup() {
  std::FILE* file = std::fopen("/proc/self/cgroup", "re");
  if (!file) return {};
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, file)) text += buffer;
  std::fclose(file);
  return text;
}

// Unicode white space and characters that show nothing: C1 controls and the no-break
// space, the ogham space, the spaces, zero widths and marks of U+2000-U+200F, U+2028-U+202F
// and U+205F-U+206F, the ideographic space, the byte-order mark.
bool IsInvisible(char32_t code) {
  return (code >= 0x80 && code <= 0xA0) || code == 0x1680 || (code >= 0x2000 && code <= 0x200F) ||
         (code >= 0x2028 && code <= 0x202F) || (code >= 0x205F && code <= 0x206F) ||
         code == 0x3000 || code == 0xFEFF;
}

// How many bytes at the start of `text` make one character that an opener might strip as
// white space, or that shows nothing; 0 when the first character is none of those.
std::size_t InvisibleLead(std::string_view text) {
  if (text.empty()) return 0;
  const auto first = static_cast<unsigned char>(text[0]);
  if (first <= 0x20 || first == 0x7F) return 1;  // ASCII blanks and control characters
  if (first >= 0x80 && first <= 0xBF) return 1;  // a stray byte: also Latin-1's NEL and NBSP
  const std::optional<text::Utf8Char> c = text::DecodeUtf8(text);
  return c && IsInvisible(c->code) ? c->length : 0;
}

}  // namespace

bool ReadsAsOption(std::string_view url) {
  while (const std::size_t lead = InvisibleLead(url)) url.remove_prefix(lead);
  return !url.empty() && url.front() == '-';
}

bool OpenWebURL(const std::string& url) {
  const std::string_view trimmed = text::TrimBlanksAndLineBreaks(url);
  if (trimmed.size() > kMaxWebUrlBytes) return false;
  const std::string link(trimmed);
  if (!text::StartsWithNoCase(link, "http://") && !text::StartsWithNoCase(link, "https://")) {
    return false;
  }
  return OpenURL(link);
}

std::string FindBrowser() {
  for (const char* name : {"xdg-open", "x-www-browser"}) {
    if (std::string found = SearchPath(name); !found.empty()) return found;
  }
  const char* browser = std::getenv("BROWSER");
  return browser ? SearchPath(browser) : std::string();
}

bool RunsAsService(const char* invocation_id, std::string_view proc_cgroup) {
  if (invocation_id == nullptr || *invocation_id == '\0') return false;
  for (const std::string_view line : text::SplitView(proc_cgroup, '\n')) {
    if (line.starts_with("0::")) return line.ends_with(".service");
  }
  return false;
}

std::vector<std::string> OpenerCommand(const std::string& opener, const std::string& url,
                                       const std::string& systemd_run) {
  if (systemd_run.empty()) return {opener, url};
  return {systemd_run,
          "--user",
          "--quiet",
          "--collect",
          "--property=ExitType=cgroup",
          "--description=Web browser opened by Zentrova",
          "--",
          opener,
          url};
}

bool OpenURL(const std::string& url) {
  if (ReadsAsOption(url)) return false;
  const std::string program = FindBrowser();
  if (program.empty()) return false;

  // Run as a service (as the user manager runs the check), the program and everything it
  // starts end when its window closes, and its sandbox is not for a browser: the user
  // manager starts the opener in a unit of its own, which stays while the browser runs.
  // Should that fail (no user manager to reach), the opener is started here after all.
  const std::string systemd_run =
      RunsAsService(std::getenv("INVOCATION_ID"), OwnCgroup()) ? SearchPath("systemd-run") : "";
  const pid_t pid = Spawn(OpenerCommand(program, url, systemd_run));
  if (systemd_run.empty()) {
    ReapWhenItEnds(pid);
  } else {
    ReapWhenItEnds(pid, [program, url] {
      try {
        ReapWhenItEnds(Spawn({program, url}));
      } catch (const std::exception&) {
        // Ignored: nothing is left to report it to: the link was clicked long ago.
      }
    });
  }
  return true;
}

}  // namespace zentrova::gui
