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
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/recording_opener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace zentrova::gui {
namespace {

using testing::RecordingOpener;
using testing::TempDir;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Launchers are recording stand-ins, alone on PATH.
class OpenURLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    const char* browser = std::getenv("BROWSER");
    saved_browser_ = browser ? std::optional<std::string>(browser) : std::nullopt;
    ::unsetenv("BROWSER");
    ::setenv("PATH", opener_.bin().c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    if (saved_browser_) ::setenv("BROWSER", saved_browser_->c_str(), 1);
  }

  std::string bin() const { return opener_.bin(); }

  // The name and arguments of the first recorded run; empty when none came.
  std::vector<std::string> WaitForArgv() const {
    const auto runs = opener_.WaitForRuns(1, 5000);
    if (runs.empty()) return {};
    std::vector<std::string> argv = {runs.front().name};
    argv.insert(argv.end(), runs.front().args.begin(), runs.front().args.end());
    return argv;
  }

  TempDir dir_;
  RecordingOpener opener_{dir_.path()};
  std::string saved_path_;
  std::optional<std::string> saved_browser_;
};

TEST_F(OpenURLTest, HandsTheUrlUnchangedAsOneArgument) {
  opener_.Install("xdg-open");
  const char* kUrls[] = {
      "http://www.example.com/a b?x=1&y='2'",  // blanks and quotes
      "$(touch pwned); ls | cat > out",        // shell syntax stays text
      "",                                      // empty: still one argument
      "www.example.com/-h",                    // a "-" further on is no option
  };
  for (const char* url : kUrls) {
    SCOPED_TRACE(url);
    opener_.Forget();
    ASSERT_TRUE(OpenURL(url));
    EXPECT_EQ(WaitForArgv(), (std::vector<std::string>{"xdg-open", url}));
  }
  EXPECT_FALSE(std::filesystem::exists(bin() + "/pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// A browser takes an argument that begins with "-" for a switch, and some switches run a
// command. What an opener might strip in front does not hide the "-".
TEST(ReadsAsOptionTest, LooksPastWhatAnOpenerMightStrip) {
  const struct {
    const char* url;
    bool option;
    const char* why;
  } kCases[] = {
      {"-x", true, "short option"},
      {"--renderer-cmd-prefix=touch pwned", true, "a switch that runs a command"},
      {" \t\r\n\v\f--x", true, "ASCII white space in front"},
      {"\x1b\x7f-x", true, "control characters in front"},
      {"\xc2\xa0-x", true, "no-break space"},
      {"\xe2\x80\x83\xe3\x80\x80-x", true, "em space, ideographic space"},
      {"\xe2\x80\x8b\xe2\x81\xa0-x", true, "zero-width space, word joiner"},
      {"\xef\xbb\xbf-x", true, "byte-order mark"},
      {"\xa0\x85-x", true, "Latin-1 no-break space and next line"},
      {"", false, "empty"},
      {"https://example.com/-x", false, "a '-' further on"},
      {"x-y", false, "a '-' after the first letter"},
      {"\xc3\xbc-shop.example", false, "a letter outside ASCII, then '-'"},
      {"\xe2\x80\x93x", false, "an en dash is no option sign"},
      {"\xc2", false, "a lone lead byte"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ReadsAsOption(c.url), c.option);
  }
}

// Runs `refused` and then a link that is opened, as the barrier (posix_spawn returns once
// its child runs, so anything `refused` started was running before the barrier started):
// true when the barrier was the one and only run.
bool NothingStartedBefore(const RecordingOpener& opener, const std::function<void()>& refused) {
  opener.Forget();
  refused();
  if (!OpenURL("http://barrier")) return false;
  const auto runs = opener.WaitForRuns(1, 5000);
  return runs.size() == 1 && runs.front().args == std::vector<std::string>{"http://barrier"};
}

TEST_F(OpenURLTest, AnOptionIsRefusedAndNothingStarts) {
  opener_.Install("xdg-open");
  for (const char* url : {"-x", "--option", " \n--option", "\xc2\xa0-x"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(NothingStartedBefore(opener_, [url] { EXPECT_FALSE(OpenURL(url)); }));
  }
}

TEST_F(OpenURLTest, AWebLinkOpensOnlyHttpAndHttps) {
  opener_.Install("xdg-open");
  const struct {
    const char* link;
    const char* opened;  // what the opener receives; nullptr when refused
    const char* why;
  } kCases[] = {
      {"https://example.com/a b/\"q\"?x='1'", "https://example.com/a b/\"q\"?x='1'",
       "blanks and quotes inside stay"},
      {"\n    HTTP://example.com/p\r\n", "HTTP://example.com/p",
       "letter case, and the line breaks of formatted XML"},
      {"--option", nullptr, "an option"},
      {"-x", nullptr, "a short option"},
      {"file:///etc/passwd", nullptr, "a local file"},
      {"smb://host/share", nullptr, "a network share"},
      {"javascript:alert(1)", nullptr, "script"},
      {"www.example.com", nullptr, "no scheme"},
      {"https:example.com", nullptr, "no \"//\""},
      {" -https://example.com", nullptr, "an option that mentions https"},
      {"", nullptr, "empty: a missing tag"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    if (c.opened) {
      opener_.Forget();
      EXPECT_TRUE(OpenWebURL(c.link));
      EXPECT_EQ(WaitForArgv(), (std::vector<std::string>{"xdg-open", c.opened}));
    } else {
      EXPECT_TRUE(NothingStartedBefore(opener_, [&c] { EXPECT_FALSE(OpenWebURL(c.link)); }));
    }
  }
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
    opener_.Clear();
    for (const auto& name : c.installed) opener_.Install(name);
    if (c.browser_variable) {
      ::setenv("BROWSER", c.browser_variable, 1);
    } else {
      ::unsetenv("BROWSER");
    }
    if (*c.expected == '\0') {
      EXPECT_EQ(FindBrowser(), "");
      EXPECT_FALSE(OpenURL("http://x"));
      // Anything the call started was running before it returned (posix_spawn returns once
      // the child runs). A launcher started after it, as the barrier, and seen to record
      // gave it that head start; then nothing but the barrier may be on record.
      const std::string barrier = opener_.Install("barrier");
      ::setenv("BROWSER", barrier.c_str(), 1);
      ASSERT_TRUE(OpenURL("http://barrier"));
      const auto runs = opener_.WaitForRuns(1, 5000);
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs.front().name, "barrier");
    } else {
      EXPECT_EQ(FindBrowser(), bin() + "/" + c.expected);
      EXPECT_TRUE(OpenURL("http://x"));
      EXPECT_EQ(WaitForArgv(), (std::vector<std::string>{c.expected, "http://x"}));
    }
  }
  // $BROWSER may also be a full path.
  ::setenv("BROWSER", (bin() + "/mybrowser").c_str(), 1);
  EXPECT_EQ(FindBrowser(), "");  // not installed now
  opener_.Install("mybrowser");
  EXPECT_EQ(FindBrowser(), bin() + "/mybrowser");
}

TEST_F(OpenURLTest, ReturnsAtOnceLeavesNoZombieAndPassesOnNoSocket) {
  opener_.Install("xdg-open");
  // A socket of ours without close-on-exec: the launcher must still not get it.
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);

  opener_.Linger(true);
  ASSERT_TRUE(OpenURL("http://x"));
  const auto runs = opener_.WaitForRuns(1, 5000);
  ASSERT_EQ(runs.size(), 1u);
  const std::string pid = runs.front().pid;
  // OpenURL has returned while the launcher is still running.
  EXPECT_TRUE(std::filesystem::exists("/proc/" + pid));
  const std::string& fds = runs.front().fds;
  EXPECT_NE(fds.find("/dev/"), std::string::npos) << fds;  // standard descriptors listed
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;

  opener_.Linger(false);
  // Once it has ended nothing of it remains, not even a zombie waiting to be reaped.
  const bool gone =
      testing::WaitUntil([&] { return !std::filesystem::exists("/proc/" + pid); }, 5000);
  EXPECT_TRUE(gone) << ReadAll("/proc/" + pid + "/stat");
  ::close(sockets[0]);
  ::close(sockets[1]);
}

TEST_F(OpenURLTest, LeavesTheProgramsOtherChildrenAlone) {
  opener_.Install("xdg-open");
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

// Only a service of a systemd manager has the opener started by the manager: a program
// started from a terminal or a desktop's launcher (a scope, a session) starts it itself.
TEST(OpenURLUnitTest, RunsAsServiceOnlyInAServiceOfItsOwnManager) {
  const std::string kUnified = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
  const struct {
    const char* invocation_id;
    std::string cgroup;
    bool service;
    const char* why;
  } kCases[] = {
      {"0123abcd", kUnified + "zentrova.service\n", true, "the user manager's service"},
      {"0123abcd", "1:name=systemd:/x\n" + kUnified + "zentrova.service\n", true,
       "a hybrid hierarchy: the unified line counts"},
      {"0123abcd", kUnified + "vte-spawn-1.scope\n", false,
       "a terminal's scope, the variable inherited from the terminal's service"},
      {nullptr, kUnified + "zentrova.service\n", false, "no invocation id"},
      {"", kUnified + "zentrova.service\n", false, "an empty invocation id"},
      {"0123abcd", "1:name=systemd:/a.service\n", false, "no unified hierarchy"},
      {"0123abcd", "", false, "no cgroup file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(RunsAsService(c.invocation_id, c.cgroup), c.service);
  }
}

TEST(OpenURLUnitTest, TheOpenerAloneOrInAUnitOfItsOwn) {
  EXPECT_EQ(OpenerCommand("/usr/bin/xdg-open", "http://h/", ""),
            (std::vector<std::string>{"/usr/bin/xdg-open", "http://h/"}));
  EXPECT_EQ(
      OpenerCommand("/usr/bin/xdg-open", "http://h/", "/usr/bin/systemd-run"),
      (std::vector<std::string>{
          "/usr/bin/systemd-run", "--user", "--quiet", "--collect", "--property=ExitType=cgroup",
          "--description=Web browser opened by Zentrova", "--", "/usr/bin/xdg-open", "http://h/"}));
}

}  // namespace
}  // namespace zentrova::gui
