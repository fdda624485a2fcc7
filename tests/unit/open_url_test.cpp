#include "platform/gui/open_url.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zentrova::gui {
namespace {

using testing::TempDir;

// A stand-in for a browser launcher: records its name, arguments (NUL-terminated) and
// open descriptors under LOG, then lingers while the file LOG/linger exists.
std::string Launcher(const std::string& log, const std::string& name) {
  return "#!/bin/sh\n"
         "PATH=/usr/bin:/bin\n"
         "out=" +
         log +
         "/$$\n"
         "{ printf '%s\\0' '" +
         name +
         "' \"$@\"; } > \"$out.tmp\"\n"
         "for fd in /proc/$$/fd/*; do readlink \"$fd\"; done > \"$out.fds\"\n"
         "mv \"$out.tmp\" \"$out.argv\"\n"
         "while [ -e " +
         log + "/linger ]; do sleep 0.05; done\n";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

class OpenURLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.path() + "/bin");
    std::filesystem::create_directory(dir_.path() + "/log");
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    const char* browser = std::getenv("BROWSER");
    saved_browser_ = browser ? std::optional<std::string>(browser) : std::nullopt;
    ::unsetenv("BROWSER");
    ::setenv("PATH", bin().c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    if (saved_browser_) ::setenv("BROWSER", saved_browser_->c_str(), 1);
  }

  std::string bin() const { return dir_.path() + "/bin"; }
  std::string log() const { return dir_.path() + "/log"; }

  void Install(const std::string& name) {
    const std::string file = dir_.Write("bin/" + name, Launcher(log(), name));
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }

  // The pids of launcher runs recorded so far.
  std::vector<std::string> Runs() const {
    std::vector<std::string> runs;
    for (const auto& entry : std::filesystem::directory_iterator(log())) {
      const std::string name = entry.path().filename();
      if (name.ends_with(".argv")) runs.push_back(name.substr(0, name.size() - 5));
    }
    return runs;
  }

  // Waits for the first recorded run and returns its argument vector.
  std::vector<std::string> WaitForArgv() {
    for (int i = 0; i < 200 && Runs().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (Runs().empty()) return {};
    const std::string bytes = ReadAll(log() + "/" + Runs().front() + ".argv");
    std::vector<std::string> argv;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
      argv.push_back(bytes.substr(start, end - start));
    }
    return argv;
  }

  TempDir dir_;
  std::string saved_path_;
  std::optional<std::string> saved_browser_;
};

TEST_F(OpenURLTest, HandsTheUrlUnchangedAsOneArgument) {
  Install("xdg-open");
  const char* kUrls[] = {
      "http://www.example.com/a b?x=1&y='2'",  // blanks and quotes
      "$(touch pwned); ls | cat > out",        // shell syntax stays text
      "",                                      // empty: still one argument
      "-h",                                    // looks like an option
  };
  for (const char* url : kUrls) {
    SCOPED_TRACE(url);
    std::filesystem::remove_all(log());
    std::filesystem::create_directory(log());
    ASSERT_TRUE(OpenURL(url));
    EXPECT_EQ(WaitForArgv(), (std::vector<std::string>{"xdg-open", url}));
  }
  EXPECT_FALSE(std::filesystem::exists(bin() + "/pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(OpenURLTest, PrefersXdgOpenThenXWwwBrowserThenBrowserVariable) {
  const struct {
    std::vector<std::string> installed;
    const char* browser_variable;
    const char* expected;  // the launcher that runs; empty when none
  } kCases[] = {
      {{"xdg-open", "x-www-browser", "mybrowser"}, "mybrowser", "xdg-open"},
      {{"x-www-browser", "mybrowser"}, "mybrowser", "x-www-browser"},
      {{"mybrowser"}, "mybrowser", "mybrowser"},  // a name looked up on PATH
      {{"mybrowser"}, nullptr, ""},               // nothing known is installed
      {{}, "mybrowser", ""},                      // the variable names nothing there
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    std::filesystem::remove_all(bin());
    std::filesystem::create_directory(bin());
    std::filesystem::remove_all(log());
    std::filesystem::create_directory(log());
    for (const auto& name : c.installed) Install(name);
    if (c.browser_variable) {
      ::setenv("BROWSER", c.browser_variable, 1);
    } else {
      ::unsetenv("BROWSER");
    }
    if (*c.expected == '\0') {
      EXPECT_EQ(FindBrowser(), "");
      EXPECT_FALSE(OpenURL("http://x"));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_TRUE(Runs().empty());
    } else {
      EXPECT_EQ(FindBrowser(), bin() + "/" + c.expected);
      EXPECT_TRUE(OpenURL("http://x"));
      EXPECT_EQ(WaitForArgv(), (std::vector<std::string>{c.expected, "http://x"}));
    }
  }
  // $BROWSER may also be a full path.
  ::setenv("BROWSER", (bin() + "/mybrowser").c_str(), 1);
  EXPECT_EQ(FindBrowser(), "");  // bin is empty now
  Install("mybrowser");
  EXPECT_EQ(FindBrowser(), bin() + "/mybrowser");
}

TEST_F(OpenURLTest, ReturnsAtOnceLeavesNoZombieAndPassesOnNoSocket) {
  Install("xdg-open");
  // A socket of ours without close-on-exec: the launcher must still not get it.
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);

  dir_.Write("log/linger", "");
  ASSERT_TRUE(OpenURL("http://x"));
  ASSERT_EQ(WaitForArgv().size(), 2u);
  const std::string pid = Runs().front();
  // OpenURL has returned while the launcher is still running.
  EXPECT_TRUE(std::filesystem::exists("/proc/" + pid));
  const std::string fds = ReadAll(log() + "/" + pid + ".fds");
  EXPECT_NE(fds.find("/dev/"), std::string::npos) << fds;  // standard descriptors listed
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;

  std::filesystem::remove(log() + "/linger");
  // Once it has ended nothing of it remains, not even a zombie waiting to be reaped.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !std::filesystem::exists("/proc/" + pid);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(gone) << ReadAll("/proc/" + pid + "/stat");
  ::close(sockets[0]);
  ::close(sockets[1]);
}

TEST_F(OpenURLTest, LeavesTheProgramsOtherChildrenAlone) {
  Install("xdg-open");
  ASSERT_TRUE(OpenURL("http://x"));
  ASSERT_EQ(WaitForArgv().size(), 2u);
  struct sigaction action {};
  ASSERT_EQ(::sigaction(SIGCHLD, nullptr, &action), 0);
  EXPECT_EQ(action.sa_flags & SA_NOCLDWAIT, 0);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
  // A child the program starts on its own is still there to be waited for, with its status.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(7);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

TEST_F(OpenURLTest, ALauncherThatCannotBeStartedIsAnError) {
  // Executable but no program: the system refuses to start it.
  const std::string file = dir_.Write("bin/xdg-open", "not a program\n");
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  try {
    OpenURL("http://x");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to start \"" + file + "\": Exec format error");
  }
}

}  // namespace
}  // namespace zentrova::gui
